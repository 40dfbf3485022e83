#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The History window's chart tab draws the last days' focus and breaks from
# history.csv, and follows a language switch made in Settings.
set -euo pipefail
zelmo=$1
source "$(dirname "$0")/lib.sh"
mkdir -p "$out" "$data"

# A week of mornings: focus phases with their breaks, a day off in between.
{
    printf '日期,集中精力,短暂休息,长休息,开始时间,结束时间\r\n'
    for back in 7 6 5 3 2 1 0; do
        day=$(date -d "-$back days" +%F)
        for n in $(seq $(( (back % 4) + 1 ))); do
            printf '%s,25,,,%s 09:%02d:00,%s 09:%02d:00\r\n' "$day" "$day" "$n" "$day" "$((n + 25))"
            printf '%s,,5,,%s 10:%02d:00,%s 10:%02d:00\r\n' "$day" "$day" "$n" "$day" "$((n + 5))"
        done
        printf '%s,,,15,%s 11:00:00,%s 11:15:00\r\n' "$day" "$day" "$day"
    done
} >"$data/history.csv"

start_zelmo "$zelmo" --icon
open_tray_menu "$icon"
xdotool key Up Up Up Return   # open history
history=$(wait_for_window "历史记录") || fail "the History window did not open"
xdotool windowactivate --sync "$history" 2>/dev/null || true
xdotool windowfocus --sync "$history" 2>/dev/null || true
sleep 0.3
# The third tab, "图表", sits below the filter row, right of the two tables' tabs.
xdotool mousemove --window "$history" 179 53 click 1
xdotool mousemove 0 0
sleep 0.5
screenshot history_chart_zh
grab_window "$history" "$out/chart_zh_window.png"
greater "$(colour_share "$out/chart_zh_window.png" '#D7263D')" 0.01 ||
    fail "the chart tab shows no focus columns"
close_window "$history"

open_tray_menu "$icon"
xdotool key Up Up Return   # settings
window=$(wait_for_window "设置") || fail "the Settings window did not open"
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.3
xdotool key Tab Tab Tab Tab Down   # the language box: English
sleep 0.3
xdotool key Return
for _ in $(seq 50); do grep -q '"language": "en"' "$data/config.json" 2>/dev/null && break; sleep 0.1; done
grep -q '"language": "en"' "$data/config.json" || fail "config.json holds no English"

open_tray_menu "$icon"
xdotool key Up Up Up Return
history=$(wait_for_window "History") || fail "the History window did not switch to English"
sleep 0.5
screenshot history_chart_en
grab_window "$history" "$out/chart_en_window.png"
greater "$(colour_share "$out/chart_en_window.png" '#D7263D')" 0.01 ||
    fail "the chart tab is not shown again in English"
echo "PASS: the chart tab draws the history and follows the language"
