#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# At 200 % on the 1280x800 display (640x400 to Qt) the History window opens
# inside the screen, smaller than its usual minimum of 860x520.
set -euo pipefail
zelmo=$1
zelmoctl=$2
source "$(dirname "$0")/lib.sh"
mkdir -p "$out"

export QT_SCALE_FACTOR=2
start_zelmo "$zelmo" --icon
"$zelmoctl" history || fail "the history command failed"
history=$(wait_for_window "历史记录") || fail "the History window did not open"
sleep 0.5
screenshot history_at_200_percent
eval "$(xdotool getwindowgeometry --shell "$history")"
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
echo "History window: ${WIDTH}x${HEIGHT} at $X,$Y on ${screen_w}x${screen_h}"
(( X >= 0 && Y >= 0 && X + WIDTH <= screen_w && Y + HEIGHT <= screen_h )) ||
    fail "the History window (${WIDTH}x${HEIGHT} at $X,$Y) does not fit the ${screen_w}x${screen_h} screen"
# 860x520 at 200 % would be 1720x1040 device pixels.
(( WIDTH < 1720 && HEIGHT < 1040 )) || fail "the window kept its minimum of 860x520"
echo "PASS: the History window fits the screen at 200 %"
