#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A locked screen is time away, told by a double of one lock source
# ($ZELMO_LOCK_SOURCE): logind on a private system bus (LockedHint), or
# org.freedesktop.ScreenSaver on the session bus (ActiveChanged). A
# one-minute focus is not paused by a forged "locked" signal from a client
# that is not the service, and is locked after 5 s: it stops where it stood, and after a
# lock of over a minute it stays paused for the reason "lock" with one
# notification. Resumed, a lock of 3 s changes nothing, and the focus ends
# with its one history row.
set -euo pipefail
zelmo=$1
zelmoctl=$2
here=$(cd "$(dirname "$0")" && pwd)
source_kind=${ZELMO_LOCK_SOURCE:?which lock source to run}

if [[ -z ${ZELMO_LOCK_BUS:-} ]]; then
    ZELMO_LOCK_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$here/lib.sh"
source "$here/away_lib.sh"
mkdir -p "$out" "$data"
printf '{"focus_minutes": 1, "short_break_minutes": 1, "long_break_minutes": 1, "language": "zh"}' \
    >"$data/config.json"

start_notification_double
ready="$ZELMO_E2E_HOME/lock.ready"
if [[ $source_kind == logind ]]; then
    # A bus of its own stands in for the system bus.
    system_socket="$ZELMO_E2E_HOME/system_bus"
    dbus-daemon --config-file=/usr/share/dbus-1/session.conf --address="unix:path=$system_socket" \
        --nofork >"$out/system_bus.log" 2>&1 &
    background+=($!)
    for _ in $(seq 100); do [[ -S $system_socket ]] && break; sleep 0.1; done
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$system_socket" XDG_SESSION_ID=e2e1
    /usr/bin/python3 "$here/lock_doubles.py" logind "$ready" "$XDG_SESSION_ID" &
    lock_screen() {
        dbus-send --system --print-reply --dest=org.freedesktop.login1 /org/freedesktop/login1/session/e2e1 \
            org.freedesktop.login1.Session.SetLockedHint "boolean:$1" >/dev/null
    }
else
    # No system bus at all: the screen saver alone tells.
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$ZELMO_E2E_HOME/no_system_bus"
    /usr/bin/python3 "$here/lock_doubles.py" screensaver "$ready" &
    lock_screen() {
        dbus-send --session --print-reply --dest=org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver \
            org.freedesktop.ScreenSaver.SetActive "boolean:$1" >/dev/null
    }
fi
background+=($!)
for _ in $(seq 100); do [[ -s $ready ]] && break; sleep 0.1; done
[[ -s $ready ]] || fail "the $source_kind double did not start"

start_zelmo "$zelmo" --icon
"$zelmoctl" start focus || fail "start focus failed"
started=$(date +%s)
sleep 2 # zelmo listens for locks a second after its start
/usr/bin/python3 "$here/lock_doubles.py" forge "$source_kind" /org/freedesktop/login1/session/e2e1
sleep 2
[[ $(status_field paused) == False ]] || fail "a forged signal paused the focus: $("$zelmoctl" status --json)"
sleep 1
lock_screen true
wait_for_status paused 5 True || fail "the lock did not pause the focus: $("$zelmoctl" status --json)"
[[ $(status_field reason) == lock ]] || fail "reason: $("$zelmoctl" status --json)"
left=$(status_field remaining_seconds)
((left >= 53 && left <= 56)) || fail "the focus did not stop where it stood: $left s left"
screenshot locked

# Over a minute locked; nothing is told while the screen is locked.
sleep 62
[[ -z $(notifications) ]] || fail "told while locked: $(notifications)"
lock_screen false
for _ in $(seq 50); do [[ -n $(notifications) ]] && break; sleep 0.1; done
sleep 0.5
[[ $(notifications) == "集中精力已暂停|屏幕曾被锁定，准备好后请继续。" ]] ||
    fail "notifications after the unlock: $(notifications)"
json=$("$zelmoctl" status --json)
[[ $json == *'"paused":true'* && $json == *'"reason":"lock"'* && $json == *"\"remaining_seconds\":$left"* ]] ||
    fail "status after the unlock: $json"
[[ $("$zelmoctl" status) == "集中精力，因屏幕锁定已暂停，剩余 0:$left，下一阶段：短暂休息" ]] ||
    fail "status line: $("$zelmoctl" status)"

# Resumed, a short lock changes nothing: the focus runs on through it.
"$zelmoctl" resume || fail "resume failed"
resumed=$(date +%s)
sleep 2
lock_screen true
sleep 3
lock_screen false
sleep 0.5
json=$("$zelmoctl" status --json)
[[ $json == *'"paused":false'* && $json == *'"reason":null'* ]] || fail "a short lock changed the focus: $json"
now_left=$(status_field remaining_seconds)
expected=$((left - ($(date +%s) - resumed)))
((now_left >= expected - 2 && now_left <= expected + 1)) ||
    fail "after a short lock $now_left s left, expected about $expected"

wait_for_status phase $((now_left + 10)) idle || fail "the focus did not end: $("$zelmoctl" status --json)"
rows=$(history_rows)
[[ $(wc -l <<<"$rows") == 1 && $rows =~ ^[0-9-]{10},1,,, ]] || fail "history: $rows"
took=$(($(date +%s) - started))
((took >= 118)) || fail "the focus ended $took s after its start: the lock counted as focus"
[[ $(notifications | grep -c '集中精力已暂停') == 1 ]] || fail "notifications: $(notifications)"
echo "PASS: $source_kind lock pauses the focus with reason lock and one notification; a short lock changes nothing"
