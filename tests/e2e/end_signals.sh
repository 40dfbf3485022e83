#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SIGINT, SIGHUP and SIGTERM end zelmo as Quit does: status 0, a watcher told,
# no command socket or lock left, and the next zelmo starts at once.
set -euo pipefail
zelmo=$1
zelmoctl=$2
source "$(dirname "$0")/lib.sh"
mkdir -p "$out"

for signal in INT HUP TERM; do
    start_zelmo "$zelmo" --icon
    "$zelmoctl" start focus
    "$zelmoctl" watch >"$out/watch_$signal.txt" 2>&1 &
    background+=($!)
    for _ in $(seq 50); do grep -q '"running":true' "$out/watch_$signal.txt" && break; sleep 0.1; done
    kill "-$signal" "$pid"
    status=0
    wait_for_exit "$pid" 10 || status=$?
    [[ $status == 0 ]] || fail "SIG$signal: exit status $status, expected 0"
    for _ in $(seq 20); do tail -n1 "$out/watch_$signal.txt" | grep -q '"running":false' && break; sleep 0.1; done
    tail -n1 "$out/watch_$signal.txt" | grep -q '"running":false' || fail "SIG$signal: the watcher was not told"
    left=$(find "$XDG_RUNTIME_DIR" -name '*zelmo*' 2>/dev/null)
    [[ -z $left ]] || fail "SIG$signal: left behind: $left"
    [[ ! -e "$data/history.csv" ]] || fail "SIG$signal: the running phase was recorded"
done
echo "PASS: SIGINT, SIGHUP and SIGTERM each ended zelmo with status 0, watchers told, nothing left"
