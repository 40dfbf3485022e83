#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The menu's quit entry ends the process with status 0; the running phase leaves no row.
set -euo pipefail
zelmo=$1
source "$(dirname "$0")/lib.sh"

start_zelmo "$zelmo" --icon
click_window "$icon"   # a focus phase runs
sleep 1
open_tray_menu "$icon"
screenshot menu
xdotool key Up Return  # Up from no selection picks the last entry: quit
status=0
wait_for_exit "$pid" 10 || status=$?
[[ $status == 0 ]] || fail "exit status $status, expected 0"
[[ ! -e "$data/history.csv" ]] || fail "quitting recorded the running phase: $(cat "$data/history.csv")"
echo "PASS: quit from the menu -> status 0, no history row"
