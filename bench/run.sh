#!/usr/bin/env bash
# Runs every benchmark (bench/<area>/run.sh) against the native build in build/.
# Each prints its figures as ratios against a reference measured in the same run.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin=${1:-$here/../build/bin}
status=0
for script in "$here"/*/run.sh; do
  echo "== $(basename "$(dirname "$script")")"
  bash "$script" "$bin" || status=1
done
exit $status
