#!/usr/bin/env bash
# Installs Wine (64-bit and 32-bit) and prepares a fresh Wine prefix for the Windows tests.
#
#   tools/wine-setup.sh [--no-install] [PREFIX]
#
# PREFIX defaults to build/wine-prefix. The prefix is a template: each Windows test copies it
# into a temporary directory of its own, so tests running side by side never share a wineserver
# or a registry. In the template every COM port name points at a path that does not exist, so a
# program under Wine never reaches the machine's real serial ports (Wine would map COM1 to
# /dev/ttyS0); the tests map COM1 and COM2 to their own virtual null-modem.
#
# Every step is bounded in time; the wineserver this script starts is stopped with
# `wineserver -k` for this prefix only. Safe to run again: a finished prefix is left as it is.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

install=1
if [[ ${1:-} == --no-install ]]; then
  install=0
  shift
fi
prefix=${1:-$root/build/wine-prefix}
mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")

if [[ $(id -u) -ne 0 ]]; then sudo=sudo; else sudo=; fi
apt_get() {
  DEBIAN_FRONTEND=noninteractive timeout 1500 $sudo apt-get -o DPkg::Lock::Timeout=600 "$@"
}
installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

if ((install)); then
  # 32-bit .exe files need the i386 Wine; without it they print nothing and still exit 0.
  if ! installed wine || ! installed wine64 || ! installed wine32:i386; then
    echo "== installing Wine (wine, wine64, wine32:i386)"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      $sudo dpkg --add-architecture i386
    fi
    apt_get update -qq
    apt_get install -y -qq --no-install-recommends wine wine64 wine32:i386
  fi
fi

for tool in wine wineserver wineboot; do
  command -v "$tool" >/dev/null || { echo "wine-setup: $tool not found" >&2; exit 1; }
done

# Only one preparation of a given prefix at a time (parallel tests may ask for the same one).
exec 9>"$prefix.lock"
timeout 300 flock 9 || { echo "wine-setup: $prefix is locked" >&2; exit 1; }

# A prefix made by another Wine would be updated in place by the first program run in it.
version=$(timeout 30 wine --version)
if [[ -f $prefix/.hwtools-ready && $(cat "$prefix/.hwtools-ready") == "$version" ]]; then
  echo "== Wine prefix ready: $prefix"
  exit 0
fi

echo "== preparing Wine prefix $prefix"
rm -rf "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
unset DISPLAY  # no window may open while the prefix is made
stop_server() { timeout 30 wineserver -k 2>/dev/null || true; }
trap stop_server EXIT

timeout 300 wineboot -i
timeout 60 wineserver -w || stop_server

# The serial names of a fresh prefix lead to the machine's ports. Point each COMn at
# PREFIX/comN, a path that does not exist here: a test that copies the prefix rewrites the
# prefix's path in the registry to its copy's and puts its null-modem ends at copy/com1 and
# copy/com2, so that no COM name ever leads out of the copy.
ports=$prefix/ports.reg
{
  printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
  for n in $(seq 1 32); do printf '"COM%d"="%s/com%d"\r\n' "$n" "$prefix" "$n"; done
} >"$ports"
# (Z: is the root of the Unix file system in every prefix.)
timeout 60 wine reg import "Z:${ports//\//\\}" >/dev/null 2>&1
timeout 60 wineserver -w || stop_server
rm -f "$ports" "$prefix"/dosdevices/com*
grep -q "\"COM1\"=\"$prefix/com1\"" "$prefix/system.reg" ||
  { echo "wine-setup: the COM ports could not be remapped" >&2; exit 1; }
echo "$version" >"$prefix/.hwtools-ready"
echo "== Wine prefix ready: $prefix"
