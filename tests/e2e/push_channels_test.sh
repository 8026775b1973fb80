#!/usr/bin/env bash
# Alerts through push channels, end to end on the simulated market, with
# loopback stand-ins for the services and a real SMTP server:
#  - `stockat --push-test`: one delivered, one refused, one unreachable, exit 1;
#  - an alert reaches the ntfy stand-in within 2 s of its bubble, and the
#    mail arrives with the same text;
#  - a bad token ends in push/error/ and a bubble that names the channel;
#  - a service that answers 500 for a while: the program is killed (-9) with
#    the alert still in the outbox, starts again, its terminal is closed, and
#    in the background it delivers the alert, exactly once.
source "$(dirname "$0")/lib.sh"

CFG="$WORK/cfg"
mkdir -p "$CFG/stockat" "$WORK/test-cfg/stockat" "$WORK/mail"
standins=()
stop_standins() {
  for pid in "${standins[@]}"; do kill "$pid" 2>/dev/null || true; done
  cleanup
}
trap stop_standins EXIT

standin() { # MODE NAME [FLAG]: starts one and prints its port
  python3 "$E2E_DIR/push_standin.py" "$1" "$WORK/$2.log" "$WORK/$2.port" ${3:+"$3"} &
  standins+=($!)
}
port_of() {
  local end=$((SECONDS + 10))
  while ((SECONDS < end)); do
    [ -s "$WORK/$1.port" ] && cat "$WORK/$1.port" && return 0
    sleep 0.1
  done
  fail "the $1 stand-in did not start"
}
touch "$WORK/flaky-down"
standin ok ok
standin flaky flaky "$WORK/flaky-down"
standin badtoken bad
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import aiosmtpd' || fail "python3-aiosmtpd is missing (scripts/install-deps.sh)"
mail_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
/usr/bin/python3 -m aiosmtpd -n -l "127.0.0.1:$mail_port" -c aiosmtpd.handlers.Mailbox "$WORK/mail/box" \
  >/dev/null 2>&1 &
standins+=($!)
ok=$(port_of ok)
flaky=$(port_of flaky)
bad=$(port_of bad)

# The set-up check, on its own push.conf.
cat >"$WORK/test-cfg/stockat/push.conf" <<CONF
ntfy://127.0.0.1:$ok/pushtest
pushplus://ppBADTOKEN0001?base=http://127.0.0.1:$bad
ntfy://127.0.0.1:1/nobody-listens
CONF
chmod 600 "$WORK/test-cfg/stockat/push.conf"
start_shell
type_line "XDG_CONFIG_HOME='$WORK/test-cfg' '$STOCKAT' --push-test"
wait_for "cannot connect" 30
[ "$(last_status)" = 1 ] || fail "--push-test did not exit with 1"
screen | grep -qF "ntfy://127.0.0.1:$ok/pu…st: delivered" || fail "the ntfy channel was not delivered"
screen | grep -qF "pushplus://pp…01: not delivered: HTTP 200: code 903 无效的用户token" ||
  fail "the refusal does not say why"
screen | grep -qF "ntfy://127.0.0.1:1/no…ns: not delivered: cannot connect" ||
  fail "the unreachable channel does not say why"
screen | grep -qF "BADTOKEN" && fail "a key shows unmasked"

cat >"$CFG/stockat/push.conf" <<CONF
# the test's channels
ntfy://127.0.0.1:$ok/alerts
ntfy://127.0.0.1:$flaky/flaky
pushplus://ppBADTOKEN0001?base=http://127.0.0.1:$bad
mailto://127.0.0.1:$mail_port?to=me@example.test&from=stockat@example.test
CONF
chmod 600 "$CFG/stockat/push.conf"

day=$(TZ=Asia/Shanghai python3 -c 'import datetime as d; t=d.date.today(); print(t-d.timedelta(days=max(0,t.weekday()-4)))')
run_line="XDG_CONFIG_HOME='$CFG' '$STOCKAT' --demo --sms-outbox '$WORK/outbox' --clock-rate 10"
# The first alert's bubble (it may come with the first quotes), and the same
# alert at the ntfy stand-in.
type_line "$run_line --clock '$day 10:00'"
end=$((SECONDS + 180))
bubble=""
while ((SECONDS < end)); do
  if screen | grep -qF "$BUBBLE_TITLE"; then
    bubble=$(date +%s.%N)
    break
  fi
  sleep 0.1
done
[ -n "$bubble" ] || fail "no alert within 3 minutes"
end=$((SECONDS + 5))
while ((SECONDS < end)) && ! grep -qF '"/alerts"' "$WORK/ok.log"; do sleep 0.05; done
grep -qF '"/alerts"' "$WORK/ok.log" || fail "the ntfy stand-in got no alert"
python3 - "$WORK/ok.log" "$bubble" <<'PY' || fail "the alert did not reach ntfy within 2 s of its bubble"
import json, sys
first = [r for r in map(json.loads, open(sys.argv[1])) if r["path"] == "/alerts"][0]
lag = first["t"] - float(sys.argv[2])
print("ntfy got the alert %.3f s after the bubble was seen" % lag)
sys.exit(0 if abs(lag) < 2 and "元" in first["body"] else 1)
PY
end=$((SECONDS + 10))
while ((SECONDS < end)) && [ -z "$(ls "$WORK/mail/box/new" 2>/dev/null)" ]; do sleep 0.1; done
/usr/bin/python3 - "$WORK/mail/box/new" "$WORK/ok.log" <<'PY' || fail "the mail did not arrive whole"
import email, email.header, glob, json, sys
m = email.message_from_binary_file(open(sorted(glob.glob(sys.argv[1] + "/*"))[0], "rb"))
subject = str(email.header.make_header(email.header.decode_header(m["Subject"])))
body = m.get_payload(decode=True).decode("utf-8").rstrip("\r\n")
sent = [json.loads(l)["body"] for l in open(sys.argv[2])]
sys.exit(0 if subject.startswith("瞰市") and body in sent else 1)
PY

# The bad token: given up, in push/error/, and a bubble naming the channel.
end=$((SECONDS + 60))
seen=0
while ((SECONDS < end)); do
  if screen | grep -qF "推送失败"; then
    seen=1
    break
  fi
  screen | grep -qF "$BUBBLE_TITLE" && keys Escape
  sleep 0.2
done
((seen)) || fail "no bubble about the refused channel"
end=$((SECONDS + 5))
while ((SECONDS < end)) && ! screen | grep -qF "pushplus://pp"; do sleep 0.1; done
screen | grep -qF "pushplus://pp" || fail "the bubble does not name the channel"
grep -lF '"pushplus://pp…01"' "$DEMO_ROOT"/push/error/*.json >/dev/null || fail "no entry in push/error"
grep -hF '"reason"' "$DEMO_ROOT"/push/error/*.json | grep -qF "903" || fail "the error entry lacks the reason"
grep -rqF "BADTOKEN" "$DEMO_ROOT/push" && fail "a key was written to the outbox's folders"

# The flaky service: answered 500 so far; kill -9 with the alert waiting.
grep -q '"status": 500' "$WORK/flaky.log" || fail "the flaky stand-in was not asked"
first_seq=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["seq"])' "$WORK/flaky.log")
pid=$(program_pid) || fail "no running program"
kill -9 "$pid"
waiting=$(find "$DEMO_ROOT/push/outbox" -maxdepth 1 -type f ! -name '.*' | wc -l)
((waiting > 0)) || fail "nothing waited in the outbox at the kill"

# The next start, later in the day; then its terminal closes and the
# service comes back.
start_shell second
PANE=second type_line "$run_line --clock '$day 14:00'"
wait_for "$H_NAME" 30 second
tm kill-window -t second
rm -f "$WORK/flaky-down"
end=$((SECONDS + 120))
while ((SECONDS < end)); do
  grep -F "\"$first_seq\"" "$WORK/flaky.log" | grep -q '"status": 200' && break
  sleep 0.2
done
program_pid >/dev/null || fail "the program did not go on in the background"
if ! python3 - "$WORK/flaky.log" "$first_seq" <<'PY'
import collections, json, sys
done = collections.Counter(r["seq"] for r in map(json.loads, open(sys.argv[1])) if r["status"] == 200)
print("delivered after the outage:", dict(done))
sys.exit(0 if done[sys.argv[2]] == 1 and all(n == 1 for n in done.values()) else 1)
PY
then
  tail -5 "$WORK/flaky.log" >&2
  head -c 600 "$DEMO_ROOT"/push/outbox/* >&2 || true
  fail "the flaky service did not get each alert exactly once"
fi
echo "PASS"
