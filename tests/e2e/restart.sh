#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A phase survives a restart. With long breaks after every 2nd focus:
#   - kill -9 in a one-minute focus: the next start has it paused, reason
#     "restart", with the time it had at the last write, and says so once;
#   - Quit in the resumed focus keeps it too; it then runs to its end;
#   - kill -9 in the short break, then a start 10 minutes later (state.json's
#     times set back by 10 minutes): the break ends at the start with one
#     history row, idle, and the next focus leads to the long break;
#   - a broken state.json is kept as state.json.bad with one warning.
# Between phases state.json keeps only the cycle; with nothing to keep there is none.
# It lives in ~/.local/state/zelmo: one an older version left in the data folder is
# taken over at the first start, and one synced in there later is left alone.
set -euo pipefail
zelmo=$1
zelmoctl=$2
here=$(cd "$(dirname "$0")" && pwd)

if [[ -z ${ZELMO_RESTART_BUS:-} ]]; then
    ZELMO_RESTART_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$here/lib.sh"
source "$here/away_lib.sh"
mkdir -p "$out" "$data"
printf '{"focus_minutes": 1, "short_break_minutes": 1, "long_break_minutes": 1, "long_break_every_focus": 2}' \
    >"$data/config.json"
# The machine's own folder, not the data folder a DataDir may sync.
state="$HOME/.local/state/zelmo/state.json"
# No system bus: no lock source but the session's.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$ZELMO_E2E_HOME/no_system_bus"
start_notification_double

restart_zelmo() {
    start_zelmo "$zelmo"
    for _ in $(seq 100); do "$zelmoctl" status >/dev/null 2>&1 && return 0; sleep 0.1; done
    fail "zelmo did not answer after its start: $(cat "$ZELMO_E2E_HOME/stderr")"
}
kill_zelmo() {
    kill -9 "$pid"
    wait "$pid" 2>/dev/null || true
}

restart_zelmo
[[ ! -e $state ]] || fail "state.json while idle"
"$zelmoctl" start focus
[[ -s $state ]] || fail "no state.json for the running focus"
sleep 3
kill_zelmo
restart_zelmo
json=$("$zelmoctl" status --json)
[[ $json == *'"phase":"focus"'* && $json == *'"paused":true'* && $json == *'"reason":"restart"'* ]] ||
    fail "after kill -9 in a focus: $json"
# The state of the start, the last write before the kill: the whole minute.
[[ $(status_field remaining_seconds) == 60 ]] || fail "time left after the restart: $json"
[[ $(status_field tooltip) == *"已暂停"* ]] || fail "tooltip: $(status_field tooltip)"
[[ $("$zelmoctl" status) == "集中精力，因 zelmo 重新启动已暂停，剩余 1:00，下一阶段：短暂休息" ]] ||
    fail "status line: $("$zelmoctl" status)"
[[ $(notifications) == "集中精力已暂停|zelmo 重新启动了，准备好后请继续。" ]] ||
    fail "notifications: $(notifications)"

# Quit keeps it to the second.
"$zelmoctl" resume
sleep 3
left=$(status_field remaining_seconds)
"$zelmoctl" quit
wait_for_exit "$pid" 5 || fail "zelmo did not end at quit"
restart_zelmo
json=$("$zelmoctl" status --json)
[[ $json == *'"paused":true'* && $json == *'"reason":"restart"'* ]] || fail "after quit: $json"
after=$(status_field remaining_seconds)
((after <= left && after >= left - 1)) || fail "quit at $left s left, back with $after"
"$zelmoctl" resume
wait_for_status phase $((after + 10)) idle || fail "the restored focus did not end"
state_field() { /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$state" "$1"; }
[[ $(state_field phase) == idle && $(state_field focus_completed_in_cycle) == 1 &&
    $(state_field pending_phase) == short_break ]] || fail "state.json between phases: $(cat "$state")"
[[ $(history_rows | wc -l) == 1 ]] || fail "history after the focus: $(history_rows)"

# The break: killed, then started as if 10 minutes later.
"$zelmoctl" start short-break
sleep 2
kill_zelmo
/usr/bin/python3 - "$state" <<'PY'
import datetime, json, sys
path = sys.argv[1]
state = json.load(open(path))
for key in ("started_at", "saved_at"):
    at = datetime.datetime.fromisoformat(state[key].replace("Z", "+00:00"))
    state[key] = (at - datetime.timedelta(minutes=10)).isoformat(timespec="milliseconds")
json.dump(state, open(path, "w"))
PY
restart_zelmo
json=$("$zelmoctl" status --json)
[[ $json == *'"phase":"idle"'* && $json == *'"next":"focus"'* ]] || fail "after the break's restart: $json"
rows=$(history_rows)
# (Rows sort by their start, which lies before the focus's now.)
[[ $(wc -l <<<"$rows") == 2 && $(grep -cE '^[0-9-]{10},,1,,' <<<"$rows") == 1 ]] || fail "history: $rows"
[[ $(state_field phase) == idle ]] || fail "state.json after the break ended: $(cat "$state")"
# Once more: the break is not ended a second time.
kill_zelmo
restart_zelmo
[[ $(history_rows | wc -l) == 2 ]] || fail "a second row for the break: $(history_rows)"
# The first focus of the cycle still counts: the second leads to the long break.
"$zelmoctl" start focus
[[ $(status_field next) == long_break ]] || fail "the cycle count was lost: $("$zelmoctl" status --json)"
"$zelmoctl" quit
wait_for_exit "$pid" 5 || fail "zelmo did not end at quit"

# A broken state file: kept aside with one warning, and zelmo starts idle.
printf '{"phase": "focus", "started_at": ' >"$state"
: >"$ZELMO_E2E_HOME/stderr"
restart_zelmo
[[ $(status_field phase) == idle ]] || fail "after a broken state.json: $("$zelmoctl" status --json)"
[[ $(cat "$ZELMO_E2E_HOME/stderr") == "ignored the unusable state file, kept as $state.bad" ]] ||
    fail "standard error: $(cat "$ZELMO_E2E_HOME/stderr")"
[[ $(cat "$state.bad") == '{"phase": "focus", "started_at": ' && ! -e $state ]] || fail "the broken file was not kept"

# Another machine's running focus, synced into the data folder: not taken up, and left as it is.
"$zelmoctl" quit
wait_for_exit "$pid" 5 || fail "zelmo did not end at quit"
/usr/bin/python3 - "$data/state.json" <<'PY'
import datetime, json, sys
now = datetime.datetime.now(datetime.timezone.utc)
at = lambda seconds: (now - datetime.timedelta(seconds=seconds)).isoformat(timespec="milliseconds")
json.dump({"phase": "focus", "started_at": at(120), "total_seconds": 60, "elapsed_seconds": 30, "paused": False,
           "pause_reason": None, "focus_completed_in_cycle": 1, "pending_phase": None, "saved_at": at(60)},
          open(sys.argv[1], "w"))
PY
theirs=$(sha256sum <"$data/state.json")
restart_zelmo
[[ $(status_field phase) == idle ]] || fail "a synced-in state.json was taken up: $("$zelmoctl" status --json)"
[[ $(sha256sum <"$data/state.json") == "$theirs" ]] || fail "the synced-in state.json was changed"

# A break used up while away ends at the start with its row, but its state cannot be
# saved (a folder at the state's temporary name): later starts do not record it again.
"$zelmoctl" quit
wait_for_exit "$pid" 5 || fail "zelmo did not end at quit"
rows=$(history_rows | wc -l)
/usr/bin/python3 - "$state" <<'PY'
import datetime, json, sys
now = datetime.datetime.now(datetime.timezone.utc)
at = lambda seconds: (now - datetime.timedelta(seconds=seconds)).isoformat(timespec="milliseconds")
json.dump({"phase": "short_break", "started_at": at(600), "total_seconds": 60, "elapsed_seconds": 10,
           "paused": False, "pause_reason": None, "focus_completed_in_cycle": 1, "pending_phase": None,
           "saved_at": at(590)}, open(sys.argv[1], "w"))
PY
blocker="$(dirname "$state")/.zelmo-tmp-state.json"
mkdir "$blocker"
for _ in 1 2; do
    restart_zelmo
    [[ $(status_field phase) == idle && $(history_rows | wc -l) == $((rows + 1)) ]] ||
        fail "the break whose state was not saved: $("$zelmoctl" status --json), history: $(history_rows)"
    [[ $(state_field phase) == short_break ]] || fail "state.json was written after all: $(cat "$state")"
    kill_zelmo
done
rmdir "$blocker"
echo "PASS: kill -9 and quit keep a focus, a break used up while away ends once at start, a broken state.json is kept, another machine's is left alone, a phase whose state was not saved is recorded once"
