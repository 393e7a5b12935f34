#!/usr/bin/env bash
# Boots the test guest by hand, to look around in it: its console (COM2) is this terminal, its
# COM1 (the kernel's 8250 driver) is a host pseudo-terminal whose name QEMU prints first
# ("char device redirected to /dev/pts/N (label uart0)"); run portchat on the host with pts/N.
# `exit` at the guest's shell powers it off; Ctrl-A X quits QEMU, Ctrl-A C its monitor.
#
#   tools/uart-guest/boot.sh [STATIC_PORTCHAT]      default: build/tests/uart/portchat
#
# Plain emulation by default; UART_GUEST_ACCEL=kvm:tcg tries KVM first (a nested KVM may hang).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
portchat=${1:-$here/../../build/tests/uart/portchat}
kernel=$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)
[[ -n "$kernel" ]] || { echo "no /boot/vmlinuz-*: install linux-image-amd64" >&2; exit 1; }
[[ -x "$portchat" ]] || { echo "no $portchat: build the tree first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/mkinitramfs.py" "$work/initramfs.cpio" "$portchat=/bin/portchat"
qemu-system-x86_64 -machine "pc,accel=${UART_GUEST_ACCEL:-tcg}" -m 256 -smp 1 \
  -nodefaults -no-user-config -display none -no-reboot \
  -kernel "$kernel" -initrd "$work/initramfs.cpio" \
  -append "console=ttyS1 quiet loglevel=3 panic=-1" \
  -chardev pty,id=uart0 -chardev stdio,id=console,mux=on,signal=off \
  -serial chardev:uart0 -serial chardev:console -mon chardev=console,mode=readline
