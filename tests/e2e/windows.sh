#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# zelmo for Windows under Wine, on a private X display with trayer as the tray
# (run inside xsession.sh --tray):
#   windows.sh FOLDER     FOLDER holds zelmo.exe, zelmoctl.exe and their DLLs
# The tomato docks in the tray; zelmoctl.exe's status, toggle and watch work
# through the pipe; a one-minute focus ends, takes the fallback (Wine has no
# toast service) and writes its row under %APPDATA%; a second zelmo.exe says
# zelmo is already running; quitting releases the pipe; the AppUserModelID is
# set before the tray icon, and the warnings reach zelmo.log under
# %LOCALAPPDATA%; an ended.cmd hook beside it gets the phase end's variables. Then with DataDir on a drive that is not there, zelmo still
# docks, answers (in Chinese, as UTF-8 through the pipe) and quits; and a data
# folder past 260 characters takes Settings' Save. WINEPREFIX names the prefix.
set -euo pipefail
folder=$1
source "$(dirname "$0")/lib.sh"
: "${WINEPREFIX:?WINEPREFIX is not set}"
export WINEDEBUG=-all
# Wine takes C as English for the Windows display language: the texts below are known.
export LC_ALL=C.UTF-8
wine=${ZELMO_WINE:-/usr/lib/wine/wine64}
mkdir -p "$out"

# The prefix's own %APPDATA% (Wine sets it from the profile, whatever the
# environment says), emptied of zelmo's folder first.
appdata="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming"
data="$appdata/zelmo-tray-timer"
rm -rf "$data"
mkdir -p "$data"
printf '{"focus_minutes": 1, "short_break_minutes": 2, "long_break_minutes": 3}' >"$data/config.json"
# The machine's own folder, %LOCALAPPDATA%\zelmo: the phase under way
# (state.json) and zelmo.exe's warnings (zelmo.log), emptied first too.
machine="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/zelmo"
rm -rf "$machine"
log="$machine/zelmo.log"
# A hook at the phase's end, beside zelmo.log: a .cmd file, run by cmd.exe,
# writes the variables it was given.
hooks="$machine/hooks"
hook_env="$WINEPREFIX/drive_c/zelmo-hook-env.txt"
rm -rf "$hooks" "$hook_env"
mkdir -p "$hooks"
printf '@set ZELMO_>C:\\zelmo-hook-env.txt\r\n' >"$hooks/ended.cmd"

# Windows programs end their lines in CR LF.
ctl() { "$wine" "$folder/zelmoctl.exe" "$@" 2>>"$out/zelmoctl.stderr" | tr -d '\r'; }
# Lines that Qt prints under Wine alone, for what Wine does not implement, and Wine's own traces.
without_wine_noise() {
    grep -v -e '^SetProcessDpiAwarenessContext' -e '^QPixmap::fromWinHICON' -e '^[0-9a-f]\{4\}:\(fixme\|trace\):' || true
}

# Wine keeps no AppUserModelID (its calls are stubs), but says when one is
# set; its tray calls are traced beside, so the order shows.
WINEDEBUG=-all,fixme+shcore,trace+systray "$wine" "$folder/zelmo.exe" >"$out/stdout" 2>"$out/stderr" &
pid=$!
background+=("$pid")

# The tomato: Wine's tray window, embedded in trayer's panel.
icon=$(wait_for_wine_tray_icon) || fail "the tomato did not dock in the tray$(tray_state)"
screenshot tray_idle
# Its picture is zelmo's own drawing, in the phase's colour.
wait_for_colour "$icon" "$out/icon_idle.png" '#FFA631' || fail "the docked icon is not the orange idle tomato"

[[ $(ctl status) == "Idle, next: Focus" ]] || fail "status: $(ctl status)"
set_line=$(grep -n -m1 'SetCurrentProcessExplicitAppUserModelID L"ZelmoApp"' "$out/stderr" | cut -d: -f1)
tray_line=$(grep -n -m1 ':trace:systray:' "$out/stderr" | cut -d: -f1)
[[ -n $set_line ]] || fail "zelmo.exe set no AppUserModelID: $(head -n5 "$out/stderr")"
[[ -n $tray_line && $set_line -lt $tray_line ]] ||
    fail "the AppUserModelID came after the tray icon (lines $set_line and ${tray_line:-none} of standard error)"

# Straight into the file: a filter between would hold the lines back.
"$wine" "$folder/zelmoctl.exe" watch >"$out/watch.txt" 2>>"$out/zelmoctl.stderr" &
watch_pid=$!
background+=("$watch_pid")
# A Wine process may take seconds to start on a loaded machine.
for _ in $(seq 300); do grep -q '"phase":"idle"' "$out/watch.txt" && break; sleep 0.1; done
grep -q '"phase":"idle"' "$out/watch.txt" || fail "watch did not print the idle state: $(cat "$out/watch.txt")"

ctl toggle
[[ $(ctl status) =~ ^Focus,\ (1:00|0:5[0-9])\ left,\ next:\ Short\ break$ ]] || fail "status after toggle: $(ctl status)"
for _ in $(seq 100); do grep -q '"phase":"focus"' "$out/watch.txt" && break; sleep 0.1; done
grep -q '"phase":"focus"' "$out/watch.txt" || fail "watch did not follow the start: $(cat "$out/watch.txt")"
wait_for_colour "$icon" "$out/icon_focus.png" '#D7263D' || fail "the docked icon did not turn red for the focus"

# A second start while this one runs.
second=$("$wine" "$folder/zelmo.exe" 2>&1 | tr -d '\r' | without_wine_noise)
[[ $second == "zelmo is already running" ]] || fail "a second zelmo.exe said: $second"

# The phase ends 60 timer steps after the toggle. A new history.csv gets its
# header first and the row in a second write: the row is waited for.
for _ in $(seq 900); do
    [[ -f $data/history.csv && $(grep -c . "$data/history.csv") -ge 2 ]] && break
    sleep 0.1
done
[[ -f $data/history.csv ]] || fail "no history.csv under %APPDATA% after the phase"
rows=$(tr -d '\r' <"$data/history.csv")
[[ $(wc -l <<<"$rows") == 2 ]] || fail "expected one row: $rows"
[[ $(sed -n 2p <<<"$rows") =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2},1,,,[0-9-]{10}\ [0-9:]{8},[0-9-]{10}\ [0-9:]{8}$ ]] ||
    fail "unexpected row: $(sed -n 2p <<<"$rows")"
[[ $(grep -c $'\r$' "$data/history.csv") == 2 ]] || fail "rows do not end in CR LF"
# No toast service under Wine: the warning, then the beep and the tray balloon.
sleep 0.5
[[ $(tr -d '\r' <"$out/stderr" | without_wine_noise) == "Windows toast notification failed, using fallback" ]] ||
    fail "standard error: $(cat "$out/stderr")"
screenshot balloon
xwininfo -root -tree >"$out/windows_after_phase.txt" 2>&1
[[ $(ctl status) == "Idle, next: Short break" ]] || fail "status after the phase: $(ctl status)"
for _ in $(seq 300); do [[ -s $hook_env ]] && break; sleep 0.1; done
env_lines=$(tr -d '\r' <"$hook_env" 2>/dev/null) || fail "the ended.cmd hook wrote nothing"
cp "$hook_env" "$out/hook_env.txt"
for want in ZELMO_EVENT=ended ZELMO_PHASE=focus ZELMO_NEXT=short_break ZELMO_PLANNED_MINUTES=1 \
    ZELMO_REMAINING_SECONDS=0 ZELMO_TODAY_FOCUS_COUNT=1 ZELMO_LANGUAGE=en; do
    grep -qx "$want" <<<"$env_lines" || fail "the hook's variables lack $want: $env_lines"
done
grep -qE '^ZELMO_ENDED_AT=[0-9-]{10}T[0-9:]{8}([+-][0-9:]{5}|Z)$' <<<"$env_lines" ||
    fail "the hook's ZELMO_ENDED_AT: $env_lines"
rm -rf "$hooks" "$hook_env"

ctl quit
wait_for_exit "$pid" 15 || fail "zelmo.exe did not end after quit"
# watch goes on, and says that zelmo no longer runs.
for _ in $(seq 100); do tail -n1 "$out/watch.txt" | grep -q '"running":false' && break; sleep 0.1; done
tail -n1 "$out/watch.txt" | grep -q '"running":false' || fail "watch did not see zelmo end: $(tail -n2 "$out/watch.txt")"
set +e
after=$(ctl status)
status=$?
set -e
[[ $status == 1 && $(tail -n1 "$out/zelmoctl.stderr" | tr -d '\r') == "zelmoctl: no zelmo is running" ]] ||
    fail "after quit zelmoctl said '$after' ($status): $(cat "$out/zelmoctl.stderr")"
# The warning also went to the log, in the log's own form.
tr -d '\r' <"$log" | grep -qE '^[0-9-]{10} [0-9:]{8} zelmo_app\.notifications: Windows toast notification failed, using fallback$' ||
    fail "zelmo.log lacks the toast's warning: $(cat "$log" 2>&1)"

# DataDir on a drive that Wine does not map: the folder check ends at Q:\ and
# runs beside the interface, which answers all along.
printf '[app]\r\nDataDir = Q:\\zelmo-data\r\n' >"$data/settings.ini"
# Chinese, as the Windows display language gives it: status carries non-ASCII text.
LC_ALL=zh_CN.UTF-8 "$wine" "$folder/zelmo.exe" >"$out/missing_drive.stdout" 2>"$out/missing_drive.stderr" &
pid=$!
background+=("$pid")
wait_for_wine_tray_icon >/dev/null || fail "with DataDir on Q: the tomato did not dock$(tray_state)"
screenshot missing_drive
status_text=$(ctl status)
# A pipe gets UTF-8, whatever the console's code page would be.
# The offer is the machine's own (state.json under %LOCALAPPDATA%), not the
# data folder's: the short break after the focus above is still on offer.
[[ $status_text == "空闲，下一阶段：短暂休息" ]] ||
    fail "with DataDir on Q: status said '$status_text' ($(printf %s "$status_text" | od -An -tx1 | head -n2))"
for _ in $(seq 100); do grep -q 'cannot be written' "$out/missing_drive.stderr" && break; sleep 0.1; done
grep -qF 'data directory Q:\zelmo-data cannot be written' "$out/missing_drive.stderr" ||
    fail "no warning of the missing drive: $(cat "$out/missing_drive.stderr")"
grep -qF 'zelmo_app.app: data directory Q:\zelmo-data cannot be written' "$log" ||
    fail "zelmo.log lacks the missing drive: $(cat "$log")"
ctl quit
wait_for_exit "$pid" 15 || fail "with DataDir on Q: zelmo.exe did not end after quit"
rm -f "$data/settings.ini"

# A data folder so deep that its files' paths pass Windows' 260 characters,
# named by settings.ini: Settings' Save writes config.json there, and no
# temporary file stays. (Wine has no such limit: this shows the path is taken
# whole; that the limit is passed shows on Windows alone.)
deep_rel=zelmo-deep
for _ in 1 2 3 4 5 6; do deep_rel+=/a-data-folder-deep-inside-a-synced-tree-of-folders; done
deep=$WINEPREFIX/drive_c/$deep_rel
rm -rf "$WINEPREFIX/drive_c/zelmo-deep"
deep_config=C:/$deep_rel/config.json
(( ${#deep_config} > 260 )) || fail "the deep folder is not deep enough"
printf '[app]\r\nDataDir = C:/%s\r\n' "$deep_rel" >"$data/settings.ini"
"$wine" "$folder/zelmo.exe" >"$out/deep_stdout" 2>"$out/deep_stderr" &
pid=$!
background+=("$pid")
for _ in $(seq 150); do [[ $(ctl status 2>/dev/null || true) == "Idle, next: Short break" ]] && break; sleep 0.2; done
[[ $(ctl status) == "Idle, next: Short break" ]] || fail "zelmo with the deep data folder did not start: $(cat "$out/deep_stderr")"
ctl settings >/dev/null
window=$(wait_for_window Settings 30) || fail "the Settings window did not open"
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.5
screenshot deep_data_settings
xdotool key Return
for _ in $(seq 100); do [[ -f $deep/config.json ]] && break; sleep 0.1; done
[[ -f $deep/config.json ]] || fail "Save wrote no config.json into the deep data folder: $(cat "$out/deep_stderr")"
grep -q '"focus_minutes"' "$deep/config.json" || fail "config.json in the deep folder: $(cat "$deep/config.json")"
[[ $(ls -A "$deep") == config.json ]] || fail "the deep data folder holds more: $(ls -A "$deep")"
ctl quit
wait_for_exit "$pid" 15 || fail "zelmo.exe with the deep data folder did not end after quit"
rm -rf "$WINEPREFIX/drive_c/zelmo-deep" "$data/settings.ini"
echo "PASS: Windows programs under Wine: docked tomato, pipe commands, phase end with fallback, one instance, quit," \
     "AppUserModelID before the tray, zelmo.log, a DataDir on a missing drive, a data folder past 260 characters"
