#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program touches only its own files: a user's copies in the data folder,
# whatever their names, survive a start byte for byte, and only a leftover with
# zelmo's .zelmo-tmp- mark goes. Without a home it can use faithfully (none at
# all, or XDG_DATA_HOME and XDG_STATE_HOME that are not UTF-8) it writes nothing
# anywhere, says so on standard error and in a tray balloon, and keeps running.
set -euo pipefail
zelmo=$1
source "$(dirname "$0")/lib.sh"
mkdir -p "$out" "$data/history.csv.tmp001"

user_files=(history.csv.backup config.json.backup history.csv.2024q4 config.json.AbC123
            config.json.Xy9876 history.csv.old config.json.unreadable)
for name in "${user_files[@]}"; do printf 'mine: %s\n' "$name" >"$data/$name"; done
printf 'left by a kill' >"$data/.zelmo-tmp-history.csv.Ab12Cd"
snapshot() { (cd "$1" && find . -mindepth 1 -printf '%p %y %s\n' | LC_ALL=C sort && find . -type f -exec md5sum {} + | LC_ALL=C sort); }
before=$(snapshot "$data" | grep -v 'zelmo-tmp-')

start_zelmo "$zelmo" --icon
sleep 1
after=$(snapshot "$data")
[[ "$after" == "$before" ]] || fail "the data folder changed at start:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
kill "$pid"
wait "$pid" 2>/dev/null || true

# No usable home: run from a fresh working folder, so a relative write would show.
# $1 names the case, $2 is the folder the warning names, the rest are `env` arguments.
expect_nothing_written() {
    local name=$1 shown=$2
    shift 2
    local cwd="$ZELMO_E2E_HOME/cwd-$name"
    local home_before root_local=no
    home_before=$(cd "$ZELMO_E2E_HOME" && find . -path ./artifacts -prune -o -path ./stderr -prune -o -print | LC_ALL=C sort)
    mkdir -p "$cwd"
    [[ -e /.local ]] && root_local=yes
    : >"$ZELMO_E2E_HOME/stderr"
    (cd "$cwd" && exec env "$@" "$zelmo") 2>>"$ZELMO_E2E_HOME/stderr" &
    pid=$!
    background+=("$pid")
    icon=$(wait_for_tray_icon "$pid") || fail "$name: the tray icon did not appear: $(tray_state)"
    local balloon=""
    for _ in $(seq 100); do
        [[ $(visible_windows "$pid") -gt 1 ]] && { balloon=yes; break; }
        sleep 0.1
    done
    screenshot "no_home_$name"
    [[ -n $balloon ]] || fail "$name: no tray balloon about the data folder"
    grep -qF "data directory $shown cannot be written" "$ZELMO_E2E_HOME/stderr" ||
        fail "$name: standard error was: $(cat "$ZELMO_E2E_HOME/stderr")"
    # The timer still runs: a click starts a focus phase.
    sleep 0.5
    click_window "$icon"
    wait_for_colour "$icon" "$out/focus_$name.png" '#D7263D' || fail "$name: the click did not start a focus phase"
    kill -0 "$pid" 2>/dev/null || fail "$name: zelmo ended"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    [[ -z $(ls -A "$cwd") ]] || fail "$name: written in the working folder: $(ls -A "$cwd")"
    rmdir "$cwd"
    local home_after
    home_after=$(cd "$ZELMO_E2E_HOME" && find . -path ./artifacts -prune -o -path ./stderr -prune -o -print | LC_ALL=C sort)
    [[ "$home_after" == "$home_before" ]] ||
        fail "$name: written below the test home:"$'\n'"$(diff <(echo "$home_before") <(echo "$home_after"))"
    [[ $root_local == yes || ! -e /.local ]] || fail "$name: /.local was created"
}

expect_nothing_written unset '~/.local/share/zelmo-tray-timer' -u HOME -u XDG_DATA_HOME
bad=$'\xff'
expect_nothing_written not_utf8 "$ZELMO_E2E_HOME/x"$'\xef\xbf\xbd'"/zelmo-tray-timer" \
    "XDG_DATA_HOME=$ZELMO_E2E_HOME/x$bad" "XDG_STATE_HOME=$ZELMO_E2E_HOME/x$bad"
echo "PASS: user files survive a start; without a usable home nothing is written and it is told"
