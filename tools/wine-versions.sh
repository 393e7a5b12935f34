#!/usr/bin/env bash
# Runs the i686 .exe files' user-level scenarios under Wine once for each Windows version Wine
# can present (HWTOOLS_WINE_VERSION), and prints one line per version and scenario: how many
# cases passed, failed and were skipped. Needs build/ (native), build-win32/ and the Wine
# prefix that tools/test.sh prepares. Usage: tools/wine-versions.sh [version ...]
set -u
cd "$(dirname "$0")/.."
versions=("$@")
[[ ${#versions[@]} -gt 0 ]] || versions=(win95 win98 nt40 win2k winxp win7 win10)
scenarios=(cpuvendor portchat inputwatch conpaint)
python=/usr/bin/python3  # the system's, with the test rig's modules (pyte)
[[ -x $python ]] || python=python3
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
run() {  # version scenario
  HWTOOLS_RUNNER=wine-i686 HWTOOLS_WINE_VERSION=$1 HWTOOLS_SOURCE=$PWD \
    HWTOOLS_BIN=$PWD/build/bin PYTHONPATH=$PWD/tests/wine:$PWD/tests/rig \
    PYTHONDONTWRITEBYTECODE=1 timeout 900 "$python" "tests/wine/$2_scenarios.py" \
    > "$logs/$1.$2" 2>&1
}
# Four at a time: each runs its own wineserver and X server.
for v in "${versions[@]}"; do
  for s in "${scenarios[@]}"; do
    run "$v" "$s" &
    while [[ $(jobs -rp | wc -l) -ge 4 ]]; do sleep 1; done
  done
done
wait
status=0
for v in "${versions[@]}"; do
  for s in "${scenarios[@]}"; do
    log="$logs/$v.$s"
    ok=$(grep -c '\.\.\. ok$' "$log")
    failed=$(grep -cE '\.\.\. (FAIL|ERROR)$' "$log")
    skipped=$(grep -c '\.\.\. skipped' "$log")
    note=""
    [[ $ok -eq 0 && $failed -eq 0 ]] && note="  DID NOT RUN"  # no pass: it could not start
    printf '%-6s %-10s passed %2d  failed %2d  skipped %2d%s\n' "$v" "$s" "$ok" "$failed" \
      "$skipped" "$note"
    if [[ $failed -gt 0 || -n $note ]]; then
      status=1
      grep -E '^(FAIL|ERROR):|Error: |skipped ' "$log" | sed 's/^/    /' | head -20
      [[ -z $note ]] || tail -5 "$log" | sed 's/^/    /'
    fi
  done
done
exit $status
