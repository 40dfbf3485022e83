#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# zelmoctl drives the running zelmo: a second start only announces the first
# one; toggle, status, pause and resume act as the tray does; watch follows the
# countdown; a socket left by kill -9 is taken over by the next start.
set -euo pipefail
zelmo=$1
zelmoctl=$2
source "$(dirname "$0")/lib.sh"
mkdir -p "$out"

start_zelmo "$zelmo" --icon
wait_for_colour "$icon" "$out/idle.png" '#FFA631' || fail "the idle icon is not orange"

# A second start: exit 0 with one line, no second icon, a balloon from the first.
windows_before=$(visible_windows "$pid")
# The running zelmo's standard error may gain its one warning that messages go to the tray.
data_before=$(find "$ZELMO_E2E_HOME" -newer "$out/idle.png" ! -name stderr | sort)
set +e
second_err=$("$zelmo" 2>&1 >/dev/null)
status=$?
set -e
[[ $status == 0 ]] || fail "a second zelmo exited with $status: $second_err"
[[ $second_err == "zelmo 已在运行" ]] || fail "a second zelmo said: $second_err"
[[ $(find "$ZELMO_E2E_HOME" -newer "$out/idle.png" ! -name stderr | sort) == "$data_before" ]] ||
    fail "a second zelmo touched files"
balloon=""
for _ in $(seq 50); do
    [[ $(visible_windows "$pid") -gt $windows_before ]] && { balloon=yes; break; }
    sleep 0.1
done
[[ -n $balloon ]] || fail "the running zelmo showed no message"
screenshot already_running
kill -0 "$pid" || fail "the first zelmo ended"

# toggle is a left click: the icon turns red and status says focus.
"$zelmoctl" toggle || fail "toggle failed"
wait_for_colour "$icon" "$out/focus.png" '#D7263D' || fail "toggle did not start a focus phase"
json=$("$zelmoctl" status --json)
[[ $json == *'"phase":"focus"'* && $json == *'"paused":false'* && $json == *'"class":"focus"'* ]] ||
    fail "status --json: $json"
line=$("$zelmoctl" status)
[[ $line =~ ^集中精力，剩余\ (25:00|24:5[0-9])，下一阶段：短暂休息$ ]] || fail "status: $line"

# watch: a line a second while running, one more on pause.
"$zelmoctl" watch >"$out/watch.txt" 2>&1 &
watcher=$!
background+=("$watcher")
sleep 3.3
lines=$(wc -l <"$out/watch.txt")
((lines >= 3)) || fail "watch printed $lines lines in three seconds"
"$zelmoctl" pause || fail "pause failed"
[[ $("$zelmoctl" status --json) == *'"paused":true'* ]] || fail "pause did not pause"
sleep 0.5
tail -n1 "$out/watch.txt" | grep -q '"class":"focus-paused"' || fail "watch showed no pause: $(tail -n2 "$out/watch.txt")"
paused_lines=$(wc -l <"$out/watch.txt")
sleep 1.5
[[ $(wc -l <"$out/watch.txt") == "$paused_lines" ]] || fail "watch kept printing while paused"
"$zelmoctl" watch --plain >"$out/plain.txt" &
plain=$!
background+=("$plain")
"$zelmoctl" resume || fail "resume failed"
[[ $("$zelmoctl" status --json) == *'"paused":false'* ]] || fail "resume did not resume"
sleep 1.5
grep -qE '^[0-9]+:[0-9]{2}$' "$out/plain.txt" || fail "watch --plain: $(cat "$out/plain.txt")"

# Five more minutes, at once in the status and the tooltip; today's count is
# there too (nothing finished yet in this fresh home).
"$zelmoctl" extend || fail "extend failed"
json=$("$zelmoctl" status --json)
[[ $json == *'"total_seconds":1800'* && $json == *'剩余：30 分钟'* ]] || fail "extend: $json"
[[ $json == *'"today":{"focus_count":0,"focus_minutes":0}'* && $json == *'今天：0 个专注，0 分钟'* ]] ||
    fail "today: $json"
"$zelmoctl" extend 1 && [[ $("$zelmoctl" status --json) == *'"total_seconds":1860'* ]] || fail "extend 1"
set +e
err=$("$zelmoctl" extend 61 2>&1)
status=$?
set -e
[[ $status == 64 && $err == "zelmoctl: extend takes a number of minutes from 1 to 60, not 61 (see zelmoctl --help)" ]] ||
    fail "extend 61: $status $err"
"$zelmoctl" start short_break && [[ $("$zelmoctl" status --json) == *'"phase":"short_break"'* ]] ||
    fail "start short_break"
# A stopped focus leaves nothing offered, as the checks after a restart expect.
"$zelmoctl" start focus

# Not possible now: exit 3 with the reason, nothing changed.
"$zelmoctl" stop
set +e
err=$("$zelmoctl" extend 2>&1)
status=$?
set -e
[[ $status == 3 && $err == "zelmoctl: no phase is running" ]] || fail "extend while idle: $status $err"
set +e
err=$("$zelmoctl" pause 2>&1)
status=$?
set -e
[[ $status == 3 ]] || fail "pause while idle exited with $status"
[[ $err == "zelmoctl: no phase is running" ]] || fail "pause while idle said: $err"
set +e
"$zelmoctl" start nap 2>/dev/null
status=$?
set -e
[[ $status == 64 ]] || fail "an unknown phase exited with $status"

# Quitting leaves the watchers running, saying that no zelmo runs.
"$zelmoctl" quit || fail "quit failed"
wait_for_exit "$pid" 10 || fail "zelmo did not quit"
sleep 0.5
tail -n1 "$out/watch.txt" | grep -q '"running":false' || fail "watch showed no quit: $(tail -n1 "$out/watch.txt")"
kill -0 "$watcher" && kill -0 "$plain" || fail "a watch ended with zelmo"
kill "$watcher" "$plain"
set +e
"$zelmoctl" status 2>/dev/null
status=$?
set -e
[[ $status == 1 ]] || fail "status without zelmo exited with $status"

# kill -9 leaves the socket and the lock behind; the next start takes them over.
start_zelmo "$zelmo" --icon
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
[[ -S "$XDG_RUNTIME_DIR/zelmo.sock" ]] || fail "no socket left after kill -9"
start_zelmo "$zelmo" --icon
[[ $("$zelmoctl" status) == "空闲，下一阶段：集中精力" ]] || fail "status after a restart: $("$zelmoctl" status 2>&1)"
echo "PASS: one zelmo per user; commands, status and watch drive it; kill -9 is recovered"
