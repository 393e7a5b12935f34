#!/usr/bin/env bash
# inputwatch at a pseudo-terminal, measured against references taken in the same run:
#  - records per second for a burst of 10,000 SGR mouse records without an X display, against
#    what the platform's 1 ms pauses alone allow (bench_sleep1), each the best of three runs,
#    taken alternately; target: at
#    least 0.90 of it, which is 900 records/s where a 1 ms pause takes 1 ms;
#  - the same burst (3,000 records) with a private Xvfb as the key-state source against the
#    burst without it, side by side: 6 rounds, each feeds two monitors, one of each, the same
#    burst at the same time, so both see the same machine; the median of the rounds' ratios is
#    the figure; target: at least 0.95. Beside it, what the four GetAsyncKeyState calls of a
#    record cost with the X server (bench_keystate), against the 1 ms pause;
#  - the time from a record's bytes to the display showing it, against the round trip of the
#    same bytes through a pseudo-terminal to `cat`; target: median within 2 ms;
#  - resident memory after RECORDS records (default 1,000,000; about 17 minutes, since every
#    record costs a 1 ms pause) against the memory after the first 10,000; target: flat;
#  - CPU time used during 2 s without input, against `cat` waiting at a pseudo-terminal;
#    target: none.
# Usage: bench/inputwatch/run.sh [bin-dir]   (RECORDS=100000 for a shorter memory run)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin=${1:-$here/../../build/bin}
PYTHONPATH="$here/../../tests/rig" exec python3 "$here/bench.py" "$bin" "${RECORDS:-1000000}"
