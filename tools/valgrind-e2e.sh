#!/usr/bin/env bash
# One end-to-end run of each program under valgrind's memcheck (tests/faults/memcheck_e2e.py):
# exits non-zero on any memory error or leak.
#
#     tools/valgrind-e2e.sh [BUILD_DIR]      (a build without sanitizers; default build)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
export HWTOOLS_BIN=$build/bin HWTOOLS_SOURCE=$root PYTHONPATH=$root/tests/rig
export PYTHONDONTWRITEBYTECODE=1
exec /usr/bin/python3 "$root/tests/faults/memcheck_e2e.py"
