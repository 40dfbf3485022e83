#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One measured phase end (run inside tests/e2e/xsession.sh --tray, on a
# private session bus): a one-minute focus of zelmo ($1, with zelmoctl $2)
# ends while the notification server double behaves as $3 (see
# tests/e2e/notification_server.py), with zelmo's sound on or off ($4: 1 or
# 0) on a PulseAudio null sink. Prints one line of figures: the longest wait
# for a status answer around the phase end (the GUI thread's longest stall),
# the time from the deadline to the Notify call on the double (at most), and zelmo's
# resident memory after the phase end. With `hook` as $5, an `ended` hook that
# notes when it starts and then sleeps 30 s; the line then also gives the time
# from the Notify call (made just before the hook is queued) to the hook's start.
set -euo pipefail
zelmo=$1
zelmoctl=$2
behaviour=$3
sound=$4
hook=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
e2e="$here/../../tests/e2e"
if [[ -z ${ZELMO_MEASURE_BUS:-} ]]; then
    ZELMO_MEASURE_BUS=1 exec dbus-run-session -- bash "$0" "$@" 2>/dev/null
fi
source "$e2e/lib.sh"
mkdir -p "$data"
printf '{"focus_minutes": 1, "short_break_minutes": 2, "long_break_minutes": 3}' >"$data/config.json"
log="$ZELMO_E2E_HOME/calls.jsonl"
: >"$log"
/usr/bin/python3 "$e2e/notification_server.py" "--behaviour=$behaviour" "$ZELMO_E2E_HOME/ready" "$log" actions body &
background+=($!)
for _ in $(seq 100); do [[ -s $ZELMO_E2E_HOME/ready ]] && break; sleep 0.1; done
pulse="$XDG_RUNTIME_DIR/pulse"
mkdir -m 700 -p "$pulse"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    -L "module-null-sink sink_name=zelmo_null" \
    -L "module-native-protocol-unix socket=$pulse/native auth-anonymous=1" >/dev/null 2>&1 &
background+=($!)
export PULSE_SERVER="unix:$pulse/native"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
export ZELMO_SOUND=$sound
hook_mark="$ZELMO_E2E_HOME/hook_started"
if [[ $hook == hook ]]; then
    mkdir -m 700 -p "$HOME/.config/zelmo/hooks"
    printf '#!/bin/sh\ndate +%%s.%%N > "%s"\nsleep 30\n' "$hook_mark" >"$HOME/.config/zelmo/hooks/ended"
    chmod 700 "$HOME/.config/zelmo/hooks/ended"
fi
start_zelmo "$zelmo" --icon
# The deadline is no earlier than a minute after the command was sent.
deadline=$(/usr/bin/python3 -c 'import time; print(time.time() + 60)')
"$zelmoctl" start focus
# Status requests one after the other from 5 s before the deadline to 10 s after.
/usr/bin/python3 - "$zelmoctl" "$deadline" "$log" "$pid" "$hook_mark" <<'PY'
import json, os, subprocess, sys, time
zelmoctl, deadline, log, pid, hook_mark = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
time.sleep(max(0, deadline - 5 - time.time()))
worst = 0.0
while time.time() < deadline + 10:
    t = time.time()
    subprocess.run([zelmoctl, "status"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    worst = max(worst, time.time() - t)
    time.sleep(0.02)
notify = [json.loads(l)["time"] for l in open(log) if '"Notify"' in l]
after = "%.0f" % ((notify[0] - deadline) * 1000) if notify else "none"
rss = [l.split()[1] for l in open("/proc/%s/status" % pid) if l.startswith("VmRSS:")][0]
hook = ""
if os.path.exists(hook_mark) and notify:
    started = float(open(hook_mark).read())
    hook = ", deadline to hook start %.0f ms, Notify to hook start %.0f ms" % (
        (started - deadline) * 1000, (started - notify[0]) * 1000)
print("longest status answer %.0f ms, deadline to Notify %s ms, RSS %s KiB%s" % (worst * 1000, after, rss, hook))
PY
