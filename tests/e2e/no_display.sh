#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Without any display: the Linux advice on standard error (in Chinese under
# the C locale), exit status 2 at once, and nothing read or created; help and
# version of both programs work.
set -euo pipefail
zelmo=$1
zelmoctl=$2
source "$(dirname "$0")/lib.sh"

status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$zelmo" 2>"$ZELMO_E2E_HOME/stderr" || status=$?
[[ $status == 2 ]] || fail "exit status $status, expected 2"
lines=$(wc -l <"$ZELMO_E2E_HOME/stderr")
[[ $lines == 9 ]] || fail "standard error had $lines lines:"$'\n'"$(cat "$ZELMO_E2E_HOME/stderr")"
head -n1 "$ZELMO_E2E_HOME/stderr" | grep -q '^没有可用的显示，zelmo 无法显示托盘图标。$' || fail "unexpected message"
grep -q 'Reinstalling' "$ZELMO_E2E_HOME/stderr" && fail "Qt's own advice was printed"
[[ ! -e "$XDG_DATA_HOME/zelmo-tray-timer" ]] || fail "a data directory was created"
for program in "$zelmo" "$zelmoctl"; do
    for option in --help --version; do
        status=0
        text=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 10 "$program" $option 2>&1) || status=$?
        [[ $status == 0 ]] || fail "$(basename "$program") $option without a display exited with $status: $text"
        [[ $text == *"$(basename "$program")"* ]] || fail "$(basename "$program") $option: $text"
    done
done
[[ ! -e "$XDG_DATA_HOME/zelmo-tray-timer" ]] || fail "help created a data directory"
echo "PASS: no display -> status 2, message, no data directory; --help and --version of both work"
