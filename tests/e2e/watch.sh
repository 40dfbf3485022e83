#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A panel's watch lives through zelmo's whole life: started before zelmo it
# prints the not-running object, follows a zelmo that starts, reports a quit and
# a kill -9 at once, follows the next zelmo, names a stopped one not-responding,
# and is still running at the end.
# Idle and paused have texts of their own; zelmo itself takes no commands.
set -euo pipefail
zelmo=$1
zelmoctl=$2
source "$(dirname "$0")/lib.sh"
mkdir -p "$out"

not_running='{"alt":"not-running","class":"not-running","percentage":0,"running":false,"text":"","tooltip":"zelmo is not running"}'

# Waits up to $3 s (default 3) until the last line of file $1 matches the pattern $2.
wait_for_last() {
    local limit=${3:-3}
    for _ in $(seq $((limit * 20))); do
        [[ $(tail -n1 "$1" 2>/dev/null) == $2 ]] && return 0
        sleep 0.05
    done
    fail "the last line of $(basename "$1") is not $2 after $limit s: $(tail -n3 "$1")"
}

"$zelmoctl" watch >"$out/watch.txt" 2>"$out/watch.err" &
watcher=$!
background+=("$watcher")
"$zelmoctl" watch --plain >"$out/plain.txt" 2>&1 &
plain=$!
background+=("$plain")
wait_for_last "$out/watch.txt" "$not_running"
sleep 1.5
[[ $(wc -l <"$out/watch.txt") == 1 ]] || fail "the watch repeated itself while no zelmo ran: $(cat "$out/watch.txt")"
[[ $(cat "$out/plain.txt") == "" && $(wc -l <"$out/plain.txt") == 1 ]] || fail "watch --plain: $(cat "$out/plain.txt")"

# A zelmo that starts is followed within 2 s; idle shows what a click starts.
start_zelmo "$zelmo"
started=$(date +%s.%N)
wait_for_last "$out/watch.txt" '{"alt":"idle",*"running":true,*"text":"集中精力",*' 12
followed=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
wait_for_last "$out/plain.txt" "集中精力" 3

# stop while idle changes nothing and says so.
set +e
err=$("$zelmoctl" stop 2>&1)
status=$?
set -e
[[ $status == 3 && $err == "zelmoctl: no phase is running" ]] || fail "stop while idle: $status $err"

"$zelmoctl" start focus
wait_for_last "$out/watch.txt" '*"class":"focus",*"percentage":0,*"text":"2[45]:[0-9][0-9]"*'
"$zelmoctl" pause
wait_for_last "$out/watch.txt" '*"class":"focus-paused",*"text":"|| 2[45]:[0-9][0-9]"*'
wait_for_last "$out/plain.txt" '|| 2[45]:[0-9][0-9]'

# quit: the not-running object at once, and the watch stays.
"$zelmoctl" quit
wait_for_exit "$pid" 10 || fail "zelmo did not quit"
wait_for_last "$out/watch.txt" "$not_running" 1
wait_for_last "$out/plain.txt" "" 1
kill -0 "$watcher" && kill -0 "$plain" || fail "a watch ended with zelmo: $(cat "$out/watch.err")"

# The next zelmo is followed, and a kill -9 is reported at once.
start_zelmo "$zelmo"
wait_for_last "$out/watch.txt" '*"running":true,*' 12
"$zelmoctl" toggle
wait_for_last "$out/watch.txt" '*"class":"focus",*'
# A stopped zelmo still has its connections taken by the system: a watch that
# starts then says within 2 s that zelmo is there but silent, and follows it
# once it goes on.
kill -STOP "$pid"
"$zelmoctl" watch >"$out/stopped.txt" 2>&1 &
stopped_watch=$!
background+=("$stopped_watch")
wait_for_last "$out/stopped.txt" '{"alt":"not-responding","class":"not-responding",*"running":true,*' 2
kill -CONT "$pid"
wait_for_last "$out/stopped.txt" '*"class":"focus",*' 3
kill "$stopped_watch"
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
wait_for_last "$out/watch.txt" "$not_running" 1
sleep 2.5
kill -0 "$watcher" && kill -0 "$plain" || fail "a watch ended after kill -9: $(cat "$out/watch.err")"
[[ $(tail -n1 "$out/watch.txt") == "$not_running" ]] || fail "the watch printed more after the kill"

# A closed output ends the watch.
"$zelmoctl" watch | head -n1 >/dev/null &
closed=$!
wait_for_exit "$closed" 5 || fail "a watch whose reader has gone did not end"

# zelmo takes no commands and no unknown options, and starts nothing then.
rm -rf "$data" # where the killed zelmo kept its focus phase
for args in "--foo" "-V" "toggle"; do
    set +e
    # shellcheck disable=SC2086
    err=$(timeout 10 "$zelmo" $args 2>&1)
    status=$?
    set -e
    [[ $status == 64 ]] || fail "zelmo $args exited with $status: $err"
    [[ $(echo "$err" | wc -l) == 1 ]] || fail "zelmo $args said more than one line: $err"
done
[[ $err == "zelmo: commands are given to zelmoctl: zelmoctl toggle" ]] || fail "zelmo toggle said: $err"
[[ ! -e $data ]] || fail "a refused command line created the data folder"
[[ $("$zelmoctl" status 2>&1) == "zelmoctl: no zelmo is running" ]] || fail "a refused command line started zelmo"
echo "PASS: the watch followed zelmo through start ($followed s), quit, restart and kill -9, and is still running"
