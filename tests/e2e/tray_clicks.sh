#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The icon appears in the tray; a left click starts a focus phase (the tomato
# turns red and shows the minutes), a second click pauses it (the badge appears).
set -euo pipefail
zelmo=$1
source "$(dirname "$0")/lib.sh"
mkdir -p "$out"

# The share of dark pixels in the icon's top-right quarter, where the pause badge sits.
badge_share() {
    convert "$1" -gravity northeast -crop 50%x50%+0+0 +repage -alpha off \
        -fx 'max(r, max(g, b)) < 0.43 ? 1 : 0' -format '%[fx:mean]' info:
}

start_zelmo "$zelmo" --icon
wait_for_colour "$icon" "$out/idle.png" '#FFA631' || fail "the idle icon is not orange"

click_window "$icon"
wait_for_colour "$icon" "$out/focus.png" '#D7263D' || fail "a left click did not start a focus phase"
screenshot screen_focus
greater "$(colour_share "$out/focus.png" '#FFFFFF')" 0.01 || fail "the focus icon shows no minutes"
before=$(badge_share "$out/focus.png")

# Past the double-click interval, or the two clicks are one double click, which acts once.
sleep 1
click_window "$icon"
paused=""
for _ in $(seq 50); do
    grab_window "$icon" "$out/paused.png"
    greater "$(badge_share "$out/paused.png")" "$before" && { paused=yes; break; }
    sleep 0.2
done
[[ -n $paused ]] || fail "a second click showed no pause badge"
kill -0 "$pid" || fail "zelmo ended"
echo "PASS: icon shown; click starts focus; second click pauses"
