#!/usr/bin/env bash
# Times the whole cpuvendor process (hyperfine gives commands /dev/null as stdin) against a do-nothing program built
# with the same flags and against lscpu, in one hyperfine run, and prints the ratios.
# Targets: within 1.2x of the do-nothing program, at least 5x faster than lscpu.
set -euo pipefail
bin=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/bin}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
hyperfine -N --warmup 20 --runs 300 --export-json "$out" \
  -n noop "$bin/bench_noop" \
  -n cpuvendor "$bin/cpuvendor" \
  -n lscpu "lscpu" >/dev/null
python3 - "$out" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
n, c, l = (r[k]["median"] for k in ("noop", "cpuvendor", "lscpu"))
print("cpuvendor median %.3f ms, do-nothing %.3f ms, lscpu %.3f ms" % (c * 1e3, n * 1e3, l * 1e3))
print("cpuvendor / do-nothing = %.2fx (target <= 1.20x)" % (c / n))
print("lscpu / cpuvendor      = %.1fx (target >= 5x)" % (l / c))
PY
