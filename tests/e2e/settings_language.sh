#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Settings window opened from the tray menu saves a new language, and the
# tray's menu and every window, the History window opened before included,
# switch to it at once.
set -euo pipefail
zelmo=$1
source "$(dirname "$0")/lib.sh"

start_zelmo "$zelmo" --icon
open_tray_menu "$icon"
screenshot menu_zh
xdotool key Up Up Up Return   # open history
history=$(wait_for_window "历史记录") || fail "the History window did not open"
sleep 0.5
screenshot history_zh
close_window "$history"

open_tray_menu "$icon"
xdotool key Up Up Return   # the entry above quit: settings
window=$(wait_for_window "设置") || fail "the Settings window did not open"
xdotool windowactivate --sync "$window" 2>/dev/null || true
sleep 0.5
screenshot settings_zh
# Focus starts in the first spin box; the language box is the fifth field.
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key Tab Tab Tab Tab Down
sleep 0.3
xdotool key Return
for _ in $(seq 50); do grep -q '"language": "en"' "$data/config.json" 2>/dev/null && break; sleep 0.1; done
grep -q '"language": "en"' "$data/config.json" || fail "config.json holds no English: $(cat "$data/config.json" 2>/dev/null)"

open_tray_menu "$icon"
screenshot menu_en
xdotool key Up Up Return
settings=$(wait_for_window "Settings") || fail "the Settings window did not come back in English"
sleep 0.3
screenshot settings_en
close_window "$settings"
open_tray_menu "$icon"
xdotool key Up Up Up Return
wait_for_window "History" >/dev/null || fail "the History window did not switch to English"
sleep 0.5
screenshot history_en
echo "PASS: a language saved in Settings applies at once"
