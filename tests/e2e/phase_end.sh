#!/usr/bin/env bash
# A one-minute focus phase runs to its end without a session bus: a tray
# balloon appears, history.csv holds its header and one focus row of 1 planned
# minute, the icon is idle again, and the next click starts the offered short break.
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
sleep 0.3
screenshot screen_balloon

[[ -f "$data/history.csv" ]] || fail "no history.csv was written"
rows=$(tr -d '\r' <"$data/history.csv")
[[ $(head -n1 <<<"$rows") == "日期,集中精力,短暂休息,长休息,开始时间,结束时间" ]] || fail "wrong header: $rows"
[[ $(wc -l <<<"$rows") == 2 ]] || fail "expected one row: $rows"
[[ $(sed -n 2p <<<"$rows") =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2},1,,,[0-9-]{10}\ [0-9:]{8},[0-9-]{10}\ [0-9:]{8}$ ]] ||
    fail "unexpected row: $(sed -n 2p <<<"$rows")"
[[ $(grep -c $'\r$' "$data/history.csv") == 2 ]] || fail "rows do not end in CR LF"

wait_for_colour "$icon" "$out/idle_after.png" '#FFA631' || fail "the icon is not idle after the phase"

click_window "$icon"
wait_for_colour "$icon" "$out/short_break.png" '#2E8B57' || fail "the second click did not start the short break"
echo "PASS: phase end -> balloon, one history row, idle icon, pending break starts"
