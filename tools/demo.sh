#!/usr/bin/env bash
# The portchat demo: two portchat terminals side by side (tmux panes), each on one end of a
# virtual null-modem, their port names already typed, ready to chat.
#
#     tools/demo.sh [--bin DIR] [--detach]
#
# Where private mount namespaces are allowed (root, or user namespaces), the two ends are
# COM1 and COM2, as on a machine with two serial ports wired together; otherwise their
# pts/N names. In each pane: 3 starts the chat, a line beginning with x ends it, 0 leaves.
# Ctrl-b o moves between the panes. Leaving both ends the demo.
#
# --bin DIR  where portchat is (default: build/bin, as tools/run.sh builds it)
# --detach   leave the tmux session running unattached and print "socket NAME" and
#            "modem PID": stop them with `tmux -L NAME kill-server` and `kill PID`
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$root/build/bin
detach=0
while (($#)); do
  case $1 in
    --bin) bin=$2; shift 2 ;;
    --detach) detach=1; shift ;;
    *) echo "usage: $0 [--bin DIR] [--detach]" >&2; exit 2 ;;
  esac
done
if [[ ! -x $bin/portchat ]]; then
  echo "$0: no $bin/portchat; tools/run.sh builds it and starts this demo" >&2
  exit 1
fi
command -v tmux >/dev/null || { echo "$0: tmux is needed (apt-get install tmux)" >&2; exit 1; }
if ((!detach)) && ! [[ -t 0 && -t 1 ]]; then
  echo "$0: the demo shows two terminals and needs one to show them in (or use --detach)" >&2
  exit 1
fi

work=$(mktemp -d)
"$root/tools/nullmodem" --names "$work/names" >/dev/null 2>&1 </dev/null &
modem=$!
sock=portchat-demo-$$
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  kill "$modem" 2>/dev/null || true
  rm -rf "$work"
}
for _ in $(seq 100); do
  [[ -s $work/names ]] && break
  sleep 0.05
done
if [[ ! -s $work/names ]]; then
  cleanup
  echo "$0: the virtual null-modem did not start" >&2
  exit 1
fi
a=$(awk '$1 == "A" {print $2}' "$work/names")
b=$(awk '$1 == "B" {print $2}' "$work/names")

portchat=$(printf '%q' "$bin/portchat")
if "$root/tools/nullmodem-ns" "$a" "$b" -- true 2>/dev/null; then
  ns=$(printf '%q %q %q --' "$root/tools/nullmodem-ns" "$a" "$b")
  left="$ns $portchat" right="$ns $portchat" left_name=COM1 right_name=COM2
else
  left=$portchat right=$portchat left_name=${a#/dev/} right_name=${b#/dev/}
fi

t() { tmux -L "$sock" -f /dev/null "$@"; }
t new-session -d -s demo -x 160 -y 40 "$left"
t split-window -h -t demo "$right"
t set-option -t demo status-left "" \; \
  set-option -t demo status-right "" \; \
  set-option -t demo status-style "bg=blue,fg=white" \; \
  set-option -t demo window-status-format "" \; \
  set-option -t demo window-status-current-format \
  " portchat on $left_name | $right_name -- 3 chat, x ends it, 0 leaves; Ctrl-b o other pane"
# Type the port names once each program has asked for one.
for pane in 0 1; do
  for _ in $(seq 100); do
    t capture-pane -p -t "demo:0.$pane" 2>/dev/null | grep -q "Type name of the port:" && break
    sleep 0.05
  done
done
sleep 0.2
t send-keys -t demo:0.0 "$left_name" Enter
t send-keys -t demo:0.1 "$right_name" Enter
t select-pane -t demo:0.0

if ((detach)); then
  echo "socket $sock"
  echo "modem $modem"
  rm -rf "$work"
  exit 0
fi
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
t attach-session -t demo || true
