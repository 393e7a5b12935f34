#!/usr/bin/env bash
# The soak runs at their full sizes: 100,000 chat messages each way, 1,000,000 input records,
# 100,000 strokes. Hours, not minutes (the chat alone moves a few lines a second each way).
#
#     tests/soak/run-full.sh [BUILD_DIR]     (default build; sizes can be overridden by the
#                                             HWTOOLS_SOAK_* variables)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
export HWTOOLS_BIN=$build/bin HWTOOLS_SOURCE=$root PYTHONPATH=$root/tests/rig
export HWTOOLS_SOAK_MESSAGES=${HWTOOLS_SOAK_MESSAGES:-100000}
export HWTOOLS_SOAK_RECORDS=${HWTOOLS_SOAK_RECORDS:-1000000}
export HWTOOLS_SOAK_STROKES=${HWTOOLS_SOAK_STROKES:-100000}
"$build/bin/soak_conpaint"
/usr/bin/python3 "$here/inputwatch_soak.py"
/usr/bin/python3 "$here/portchat_soak.py"
