#!/usr/bin/env bash
# Boots a test guest by hand, to look around in it: its console is this terminal, its UART
# under test (the PC's COM1 with the kernel's 8250 driver; the ARM board's PL011, ttyAMA0) is
# a host pseudo-terminal whose name QEMU prints first ("char device redirected to /dev/pts/N
# (label uart0)"); run portchat on the host with pts/N.
# With --display a QEMU window shows the guest's screen (tty1 and the others); without one the
# screen still exists and `cat /dev/vcs1` at the guest's shell shows it.
# `exit` at the guest's shell powers it off; Ctrl-A X quits QEMU, Ctrl-A C its monitor.
#
#   tools/guest/boot.sh [--arch ARCH] [--cpu MODEL] [--display] [--vga MODE] [--module NAME]...
#                       [PROGRAM...]
#
# ARCH is x86_64 (the default: this machine's own kernel and busybox), arm64 or armhf (their
# Debian kernel and busybox unpacked in build/guest-roots/ARCH by tools/guest/fetch-roots.sh);
# MODEL a QEMU processor model of that machine (cortex-a72, a64fx, neoverse-n1...).
# PROGRAMs are static builds (default: the four of build/tests/guest/bin, or of the
# architecture's cross-build, build-aarch64 or build-armhf); they go to /bin.
# MODE is a kernel vga= mode (0x318: 1024x768 at 24 bits per pixel, 0x317 at 16 bits).
# Plain emulation by default; GUEST_ACCEL=kvm:tcg tries KVM first (a nested KVM may hang).
# The QEMU command line is the test bench's own (tools/guest/machine.py).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$here/../..
arch=x86_64
options=()
mkargs=()
programs=()
append=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --arch) arch=$2; shift 2 ;;
    --cpu) options+=(--cpu "$2"); shift 2 ;;
    --display) options+=(--display); shift ;;
    --vga) append+=" vga=$2"; shift 2 ;;
    --module) mkargs+=(--module "$2"); shift 2 ;;
    *) programs+=("$1"); shift ;;
  esac
done
case $arch in
  x86_64) root=/ bin=$top/build/tests/guest/bin ;;
  arm64) root=$top/build/guest-roots/arm64 bin=$top/build-aarch64/tests/guest/bin
         mkargs+=(--root "$root" --console hvc0 --module virtio_mmio --module virtio_console) ;;
  armhf) root=$top/build/guest-roots/armhf bin=$top/build-armhf/tests/guest/bin
         mkargs+=(--root "$root" --console hvc0 --module virtio_mmio --module virtio_console) ;;
  *) echo "no guest machine $arch (x86_64, arm64, armhf)" >&2; exit 2 ;;
esac
if [[ ${#programs[@]} -eq 0 ]]; then
  for p in portchat inputwatch conpaint cpuvendor; do
    programs+=("$bin/$p")
  done
fi
kernel=$(ls "$root"/boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)
[[ -n "$kernel" ]] || { echo "no $root/boot/vmlinuz-*: install linux-image-amd64, or run tools/guest/fetch-roots.sh build/guest-roots $arch" >&2; exit 1; }
for p in "${programs[@]}"; do
  [[ -x "$p" ]] || { echo "no $p: build the tree first" >&2; exit 1; }
  mkargs+=("$p=/bin/$(basename "$p")")
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/mkinitramfs.py" "$work/initramfs.cpio" "${mkargs[@]}"
mapfile -d '' command < <(/usr/bin/python3 "$here/machine.py" command "$arch" "${options[@]}" \
                          --append "$append" "$kernel" "$work/initramfs.cpio")
"${command[@]}"
