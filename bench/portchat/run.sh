#!/usr/bin/env bash
# portchat's benchmarks, each printing its figures beside a reference measured in the same run:
#  - the serial layer's time-outs on a pseudo-terminal (bench_serial_timeouts): an empty
#    40-byte read against a plain 210 ms ppoll, the end of a message against the pty's own
#    delivery. Targets: 210 ms within 3 ms; noticed within 3 ms of the last byte.
#  - the chat on a virtual null-modem (chat_bench.py): Enter-to-screen latency against the
#    null-modem alone and a pty's echo (targets: median < 5 ms, 99th percentile < 15 ms), the
#    processor time of the receive phase and of the test transmitter (< 1% of one core), and a
#    soak of 10,000 messages each way (none lost, corrupted or shown twice; memory flat).
#
#     bench/portchat/run.sh [BIN_DIR]      (default: build/bin)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin=${1:-$here/../../build/bin}
status=0
"$bin/bench_serial_timeouts" 40 || status=1
PYTHONPATH="$here/../../tests/rig" /usr/bin/python3 "$here/chat_bench.py" "$bin" || status=1
exit $status
