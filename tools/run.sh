#!/usr/bin/env bash
# Builds the programs and runs their main use: the portchat demo, two terminals chatting on a
# virtual null-modem (tools/demo.sh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
need=()
for tool in cmake:cmake ninja:ninja-build g++:g++ tmux:tmux python3:python3; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool##*:}")
done
if ((${#need[@]})); then
  if [[ $(id -u) -ne 0 ]]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHWTOOLS_TESTS=OFF >/dev/null
cmake --build build
exec tools/demo.sh --bin build/bin
