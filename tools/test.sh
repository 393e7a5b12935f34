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

# sway, the Wayland compositor of the terminal matrix, refuses to run as root: a user for it.
if [[ $(id -u) -eq 0 ]] && ! id hwtools-test >/dev/null 2>&1; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin hwtools-test
fi

configure() {  # dir, extra cmake arguments; warnings are errors here, not in a user's build
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHWTOOLS_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

echo "== Windows cross-builds"
configure build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
configure build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake

echo "== native build"
configure build
echo "== sanitizer build"
configure build-asan -DHWTOOLS_SANITIZE=ON
echo "== portable sources only, as on macOS and the BSDs"
configure build-portable -DHWTOOLS_LINUX_SOURCES=OFF
tools/wine-setup.sh build/wine-prefix  # Wine and the prefix that the Windows scenarios copy
# 64-bit and 32-bit ARM and 64-bit RISC-V: cross-built with the target's own libraries where
# Debian has them (multiarch), their unit tests run under QEMU's user-mode emulation below;
# the guests of those machines boot Debian's own kernels and busybox, unpacked from the
# archive's packages into the build folder.
tools/cross-build.sh --install -DHWTOOLS_WERROR=ON
tools/guest/fetch-roots.sh build/guest-roots arm64 armhf ||
  echo "== no ARM guest roots: their guest tests will be skipped"

# The suite runs in a UTF-8 locale, the X window tests once more in the C locale below: a
# fresh machine may have either (or none), and every X client must start in both.
export LANG=C.UTF-8
unset LC_ALL
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
run_ctest() {  # build dir, extra ctest arguments; its closing line is kept for the summary
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee >(grep -E 'tests passed, [0-9]+ tests failed out of' >>"$summary")
  return "${PIPESTATUS[0]}"
}
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
run_ctest build-asan || status=1
echo "== tests"
run_ctest build || status=1
echo "== X window tests in the C locale"
LANG=C run_ctest build -L x11 -LE wine || status=1
echo "== unit tests of the portable sources"
run_ctest build-portable -E '^(e2e|scenario)[.]' || status=1
# Under user-mode emulation: the unit tests, no end-to-end ones (their programs would be the
# target's). Debian's riscv64 cross C library comes without its iconv modules, and there is no
# riscv64 port to bring them: the console's 8-bit character sets cannot be converted there.
emulated='^(e2e|scenario|install)[.]'
for arch in aarch64 armhf riscv64; do
  echo "== unit tests for $arch under QEMU's user-mode emulation"
  skip=$emulated
  [[ $arch == riscv64 ]] && skip+='|InCharset[.]'
  run_ctest "build-$arch" -E "$skip" || status=1
done
echo "== fuzzing (each target 60 s, all at once)" && tools/fuzz.sh 60 || status=1
sleep 0.2  # the summary's writer ends with its pipe
# One closing line for both runs of the suite: passed and failed, summed.
awk '{ for (i = 1; i <= NF; i++) if ($i == "failed") f += $(i-2); else if ($i == "of") t += $(i+1) }
     END { printf "tests: %d passed, %d failed\n", t - f, f }' "$summary"
exit $status
