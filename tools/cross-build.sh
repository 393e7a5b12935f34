#!/usr/bin/env bash
# Builds the tree for 64-bit ARM, 32-bit ARM and 64-bit RISC-V Linux with Debian's cross
# compilers, into build-aarch64, build-armhf and build-riscv64 (cmake/linux-<arch>.cmake).
#
#   tools/cross-build.sh [--install] [-DNAME=VALUE...] [ARCH...]
#                                     ARCH: aarch64 armhf riscv64 (default: all)
#
# -D options go to each configure (tools/test.sh gives -DHWTOOLS_WERROR=ON).
# With --install (as root or with sudo) it first adds the foreign architectures that Debian's
# archive has (arm64, armhf) and installs their optional libraries (Xlib and its extensions,
# cairo) beside the build machine's own, so that those builds have them too; Debian 12 has no
# riscv64 port in its main archive, so that build goes without them. The cross compilers and
# QEMU's user-mode emulators come from tools/test-packages.txt.
# The unit tests then run under the emulators: ctest --test-dir build-<arch> (see README).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
install=
arches=()
defines=()
for a in "$@"; do
  case $a in
    --install) install=1 ;;
    -D*) defines+=("$a") ;;
    aarch64|armhf|riscv64) arches+=("$a") ;;
    *) echo "unknown architecture $a (aarch64, armhf, riscv64)" >&2; exit 2 ;;
  esac
done
((${#arches[@]})) || arches=(aarch64 armhf riscv64)

debian_arch() {  # the Debian architecture of a build, or nothing where the archive has none
  case $1 in aarch64) echo arm64 ;; armhf) echo armhf ;; esac
}

if [[ -n $install ]]; then
  if [[ $(id -u) -ne 0 ]]; then sudo=sudo; else sudo=; fi
  libs=() added=
  for a in "${arches[@]}"; do
    d=$(debian_arch "$a")
    [[ -n $d ]] || continue
    if ! dpkg --print-foreign-architectures | grep -qx "$d"; then
      $sudo dpkg --add-architecture "$d"
      added=1
    fi
    for lib in libx11-dev libxi-dev libxtst-dev libxres-dev libxdamage-dev libcairo2-dev; do
      dpkg-query -W -f='${Status}' "$lib:$d" 2>/dev/null | grep -q 'install ok installed' ||
        libs+=("$lib:$d")
    done
  done
  if [[ -n $added ]] || ((${#libs[@]})); then
    $sudo apt-get update -qq
  fi
  if ((${#libs[@]})); then
    echo "== installing: ${libs[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${libs[@]}"
  fi
fi

for a in "${arches[@]}"; do
  echo "== cross-build for $a"
  cmake -S . -B "build-$a" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="cmake/linux-$a.cmake" "${defines[@]}" >/dev/null
  cmake --build "build-$a" -j "$(nproc)"
done
