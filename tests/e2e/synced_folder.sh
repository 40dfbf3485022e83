#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Two machines, one synced folder. Two zelmos, each with its own home, display
# and machine id, use as their data folder (settings.ini DataDir) a folder that
# two real Syncthing instances on loopback keep equal. Phases that end at the
# same moment on both and one after the other are all kept: after the sync
# settles, both history.csv files hold exactly the finished phases, each once,
# no conflict copy of history.csv is left, and both History windows show the same.
set -euo pipefail
zelmo=$1
zelmoctl=$2
source "$(dirname "$0")/lib.sh"
mkdir -p "$out"
here=$(cd "$(dirname "$0")" && pwd)
command -v syncthing >/dev/null || fail "syncthing is not installed"

base=$ZELMO_E2E_HOME/machines
declare -A display id
display[a]=$DISPLAY
start_display --tray
display[b]=$new_display
id[a]=laptop
id[b]=desktop
# Four free loopback ports: the GUIs (and APIs) and the sync listeners.
read -r gui_a gui_b listen_a listen_b < <(python3 -c '
import socket
socks = [socket.socket() for _ in range(4)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in socks])')

# Sets `world` to what machine $1 sees: its home, display and id, as `env` arguments.
machine_world() {
    world=(HOME="$base/$1/home" XDG_DATA_HOME="$base/$1/home/.local/share" XDG_RUNTIME_DIR="$base/$1/run"
           DISPLAY="${display[$1]}" ZELMO_MACHINE_ID="${id[$1]}")
}
# Runs a command as machine $1.
as_machine() {
    local world
    machine_world "$1"
    shift
    env "${world[@]}" "$@"
}

for m in a b; do
    mkdir -p "$base/$m/home/.local/share/zelmo-tray-timer" "$base/$m/Sync/.stfolder"
    mkdir -m 700 "$base/$m/run"
    printf '[app]\nDataDir = %s\n' "$base/$m/Sync" >"$base/$m/home/.local/share/zelmo-tray-timer/settings.ini"
    syncthing generate --home="$base/$m/syncthing" --no-default-folder --skip-port-probing \
        >"$out/syncthing_generate_$m.log" 2>&1 || fail "syncthing generate: $(cat "$out/syncthing_generate_$m.log")"
done
device_a=$(syncthing serve --home="$base/a/syncthing" --device-id)
device_b=$(syncthing serve --home="$base/b/syncthing" --device-id)
python3 "$here/syncthing_config.py" "$base/a/syncthing" "$gui_a" "$listen_a" "$device_b" "$listen_b" "$base/a/Sync"
python3 "$here/syncthing_config.py" "$base/b/syncthing" "$gui_b" "$listen_b" "$device_a" "$listen_a" "$base/b/Sync"
for m in a b; do
    HOME="$base/$m/home" STNODEFAULTFOLDER=1 syncthing serve --home="$base/$m/syncthing" --no-browser \
        --no-restart --no-upgrade >"$out/syncthing_$m.log" 2>&1 &
    background+=($!)
done

# One-minute phases, saved on one machine: that it reaches the other shows the sync works.
printf '{"focus_minutes": 1, "short_break_minutes": 1, "long_break_minutes": 1}' >"$base/a/Sync/config.json"
for _ in $(seq 600); do [[ -f "$base/b/Sync/config.json" ]] && break; sleep 0.1; done
[[ -f "$base/b/Sync/config.json" ]] || fail "Syncthing did not sync: $(tail -n 20 "$out/syncthing_b.log")"

declare -A pid icon
for m in a b; do
    machine_world "$m"
    env "${world[@]}" "$zelmo" 2>"$out/stderr_$m" &
    pid[$m]=$!
    background+=("${pid[$m]}")
done
for m in a b; do
    icon[$m]=$(DISPLAY=${display[$m]} wait_for_tray_icon "${pid[$m]}") ||
        fail "no tray icon on machine $m: $(cat "$out/stderr_$m")"
done

# Waits up to a minute and a half until both zelmos are idle again.
wait_until_idle() {
    local m
    for _ in $(seq 450); do
        local idle=0
        for m in a b; do
            [[ $(as_machine "$m" "$zelmoctl" status --json) == *'"phase":"idle"'* ]] && idle=$((idle + 1))
        done
        [[ $idle == 2 ]] && return 0
        sleep 0.2
    done
    fail "the phases did not end: $(as_machine a "$zelmoctl" status) / $(as_machine b "$zelmoctl" status)"
}

# The same moment on both: a focus phase started together on each.
as_machine a "$zelmoctl" start focus &
start_a=$!
as_machine b "$zelmoctl" start focus &
start_b=$!
wait "$start_a" && wait "$start_b" || fail "zelmoctl start focus failed"
sleep 1
wait_until_idle
# One after the other: the short breaks, ten seconds apart.
as_machine a "$zelmoctl" start short-break || fail "zelmoctl start short-break failed on a"
sleep 10
as_machine b "$zelmoctl" start short-break || fail "zelmoctl start short-break failed on b"
sleep 1
wait_until_idle

# The phases as the machines' own journals hold them: one each per round.
journal_rows() { tail -q -n +2 "$base/a/Sync/history.d/"*.csv | LC_ALL=C sort; }
settled=""
for _ in $(seq 120); do
    if cmp -s "$base/a/Sync/history.csv" "$base/b/Sync/history.csv" &&
        [[ $(journal_rows | wc -l) == 4 ]] &&
        [[ $(tail -n +2 "$base/a/Sync/history.csv" | LC_ALL=C sort) == "$(journal_rows)" ]] &&
        ! ls "$base/a/Sync" "$base/b/Sync" | grep -q 'conflict' &&
        diff -r -x .stfolder -x '.syncthing.*' "$base/a/Sync" "$base/b/Sync" >/dev/null; then
        settled=yes
        break
    fi
    sleep 0.5
done
[[ -n $settled ]] || fail "the folders did not settle:"$'\n'"$(ls -la "$base/a/Sync" "$base/b/Sync")"$'\n'"$(cat "$base/a/Sync/history.csv")"$'\n'"$(cat "$base/b/Sync/history.csv")"
for m in a b; do
    [[ $(tail -n +2 "$base/a/Sync/history.d/${id[$m]}.csv" | wc -l) == 2 ]] ||
        fail "machine $m's journal: $(cat "$base/a/Sync/history.d/${id[$m]}.csv")"
done
rows=$(tail -n +2 "$base/a/Sync/history.csv" | tr -d '\r')
[[ $(grep -c ',1,,,' <<<"$rows") == 2 && $(grep -c ',,1,,' <<<"$rows") == 2 ]] || fail "history.csv: $rows"
cp "$base/a/Sync/history.csv" "$out/history.csv"

# History on both machines shows the same: the same window, pixel for pixel.
for m in a b; do
    as_machine "$m" "$zelmoctl" history || fail "zelmoctl history failed on $m"
    window=$(DISPLAY=${display[$m]} wait_for_window "历史记录") || fail "no History window on $m"
    sleep 1
    DISPLAY=${display[$m]} grab_window "$window" "$out/history_$m.png" || fail "no picture of History on $m"
done
# The tables below the filter row, where no text cursor blinks.
for m in a b; do convert "$out/history_$m.png" -crop +0+70 +repage "$out/records_$m.png"; done
difference=$(compare -metric AE "$out/records_a.png" "$out/records_b.png" null: 2>&1 || true)
[[ $difference == 0 ]] || fail "the History windows differ in $difference pixels"

for m in a b; do
    as_machine "$m" "$zelmoctl" quit || fail "zelmoctl quit failed on $m"
    wait_for_exit "${pid[$m]}" 10 || fail "zelmo on $m did not quit"
    # Nothing went wrong on the way: the one line about the missing session bus at most.
    unexpected=$(grep -v '^no D-Bus session bus, notifications go to the tray$' "$out/stderr_$m" || true)
    [[ -z $unexpected ]] || fail "machine $m said: $unexpected"
done
echo "PASS: two machines on one synced folder: every phase once on both, no conflict copy, the same History"
