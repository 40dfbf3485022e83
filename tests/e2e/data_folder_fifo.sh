#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A fifo that a sync peer (or anyone) puts at one of zelmo's file names is never
# waited on: zelmo starts, answers zelmoctl within 3 s, runs a phase and quits
# with status 0, the fifo counted as a file it cannot read. One name a round.
set -euo pipefail
zelmo=$1
zelmoctl=$2
source "$(dirname "$0")/lib.sh"
mkdir -p "$out"

state_home=${XDG_STATE_HOME:-$HOME/.local/state}/zelmo
names=(config.json settings.ini history.csv state.json "$state_home/state.json"
       history.d/fifo.csv history.sync-conflict-20250101-000000-ABCDEFG.csv)

for name in "${names[@]}"; do
    rm -rf "$data" "$state_home"
    [[ $name == /* ]] && fifo=$name || fifo=$data/$name
    mkdir -p "$(dirname "$fifo")"
    mkfifo "$fifo"
    : >"$ZELMO_E2E_HOME/stderr"
    started=$(date +%s%N)
    start_zelmo "$zelmo"
    answered=""
    while (($(date +%s%N) - started < 3000000000)); do
        "$zelmoctl" status >/dev/null 2>&1 && { answered=yes; break; }
        sleep 0.1
    done
    [[ -n $answered ]] || fail "$name as a fifo: no answer to status within 3 s: $(tray_state)"
    # The timer still runs, and the state it writes never waits on the fifo.
    "$zelmoctl" start focus || fail "$name as a fifo: start focus failed"
    "$zelmoctl" pause || fail "$name as a fifo: pause failed"
    [[ $("$zelmoctl" status --json) == *'"paused":true'* ]] || fail "$name as a fifo: the focus did not pause"
    "$zelmoctl" quit || fail "$name as a fifo: quit failed"
    status=0
    wait_for_exit "$pid" 5 || status=$?
    [[ $status == 0 ]] || fail "$name as a fifo: exit status $status: $(cat "$ZELMO_E2E_HOME/stderr")"
    echo "-- $name: $(cat "$ZELMO_E2E_HOME/stderr")"
done
echo "PASS: a fifo at each of zelmo's file names is never waited on"
