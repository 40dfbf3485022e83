#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Without a tray host: the message on standard error in the desktop's language
# with the advice for Linux, the critical box, exit status 2 once the box is
# dismissed, and no data directory.
set -euo pipefail
zelmo=$1
source "$(dirname "$0")/lib.sh"

# A German desktop that has never run zelmo.
export LANG=de_DE.UTF-8
unset LC_ALL LC_MESSAGES LANGUAGE
start_zelmo "$zelmo"
box=$(wait_for_window "zelmo: Symbol im Infobereich kann nicht angezeigt werden") \
    || fail "no German message box appeared"
screenshot no_tray_box
xdotool windowactivate --sync "$box" key --clearmodifiers Return 2>/dev/null || xdotool key Return
status=0
wait_for_exit "$pid" 20 || status=$?
[[ $status == 2 ]] || fail "exit status $status, expected 2"

actual=$(cat "$ZELMO_E2E_HOME/stderr")
lines=$(wc -l <"$ZELMO_E2E_HOME/stderr")
(( lines <= 10 )) || fail "standard error had $lines lines"
[[ $(head -n1 <<<"$actual") == "Der Infobereich (System-Tray) ist nicht verfügbar, zelmo kann sein Symbol nicht anzeigen." ]] \
    || fail "standard error was not German:"$'\n'"$actual"
grep -q 'StatusNotifierItem' <<<"$actual" || fail "no word of a StatusNotifierItem host:"$'\n'"$actual"
grep -Eq 'macOS|Kontrollzentrum|launchd|Aqua|Menüleiste' <<<"$actual" && fail "macOS advice on Linux:"$'\n'"$actual"
[[ ! -e "$XDG_DATA_HOME/zelmo-tray-timer" ]] || fail "a data directory was created"
echo "PASS: no tray -> status 2, German Linux advice, no data directory"
