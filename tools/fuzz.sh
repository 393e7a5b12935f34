#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on)
# and runs each one for a bounded time, all at once, from its committed seed inputs.
#
#     tools/fuzz.sh [SECONDS]        (default 60 each; FUZZ_SECONDS works too)
#
# Exits non-zero when any target finds an input that breaks a promise; the input is left in
# build-fuzz/findings/<target>/ and its bytes belong in tests/fuzz/regressions/<target>/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${1:-${FUZZ_SECONDS:-60}}
dir=${FUZZ_BUILD_DIR:-build-fuzz}
targets=(decoder codepage receiver formatted_reads)

flags="-fsanitize=fuzzer-no-link -fno-sanitize-recover=all"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DHWTOOLS_SANITIZE=ON -DHWTOOLS_FUZZ=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for t in "${targets[@]}"; do
  work="$dir/corpus/$t"
  findings="$dir/findings/$t"
  rm -rf "$work" "$findings"
  mkdir -p "$work" "$findings"
  dict=()
  [[ -f "tests/fuzz/$t.dict" ]] && dict=(-dict="tests/fuzz/$t.dict")
  # The committed seeds stay as they are; what the run learns goes to its own folder.
  "$dir/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" \
    "$work" "tests/fuzz/corpus/$t" >"$dir/fuzz_$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "== fuzz_$t: no finding ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
      "$dir/fuzz_$t.log" | grep -o '[0-9]*$' || echo '?') inputs)"
  else
    status=1
    echo "== fuzz_$t: FINDING"
    tail -n 40 "$dir/fuzz_$t.log"
    ls -l "$dir/findings/$t"
  fi
done
exit $status
