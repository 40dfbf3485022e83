#!/usr/bin/env bash
# The icon appears in the tray; a left click starts a focus phase (the tomato
# turns red and shows the minutes), a second click pauses it (the badge appears).
set -euo pipefail
zelmo=$1
source "$(dirname "$0")/lib.sh"
out=${ZELMO_E2E_ARTIFACTS:-$ZELMO_E2E_HOME/artifacts}
mkdir -p "$out"

"$zelmo" 2>"$ZELMO_E2E_HOME/stderr" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
icon=$(wait_for_tray_icon "$pid") || fail "the tray icon did not appear"
sleep 0.5
grab_window "$icon" "$out/idle.png"
greater "$(colour_share "$out/idle.png" '#FFA631')" 0.15 || fail "the idle icon is not orange"

click_window "$icon"
sleep 1
grab_window "$icon" "$out/focus.png"
screenshot screen_focus
greater "$(colour_share "$out/focus.png" '#D7263D')" 0.15 || fail "a left click did not start a focus phase"
greater "$(colour_share "$out/focus.png" '#FFFFFF')" 0.01 || fail "the focus icon shows no minutes"
badge_before=$(convert "$out/focus.png" -crop 50%x50%+0+0 -gravity northeast +repage -alpha off \
    -fuzz 12% -fill white -opaque '#50090F' -fill black +opaque white -colorspace gray -format '%[fx:mean]' info:)

click_window "$icon"
sleep 1
grab_window "$icon" "$out/paused.png"
badge_after=$(convert "$out/paused.png" -gravity northeast -crop 50%x50%+0+0 +repage -alpha off \
    -fuzz 12% -fill white -opaque '#50090F' -fill black +opaque white -colorspace gray -format '%[fx:mean]' info:)
greater "$badge_after" "$badge_before" || fail "a second click showed no pause badge ($badge_before -> $badge_after)"
kill -0 "$pid" || fail "zelmo ended"
echo "PASS: icon shown; click starts focus; second click pauses"
