#!/usr/bin/env bash
# Boots the test guest by hand, to look around in it: its console (COM2) is this terminal, its
# COM1 (the kernel's 8250 driver) is a host pseudo-terminal whose name QEMU prints first
# ("char device redirected to /dev/pts/N (label uart0)"); run portchat on the host with pts/N.
# With --display a QEMU window shows the guest's screen (tty1 and the others); without one the
# screen still exists and `cat /dev/vcs1` at the guest's shell shows it.
# `exit` at the guest's shell powers it off; Ctrl-A X quits QEMU, Ctrl-A C its monitor.
#
#   tools/guest/boot.sh [--display] [--vga MODE] [--module NAME]... [PROGRAM...]
#
# PROGRAMs are static builds (default: the four of build/tests/guest/bin); they go to /bin.
# MODE is a kernel vga= mode (0x318: 1024x768 at 24 bits per pixel, 0x317 at 16 bits).
# Plain emulation by default; GUEST_ACCEL=kvm:tcg tries KVM first (a nested KVM may hang).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
display=(-display none)
append="console=ttyS1 quiet loglevel=3 panic=-1"
mkargs=()
programs=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --display) display=(-display gtk); shift ;;
    --vga) append+=" vga=$2"; shift 2 ;;
    --module) mkargs+=(--module "$2"); shift 2 ;;
    *) programs+=("$1"); shift ;;
  esac
done
if [[ ${#programs[@]} -eq 0 ]]; then
  for p in portchat inputwatch conpaint cpuvendor; do
    programs+=("$here/../../build/tests/guest/bin/$p")
  done
fi
kernel=$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)
[[ -n "$kernel" ]] || { echo "no /boot/vmlinuz-*: install linux-image-amd64" >&2; exit 1; }
for p in "${programs[@]}"; do
  [[ -x "$p" ]] || { echo "no $p: build the tree first" >&2; exit 1; }
  mkargs+=("$p=/bin/$(basename "$p")")
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/mkinitramfs.py" "$work/initramfs.cpio" "${mkargs[@]}"
qemu-system-x86_64 -machine "pc,accel=${GUEST_ACCEL:-tcg}" -m 256 -smp 1 \
  -nodefaults -no-user-config "${display[@]}" -vga std -no-reboot \
  -kernel "$kernel" -initrd "$work/initramfs.cpio" -append "$append" \
  -chardev pty,id=uart0 -chardev stdio,id=console,mux=on,signal=off \
  -serial chardev:uart0 -serial chardev:console -mon chardev=console,mode=readline
