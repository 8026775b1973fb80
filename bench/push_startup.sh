#!/usr/bin/env bash
# What configured push channels cost when nothing is to be sent: start-up
# time to the first full screen with five channels and an empty outbox
# against none, beside htop measured the same way, and the wake-ups of the
# push sending thread in an idle minute (read from its context switches in
# /proc; the goal is none). Run by hand, not in CI:
#
#   bash bench/push_startup.sh [BUILD_DIR]      # default: build/
#
# The channels point at closed loopback ports: nothing is ever sent.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(cd "${1:-build}" && pwd)
source tests/e2e/texts.sh
WORK=$(mktemp -d /tmp/stockat-bench.XXXXXX)
SOCK="stockat-bench-$$"
tm() { tmux -L "$SOCK" -f /dev/null "$@"; }
cleanup() {
  for pid in $(pgrep -f -- "$WORK/outbox" || true); do kill -TERM "$pid" 2>/dev/null || true; done
  tm kill-server 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
now_ms() { date +%s%3N; }
pane_has() { tm capture-pane -p -t "$1" | grep -qF -- "$2"; }
shell() {
  tm new-window -d -n "$1" -e TERM=tmux-256color -e XDG_RUNTIME_DIR="$WORK/$1" "bash --norc --noprofile"
  mkdir -p "$WORK/$1"
  sleep 0.5
}
first_screen() { # PANE COMMAND TEXT...: ms from typing COMMAND until all TEXTs show
  local pane=$1 command=$2 start ok text
  shift 2
  start=$(now_ms)
  tm send-keys -t "$pane" -l "$command"
  tm send-keys -t "$pane" Enter
  while :; do
    ok=1
    for text in "$@"; do pane_has "$pane" "$text" || { ok=0; break; }; done
    ((ok)) && break
    (($(now_ms) - start > 60000)) && { echo "timeout" >&2; return 1; }
    sleep 0.01
  done
  echo $(($(now_ms) - start))
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

mkdir -p "$WORK/five/stockat" "$WORK/none/stockat"
cat >"$WORK/five/stockat/push.conf" <<CONF
pushplus://benchTOKEN0001?base=http://127.0.0.1:9
wecombot://benchKEY0002?base=http://127.0.0.1:9
ntfy://127.0.0.1:9/bench-topic
tgram://123:benchBOT/456?base=http://127.0.0.1:9
mailto://127.0.0.1:9?to=me@example.test
CONF
chmod 600 "$WORK/five/stockat/push.conf"

tm new-session -d -s main -x 100 -y 30 "sleep 100000"
echo "== start to first full screen (ms, median of 5; the machine is shared with other builds)"
for config in none five; do
  times=()
  for i in 1 2 3 4 5; do
    shell "$config$i"
    times+=("$(first_screen "$config$i" "XDG_CONFIG_HOME=$WORK/$config $BUILD/stockat --root $WORK/root-$config$i --server 127.0.0.1:9 --clock '2026-03-04 20:00' --sms-outbox $WORK/outbox" "请选择连接方式")")
    for pid in $(pgrep -f -- "root-$config$i" || true); do kill -TERM "$pid" 2>/dev/null || true; done
  done
  echo "stockat, $config push channels: $(printf '%s\n' "${times[@]}" | median) ms (${times[*]})"
done
times=()
for i in 1 2 3 4 5; do
  shell "htop$i"
  times+=("$(first_screen "htop$i" "htop" "F10Quit")")
  tm send-keys -t "htop$i" q
done
echo "htop: $(printf '%s\n' "${times[@]}" | median) ms (${times[*]})"

echo "== wake-ups of the push thread in an idle minute (five channels, empty outbox)"
shell idle
first_screen idle "XDG_CONFIG_HOME=$WORK/five $BUILD/stockat --root $WORK/root-idle --server 127.0.0.1:9 --clock '2026-03-04 20:00' --sms-outbox $WORK/outbox" "请选择连接方式" >/dev/null
pid=$(pgrep -f -- "root-idle" | head -1)
task=$(grep -l '^stockat-push$' /proc/"$pid"/task/*/comm | head -1 | xargs dirname)
[ -n "$task" ] || { echo "no push thread"; exit 1; }
switches() { awk '/ctxt_switches/ {n += $2} END {print n}' "$task/status"; }
a=$(switches)
sleep 60
echo "push thread context switches in 60 s: $(($(switches) - a))"
