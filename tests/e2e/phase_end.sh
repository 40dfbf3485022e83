#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A one-minute focus phase runs to its end without a session bus: a tray
# balloon appears and, beside it, zelmo's own phase-end window, which takes no
# focus and stays when the balloon has gone; history.csv holds its header and
# one focus row of 1 planned minute, the icon is idle again, and the window's
# button starts the offered short break and takes the window away.
set -euo pipefail
zelmo=$1
source "$(dirname "$0")/lib.sh"
mkdir -p "$out" "$data"
printf '{"focus_minutes": 1, "short_break_minutes": 2, "long_break_minutes": 3}' >"$data/config.json"

start_zelmo "$zelmo" --icon
click_window "$icon"
wait_for_colour "$icon" "$out/focus.png" '#D7263D' || fail "the click did not start a focus phase"
windows_before=$(visible_windows "$pid")

# The phase ends 60 timer steps after the click; the balloon shows for a few seconds.
balloon=""
for _ in $(seq 800); do
    if [[ $(visible_windows "$pid") -gt $windows_before ]]; then
        balloon=yes
        break
    fi
    sleep 0.1
done
[[ -n $balloon ]] || fail "no tray balloon appeared at the end of the phase"
# Without a session bus there is no notification server, which is said once.
[[ $(cat "$ZELMO_E2E_HOME/stderr") == "no D-Bus session bus, notifications go to the tray" ]] ||
    fail "standard error: $(cat "$ZELMO_E2E_HOME/stderr")"
# zelmo's window, a utility window; the balloon, a tooltip, may bear the same title.
own_window() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$pid" --name '^第1/4次集中精力$' 2>/dev/null); do
        xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q UTILITY && { echo "$w"; return; }
    done
}
window=""
for _ in $(seq 50); do
    window=$(own_window)
    [[ -n $window ]] && break
    sleep 0.1
done
[[ -n $window ]] || fail "zelmo's own phase-end window did not appear beside the balloon"
sleep 0.3
screenshot screen_balloon
[[ $(visible_windows "$pid") -ge $((windows_before + 2)) ]] || fail "the balloon and the window are not both on screen"
[[ $(xdotool getwindowfocus 2>/dev/null || true) != "$window" ]] || fail "the phase-end window took the focus"

[[ -f "$data/history.csv" ]] || fail "no history.csv was written"
rows=$(tr -d '\r' <"$data/history.csv")
[[ $(head -n1 <<<"$rows") == "日期,集中精力,短暂休息,长休息,开始时间,结束时间" ]] || fail "wrong header: $rows"
[[ $(wc -l <<<"$rows") == 2 ]] || fail "expected one row: $rows"
[[ $(sed -n 2p <<<"$rows") =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2},1,,,[0-9-]{10}\ [0-9:]{8},[0-9-]{10}\ [0-9:]{8}$ ]] ||
    fail "unexpected row: $(sed -n 2p <<<"$rows")"
[[ $(grep -c $'\r$' "$data/history.csv") == 2 ]] || fail "rows do not end in CR LF"

wait_for_colour "$icon" "$out/idle_after.png" '#FFA631' || fail "the icon is not idle after the phase"

sleep 10 # the balloon's time is up; the window stays
[[ $(own_window) == "$window" ]] || fail "the phase-end window did not stay"
# Its button, at the bottom right, starts the offered break.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH - 30)) $((HEIGHT - 20)) click 1
wait_for_colour "$icon" "$out/short_break.png" '#2E8B57' || fail "the window's button did not start the short break"
for _ in $(seq 20); do [[ -z $(own_window) ]] && break; sleep 0.1; done
[[ -z $(own_window) ]] || fail "the phase-end window stayed after the break started"
echo "PASS: phase end -> balloon and zelmo's window, one history row, idle icon, its button starts the break"
