#!/usr/bin/env bash
# Installs what the tests need, builds everything (native, sanitizers, both Windows targets)
# and runs the whole test suite. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done < tools/test-packages.txt
if ((${#missing[@]})); then
  echo "== installing: ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

configure() {  # dir, extra cmake arguments
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

echo "== Windows cross-builds"
configure build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
configure build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake

echo "== native build"
configure build
echo "== sanitizer build"
configure build-asan -DHWTOOLS_SANITIZE=ON
tools/wine-setup.sh build/wine-prefix  # Wine and the prefix that the Windows scenarios copy

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs" || status=1
echo "== fuzzing (each target 60 s, all at once)" && tools/fuzz.sh 60 || status=1
exit $status
