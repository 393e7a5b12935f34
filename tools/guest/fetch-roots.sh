#!/usr/bin/env bash
# Unpacks Debian's kernel (with its modules) and busybox of other architectures, for the guests
# of those machines (tools/guest/machine.py), into DIR/ARCH: boot/vmlinuz-*, lib/modules/*,
# bin/busybox. The packages come from the archive through apt-get download (the architecture
# must be one that dpkg knows: `dpkg --add-architecture ARCH` and `apt-get update`, as
# tools/cross-build.sh --install does); nothing is installed.
#
#   tools/guest/fetch-roots.sh DIR ARCH...       ARCH: arm64 (kernel linux-image-arm64),
#                                                armhf (kernel linux-image-armmp)
# A root that is there already is kept.
set -euo pipefail
[[ $# -ge 2 ]] || { sed -n '2,11p' "$0" >&2; exit 2; }
dir=$1; shift
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
for arch in "$@"; do
  case $arch in
    arm64) flavour=arm64 ;;
    armhf) flavour=armmp ;;
    *) echo "no guest root for $arch (arm64, armhf)" >&2; exit 2 ;;
  esac
  root=$dir/$arch
  if compgen -G "$root/lib/modules/*/modules.dep" >/dev/null && [[ -x $root/bin/busybox ]]; then
    continue
  fi
  # The kernel package that the meta-package names (linux-image-6.1.0-N-FLAVOUR).
  kernel=$(apt-cache depends "linux-image-$flavour:$arch" 2>/dev/null |
           sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1)
  kernel=${kernel%:"$arch"}
  [[ -n $kernel ]] || { echo "apt knows no linux-image-$flavour:$arch (dpkg --add-architecture $arch; apt-get update)" >&2; exit 1; }
  work=$(mktemp -d)
  (cd "$work" && apt-get download -qq "$kernel:$arch" "busybox-static:$arch" 2>&1 |
     grep -v 'unsandboxed' || true)
  rm -rf "$root.new"
  for deb in "$work"/*.deb; do
    dpkg-deb -x "$deb" "$root.new"
  done
  rm -rf "$work"
  compgen -G "$root.new/boot/vmlinuz-*" >/dev/null || { echo "no kernel in $kernel:$arch" >&2; exit 1; }
  # The package's own installation would make the modules' list of what each needs.
  for modules in "$root.new"/lib/modules/*; do
    /sbin/depmod -b "$root.new" "$(basename "$modules")"
  done
  rm -rf "$root"
  mv "$root.new" "$root"
  echo "guest root for $arch: $root ($kernel)"
done
