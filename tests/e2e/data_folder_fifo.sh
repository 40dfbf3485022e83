#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A fifo that a sync peer (or anyone) puts at one of zelmo's file names is never
# waited on: zelmo starts, answers zelmoctl within 3 s, runs a phase and quits
# with status 0, the fifo counted as a file it cannot read. One name a round.
# And a link synced in at state.json while zelmo runs is replaced at the next
# pause, never written through.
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
# A link to a file of the user's, and one to a file that is not there yet.
rm -rf "$data" "$state_home"
mine=$ZELMO_E2E_HOME/.bashrc
printf 'export PATH=$HOME/bin:$PATH\n' >"$mine"
before=$(md5sum "$mine")
: >"$ZELMO_E2E_HOME/stderr"
start_zelmo "$zelmo" --icon
mkdir -p "$data" "$state_home"
ln -s "$mine" "$data/state.json"
ln -s "$ZELMO_E2E_HOME/.profile" "$state_home/state.json"
"$zelmoctl" start focus || fail "start focus failed"
"$zelmoctl" pause || fail "pause failed"
"$zelmoctl" quit || fail "quit failed"
wait_for_exit "$pid" 5 || fail "zelmo did not quit: $(cat "$ZELMO_E2E_HOME/stderr")"
[[ $(md5sum "$mine") == "$before" ]] || fail "the state was written through the link: $(cat "$mine")"
[[ ! -e $ZELMO_E2E_HOME/.profile ]] || fail "the state was written where a dangling link pointed"
saved=""
for state in "$data/state.json" "$state_home/state.json"; do
    [[ -f $state && ! -L $state ]] && grep -q '"paused": *true' "$state" && saved=$state
done
[[ -n $saved ]] || fail "no state.json of its own holds the paused focus: $(ls -l "$data" "$state_home")"
echo "PASS: a fifo at each of zelmo's file names is never waited on; a link at state.json is replaced"
