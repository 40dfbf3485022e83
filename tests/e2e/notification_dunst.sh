#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# An XEmbed tray (trayer) with a real notification daemon (dunst) on the same
# private session bus, as on i3 and the like: the end of a one-minute focus
# reaches dunst, stays there, and no Qt balloon appears beside the icon; a
# click on the icon starts the break and takes the notification away.
set -euo pipefail
zelmo=$1
here=$(cd "$(dirname "$0")" && pwd)

if [[ -z ${ZELMO_DUNST_BUS:-} ]]; then
    ZELMO_DUNST_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$here/lib.sh"
mkdir -p "$out" "$data"
printf '{"focus_minutes": 1, "short_break_minutes": 2, "long_break_minutes": 3}' >"$data/config.json"

start_dunst

start_zelmo "$zelmo" --icon
click_window "$icon"
wait_for_colour "$icon" "$out/focus.png" '#D7263D' || fail "the click did not start a focus phase"
windows_before=$(visible_windows "$pid")

shown=""
for _ in $(seq 900); do
    [[ $(visible_windows "$pid") -gt $windows_before ]] && fail "a Qt balloon appeared: $(tray_state)"
    if [[ $(dunstctl count displayed) -ge 1 ]]; then
        shown=yes
        break
    fi
    sleep 0.1
done
[[ -n $shown ]] || fail "no notification reached dunst: $(cat "$out/dunst.log") $(tray_state)"
# It stays: dunst would drop a notification with a timeout after 10 s at most.
sleep 12
screenshot screen_dunst
[[ $(dunstctl count displayed) == 1 ]] || fail "the notification did not stay on screen"
[[ $(visible_windows "$pid") -le $windows_before ]] || fail "a Qt balloon appeared: $(tray_state)"

click_window "$icon"
wait_for_colour "$icon" "$out/short_break.png" '#2E8B57' || fail "the click did not start the short break"
for _ in $(seq 50); do [[ $(dunstctl count displayed) == 0 ]] && break; sleep 0.1; done
[[ $(dunstctl count displayed) == 0 ]] || fail "the notification stayed after the break started"

# Withdrawn notifications join dunst's history.
history=$(dunstctl history)
/usr/bin/python3 - "$history" <<'EOF' || fail "dunst history: $history"
import json, sys
entries = json.loads(sys.argv[1])["data"][0]
found = [(e["summary"]["data"], e["body"]["data"], e["appname"]["data"]) for e in entries]
assert ("第1/4次集中精力", "下一阶段：短暂休息", "zelmo") in found, found
EOF
grep -q 'notifications go to the tray' "$ZELMO_E2E_HOME/stderr" && fail "a warning: $(cat "$ZELMO_E2E_HOME/stderr")"
echo "PASS: behind an XEmbed tray the phase end reached dunst and stayed until the break started"
