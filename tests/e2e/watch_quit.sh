#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# 300 watchers, half of them stopped with SIGSTOP so that they never read, then
# quit: every live watcher prints the not-running object and zelmo ends within 2 s.
set -euo pipefail
zelmo=$1
zelmoctl=$2
source "$(dirname "$0")/lib.sh"
mkdir -p "$out/watchers"
watchers=300

start_zelmo "$zelmo" --icon
"$zelmoctl" start focus
pids=()
for i in $(seq "$watchers"); do
    "$zelmoctl" watch >"$out/watchers/$i" 2>&1 &
    pids+=($!)
    background+=($!)
done
for _ in $(seq 300); do
    [[ $(grep -l '"running":true' "$out"/watchers/* 2>/dev/null | wc -l) == "$watchers" ]] && break
    sleep 0.1
done
[[ $(grep -l '"running":true' "$out"/watchers/* | wc -l) == "$watchers" ]] || fail "not every watcher followed zelmo"
for ((i = 0; i < watchers; i += 2)); do kill -STOP "${pids[$i]}"; done
sleep 2 # the stopped ones miss a few seconds of the phase

started=$(date +%s.%N)
"$zelmoctl" quit || fail "quit failed"
wait_for_exit "$pid" 2 || fail "zelmo did not end within 2 s of quit"
took=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
missing=()
for _ in $(seq 20); do
    missing=()
    for ((i = 1; i < watchers; i += 2)); do
        tail -n1 "$out/watchers/$((i + 1))" | grep -q '"running":false' || missing+=($((i + 1)))
    done
    ((${#missing[@]} == 0)) && break
    sleep 0.1
done
((${#missing[@]} == 0)) || fail "${#missing[@]} live watchers were not told, such as $(tail -n1 "$out/watchers/${missing[0]}")"
for ((i = 0; i < watchers; i += 2)); do kill -CONT "${pids[$i]}"; done
for p in "${pids[@]}"; do kill -0 "$p" || fail "a watcher ended"; done
echo "PASS: ${watchers} watchers, half stopped: zelmo ended $took s after quit and every live one was told"
