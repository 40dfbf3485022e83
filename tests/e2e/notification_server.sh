#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The phase end through the desktop's notification server: on a private
# session bus a test double (notification_server.py) owns
# org.freedesktop.Notifications and records every call. A one-minute focus,
# in German, ends; then by $ZELMO_NOTIFY_CASE:
#   button      its button starts the short break (a forged signal from another
#               client does not), and the notification is withdrawn
#   withdraw    a click on the icon starts the break and withdraws it; the old
#               button then starts nothing
#   no_actions  a server without "actions" gets none; quitting withdraws it
#   sigterm     SIGTERM ends zelmo as Quit does: the notification is withdrawn,
#               watchers are told, no socket or lock is left, status 0
# In every case the notification carries its texts, picture and hints, and no
# tray balloon appears.
set -euo pipefail
zelmo=$1
zelmoctl=$2
here=$(cd "$(dirname "$0")" && pwd)
case=${ZELMO_NOTIFY_CASE:?which case to run}

if [[ -z ${ZELMO_NOTIFY_BUS:-} ]]; then
    ZELMO_NOTIFY_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$here/lib.sh"
mkdir -p "$out" "$data"
printf '{"focus_minutes": 1, "short_break_minutes": 1, "long_break_minutes": 1, "language": "de"}' \
    >"$data/config.json"
i18n="$(dirname "$zelmo")/zelmo_app/i18n/de.json"

caps=(actions body body-markup persistence)
[[ $case == no_actions ]] && caps=(body body-markup)
log="$out/calls.jsonl"
: >"$log"
ready="$ZELMO_E2E_HOME/server.ready"
/usr/bin/python3 "$here/notification_server.py" "$ready" "$log" "${caps[@]}" &
background+=($!)
for _ in $(seq 100); do [[ -s $ready ]] && break; sleep 0.1; done
[[ -s $ready ]] || fail "the notification server double did not start"

# German for a source text.
t() { /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$i18n" "$1"; }
# Field $2 (a dotted path) of the $1-th call named $3 (default Notify), as JSON.
call_field() {
    /usr/bin/python3 - "$log" "$1" "$2" "${3:-Notify}" <<'EOF'
import json, sys
log, index, path, name = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
calls = [json.loads(line) for line in open(log, encoding="utf-8") if line.strip()]
value = [c for c in calls if c["call"] == name][index]
for part in path.split("."):
    value = value[part]
print(json.dumps(value, ensure_ascii=False))
EOF
}
calls_named() { grep -c "\"call\": \"$1\"" "$log" || true; }
phase() { "$zelmoctl" status --json | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["phase"])'; }
invoke() {
    dbus-send --session --print-reply --dest=org.freedesktop.Notifications /org/freedesktop/Notifications \
        org.zelmo.TestServer.InvokeAction "uint32:$1" "string:$2" >/dev/null
}
expect() { [[ "$2" == "$3" ]] || fail "$1: got $2, expected $3"; }

start_zelmo "$zelmo" --icon
click_window "$icon"
wait_for_colour "$icon" "$out/focus.png" '#D7263D' || fail "the click did not start a focus phase"
windows_before=$(visible_windows "$pid")

for _ in $(seq 900); do [[ $(calls_named Notify) -ge 1 ]] && break; sleep 0.1; done
[[ $(calls_named Notify) -ge 1 ]] || fail "no Notify call at the end of the phase: $(cat "$log") $(tray_state)"
sleep 1
expect "Notify calls" "$(calls_named Notify)" 1
expect "GetCapabilities calls" "$(calls_named GetCapabilities)" 1
[[ $(visible_windows "$pid") -le $windows_before ]] || fail "a tray balloon appeared beside the notification"
screenshot screen_after_phase_end

id=$(call_field 0 id)
title=$(t '第{n}/{total}次集中精力')
title=${title//\{n\}/1}
title=${title//\{total\}/4}
label=$(t '开始短暂休息')
expect app_name "$(call_field 0 app_name)" '"zelmo"'
expect app_icon "$(call_field 0 app_icon)" '"zelmo"'
expect replaces_id "$(call_field 0 replaces_id)" 0
expect summary "$(call_field 0 summary)" "\"$title\""
body=$(t '下一阶段：{next}')
body=${body//\{next\}/$(t '短暂休息')}
expect body "$(call_field 0 body)" "\"$body\""
expect expire_timeout "$(call_field 0 expire_timeout)" 0
expect desktop-entry "$(call_field 0 hints.desktop-entry)" '{"signature": "s", "value": "zelmo"}'
expect sound-name "$(call_field 0 hints.sound-name)" '{"signature": "s", "value": "alarm-clock-elapsed"}'
expect urgency "$(call_field 0 hints.urgency)" '{"signature": "y", "value": 1}'
expect "image signature" "$(call_field 0 hints.image-data.signature)" '"(iiibiiay)"'
image=$(call_field 0 hints.image-data.value)
[[ $image == *'"width": 128, "height": 128, "rowstride": 512, "has_alpha": true, "bits_per_sample": 8, "channels": 4, "length": 65536'* ]] ||
    fail "image-data: $image"
# A focus ended: the tomato in the focus's red.
red=$(call_field 0 hints.image-data.value.red)
greater "$red" 0.15 || fail "the picture is not the focus's red tomato: $image"

case $case in
button)
    expect actions "$(call_field 0 actions)" "[\"default\", \"$label\"]"
    # Another client of the bus cannot press the button.
    dbus-send --session --type=signal /org/freedesktop/Notifications \
        org.freedesktop.Notifications.ActionInvoked "uint32:$id" string:default
    sleep 1
    expect "phase after a forged signal" "$(phase)" idle

    # Each status line zelmo sends, stamped when it arrives.
    "$zelmoctl" watch | while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done \
        >"$out/watch.txt" &
    background+=($!)
    sleep 0.5
    invoke "$id" default
    running=""
    for _ in $(seq 20); do
        [[ $(phase) == short_break ]] && { running=yes; break; }
        sleep 0.1
    done
    [[ -n $running ]] || fail "the button did not start the short break within 2 s"
    sleep 0.2
    /usr/bin/python3 - "$log" "$out/watch.txt" <<'EOF' | tee "$out/action_ms.txt"
import json, sys
calls = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
sent = [c["time"] for c in calls if c["call"] == "(test) ActionInvoked"][0]
for line in open(sys.argv[2]):
    stamp, _, status = line.partition(" ")
    if json.loads(status)["phase"] == "short_break":
        print(f"ActionInvoked to a running short break: {(float(stamp) - sent) * 1000:.0f} ms")
        break
EOF
    expect "CloseNotification of the started phase" "$(call_field 0 id CloseNotification)" "$id"
    ;;
withdraw)
    click_window "$icon"
    wait_for_colour "$icon" "$out/short_break.png" '#2E8B57' || fail "the click did not start the short break"
    sleep 0.5
    expect "CloseNotification after the click" "$(call_field 0 id CloseNotification)" "$id"
    "$zelmoctl" stop
    expect "phase after stop" "$(phase)" idle
    invoke "$id" default
    sleep 1
    expect "phase after the withdrawn button" "$(phase)" idle
    ;;
no_actions)
    expect actions "$(call_field 0 actions)" '[]'
    invoke "$id" default
    sleep 1
    expect "phase after an action it never offered" "$(phase)" idle
    "$zelmoctl" quit
    wait_for_exit "$pid" 10 || fail "zelmo did not quit"
    expect "CloseNotification at quit" "$(call_field 0 id CloseNotification)" "$id"
    ;;
sigterm)
    "$zelmoctl" watch >"$out/watch.txt" 2>&1 &
    background+=($!)
    for _ in $(seq 50); do grep -q '"running":true' "$out/watch.txt" && break; sleep 0.1; done
    grep -q '"running":true' "$out/watch.txt" || fail "the watcher did not follow zelmo"
    kill -TERM "$pid"
    status=0
    wait_for_exit "$pid" 10 || status=$?
    expect "exit status after SIGTERM" "$status" 0
    expect "CloseNotification at SIGTERM" "$(call_field 0 id CloseNotification)" "$id"
    for _ in $(seq 20); do tail -n1 "$out/watch.txt" | grep -q '"running":false' && break; sleep 0.1; done
    tail -n1 "$out/watch.txt" | grep -q '"running":false' || fail "the watcher was not told: $(tail -n1 "$out/watch.txt")"
    left=$(find "$XDG_RUNTIME_DIR" -name '*zelmo*' 2>/dev/null)
    [[ -z $left ]] || fail "left behind: $left"
    ;;
*) fail "unknown case $case" ;;
esac
grep -q 'notifications go to the tray' "$ZELMO_E2E_HOME/stderr" && fail "a warning: $(cat "$ZELMO_E2E_HOME/stderr")"
echo "PASS: the phase end reached the notification server ($case)"
