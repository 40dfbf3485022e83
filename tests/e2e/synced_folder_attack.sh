#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a hostile or unlucky peer leaves in the synced data folder neither holds
# zelmo up nor reaches history.csv: a journal of 300 MB of junk is skipped
# unread (zelmo answers within 3 s of its start), and of a peer's journal only
# the row that is a phase comes in, its junk, year 9999, negative minutes and
# formula left where they are. Then two zelmos on one folder (two homes, one
# DataDir, as over a network share) finish their phases in the same second:
# each phase is one row in history.csv, never two.
set -euo pipefail
zelmo=$1
zelmoctl=$2
source "$(dirname "$0")/lib.sh"
mkdir -p "$out" "$data/history.d"
huge=$data/history.d/huge.csv
cleanup() {
    rm -f "$huge"
    end_background
}
trap cleanup EXIT

header='日期,集中精力,短暂休息,长休息,开始时间,结束时间'
mine='2026-01-01,25,,,2026-01-01 08:00:00,2026-01-01 08:25:00'
theirs='2026-01-01,,5,,2026-01-01 08:30:00,2026-01-01 08:35:00'
printf '%s\r\n%s\r\n' "$header" "$mine" >"$data/history.csv"
printf '%s\r\n' "$header" "$theirs" '9999-01-01,25,,,9999-01-01 09:00:00,9999-01-01 09:25:00' \
    '2026-01-01,-25,,,2026-01-01 10:00:00,2026-01-01 10:25:00' '=cmd|calc!A1,25,,,2026-01-01 11:00:00,2026-01-01 11:25:00' \
    'lorem ipsum' >"$data/history.d/peer.csv"
cp "$data/history.d/peer.csv" "$out/peer_before.csv"
{
    printf '%s\r\n' "$header"
    yes 'junk,junk,junk,junk,junk,junk' | head -c 300000000 || true
} >"$huge"
huge_size=$(stat -c %s "$huge")

started=$(date +%s%N)
start_zelmo "$zelmo"
answered=""
while (($(date +%s%N) - started < 3000000000)); do
    if timeout 2 "$zelmoctl" status >/dev/null 2>&1; then
        answered=yes
        break
    fi
    sleep 0.05
done
took=$((($(date +%s%N) - started) / 1000000))
[[ -n $answered ]] || fail "zelmo did not answer within 3 s of its start beside a 300 MB journal: $(tray_state)"
echo "zelmo answered $took ms after its start"

want=$(printf '%s\r\n' "$header" "$mine" "$theirs")
for _ in $(seq 50); do
    [[ $(cat "$data/history.csv") == "$want" ]] && break
    sleep 0.1
done
[[ $(cat "$data/history.csv") == "$want" ]] || fail "history.csv: $(cat "$data/history.csv")"
cmp -s "$data/history.d/peer.csv" "$out/peer_before.csv" || fail "the peer's journal changed: $(cat "$data/history.d/peer.csv")"
[[ $(stat -c %s "$huge") == "$huge_size" ]] || fail "the large journal changed"
grep -qF "skipping the history file $huge: it is larger than 64 MiB" "$ZELMO_E2E_HOME/stderr" ||
    fail "no warning of the large journal: $(cat "$ZELMO_E2E_HOME/stderr")"
grep -qF "leaving out 4 rows of the history journals and conflict copies in $data that are not history rows" \
    "$ZELMO_E2E_HOME/stderr" || fail "no warning of the rows left out: $(cat "$ZELMO_E2E_HOME/stderr")"
"$zelmoctl" quit || fail "zelmoctl quit failed"
wait_for_exit "$pid" 10 || fail "zelmo did not quit"
rm -f "$huge"

# Two zelmos on one folder: a one-minute focus and a one-minute short break
# started in the same second, so both end in the same second.
shared=$ZELMO_E2E_HOME/shared
mkdir -p "$shared"
printf '{"focus_minutes": 1, "short_break_minutes": 1, "long_break_minutes": 1}' >"$shared/config.json"
as_machine() {
    local m=$1
    shift
    env HOME="$ZELMO_E2E_HOME/$m" XDG_DATA_HOME="$ZELMO_E2E_HOME/$m/.local/share" \
        XDG_RUNTIME_DIR="$ZELMO_E2E_HOME/$m/run" ZELMO_MACHINE_ID="$m" "$@"
}
declare -A zelmo_pid
for m in a b; do
    mkdir -p "$ZELMO_E2E_HOME/$m/.local/share/zelmo-tray-timer"
    mkdir -m 700 "$ZELMO_E2E_HOME/$m/run"
    printf '[app]\nDataDir = %s\n' "$shared" >"$ZELMO_E2E_HOME/$m/.local/share/zelmo-tray-timer/settings.ini"
    as_machine "$m" "$zelmo" 2>"$out/stderr_$m" &
    zelmo_pid[$m]=$!
    background+=("${zelmo_pid[$m]}")
done
for m in a b; do
    for _ in $(seq 100); do as_machine "$m" "$zelmoctl" status >/dev/null 2>&1 && break; sleep 0.1; done
    as_machine "$m" "$zelmoctl" status >/dev/null || fail "zelmo $m does not answer: $(cat "$out/stderr_$m")"
done
as_machine a "$zelmoctl" start focus &
start_a=$!
as_machine b "$zelmoctl" start short-break &
start_b=$!
wait "$start_a" && wait "$start_b" || fail "starting the phases failed"
idle=""
for _ in $(seq 450); do
    if [[ $(as_machine a "$zelmoctl" status --json) == *'"phase":"idle"'* &&
        $(as_machine b "$zelmoctl" status --json) == *'"phase":"idle"'* ]]; then
        idle=yes
        break
    fi
    sleep 0.2
done
[[ -n $idle ]] || fail "the phases did not end"
# Each row is in history.csv once both merges are done; a second after the
# folder last changed at the latest.
one_each() {
    rows=$(tail -n +2 "$shared/history.csv" | tr -d '\r')
    [[ $(wc -l <<<"$rows") == 2 && $(grep -c ',1,,,' <<<"$rows") == 1 && $(grep -c ',,1,,' <<<"$rows") == 1 ]]
}
for _ in $(seq 50); do one_each && break; sleep 0.1; done
sleep 2
cp "$shared/history.csv" "$out/shared_history.csv"
one_each || fail "history.csv of the shared folder: $rows"
for m in a b; do
    [[ $(tail -n +2 "$shared/history.d/$m.csv" | wc -l) == 1 ]] || fail "journal $m: $(cat "$shared/history.d/$m.csv")"
    as_machine "$m" "$zelmoctl" quit || fail "zelmoctl quit failed on $m"
    wait_for_exit "${zelmo_pid[$m]}" 10 || fail "zelmo $m did not quit"
    # Nothing went wrong with the history on the way: no append or merge that failed.
    unexpected=$(grep -i 'history' "$out/stderr_$m" || true)
    [[ -z $unexpected ]] || fail "zelmo $m said: $unexpected"
done
echo "PASS: a 300 MB journal skipped, a peer's junk rows left out, two zelmos on one folder one row per phase"
