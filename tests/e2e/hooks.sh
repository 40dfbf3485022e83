#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The hooks in ~/.config/zelmo/hooks through the real program, one case a run
# (ZELMO_HOOKS_CASE):
#   order   a hook per event appends its name and variables to a file: a
#           one-minute focus with pause, resume, extend and its end, a break
#           Stop drops, a restart after kill -9 (the restart's pause) and a
#           Quit (no stopped);
#   slow    a hook that sleeps 120 s: zelmo answers status throughout, the hook
#           is ended after 60 s with one warning, the events after it run in order;
#   unsafe  a hook that is not executable, one another user owns, then a
#           group-writable folder: none runs, one warning each, zelmo runs on.
set -euo pipefail
zelmo=$1
zelmoctl=$2
here=$(cd "$(dirname "$0")" && pwd)

if [[ -z ${ZELMO_HOOKS_BUS:-} ]]; then
    ZELMO_HOOKS_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$here/lib.sh"
source "$here/away_lib.sh"
mkdir -p "$out" "$data"
printf '{"focus_minutes": 1, "short_break_minutes": 1, "long_break_minutes": 1, "long_break_every_focus": 2}' \
    >"$data/config.json"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$ZELMO_E2E_HOME/no_system_bus"
hooks="$HOME/.config/zelmo/hooks"
log="$ZELMO_E2E_HOME/hooks.log"
mkdir -p "$hooks"
chmod 700 "$hooks"
: >"$log"

# Writes hook $1 with body $2, executable by its owner alone.
hook() {
    printf '#!/bin/sh\n%s\n' "$2" >"$hooks/$1"
    chmod 700 "$hooks/$1"
}
restart_zelmo() {
    start_zelmo "$zelmo"
    for _ in $(seq 100); do "$zelmoctl" status >/dev/null 2>&1 && return 0; sleep 0.1; done
    fail "zelmo did not answer after its start: $(cat "$ZELMO_E2E_HOME/stderr")"
}
# Waits up to $2 s until the log has $1 lines.
wait_for_lines() {
    for _ in $(seq $(($2 * 10))); do
        (($(wc -l <"$log") >= $1)) && return 0
        sleep 0.1
    done
    fail "the hooks wrote $(wc -l <"$log") lines, not $1: $(cat "$log")"
}
hook_warnings() {
    grep -c 'hook' "$ZELMO_E2E_HOME/stderr" || true
}

case ${ZELMO_HOOKS_CASE:-order} in
order)
    line='echo "$ZELMO_EVENT|$ZELMO_PHASE|$ZELMO_NEXT|$ZELMO_PLANNED_MINUTES|$ZELMO_REMAINING_SECONDS|$ZELMO_STARTED_AT|${ZELMO_ENDED_AT-none}|${ZELMO_REASON-none}|$ZELMO_TODAY_FOCUS_COUNT|$ZELMO_TODAY_FOCUS_MINUTES|$ZELMO_LANGUAGE|$#|$(pwd)|$(cat)"'
    for event in started paused resumed extended ended stopped; do hook "$event" "$line >> '$log'"; done
    restart_zelmo
    "$zelmoctl" start focus
    sleep 2
    "$zelmoctl" pause
    sleep 1
    "$zelmoctl" resume
    "$zelmoctl" extend 1
    wait_for_lines 4 10
    # The minute and the one added run out.
    wait_for_lines 5 150
    "$zelmoctl" start short-break
    sleep 1
    "$zelmoctl" stop
    wait_for_lines 7 10
    "$zelmoctl" start focus
    wait_for_lines 8 10
    sleep 1
    kill -9 "$pid"
    wait "$pid" 2>/dev/null || true
    restart_zelmo
    wait_for_lines 9 10
    "$zelmoctl" quit
    wait_for_exit "$pid" 10 || fail "zelmo did not quit"
    sleep 1
    cp "$log" "$out/hooks.log"
    at='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}([+-][0-9]{2}:[0-9]{2}|Z)'
    tail="\|zh\|0\|$(cd "$hooks" && pwd -P)\|"
    expected=(
        "^started\|focus\|short_break\|1\|60\|$at\|none\|none\|0\|0$tail\$"
        "^paused\|focus\|short_break\|1\|5[89]\|$at\|none\|user\|0\|0$tail\$"
        "^resumed\|focus\|short_break\|1\|5[789]\|$at\|none\|none\|0\|0$tail\$"
        "^extended\|focus\|short_break\|1\|11[6-9]\|$at\|none\|none\|0\|0$tail\$"
        "^ended\|focus\|short_break\|1\|0\|$at\|$at\|none\|1\|2$tail\$"
        "^started\|short_break\|focus\|1\|60\|$at\|none\|none\|1\|2$tail\$"
        "^stopped\|short_break\|short_break\|1\|5[89]\|$at\|$at\|none\|1\|2$tail\$"
        # The second focus of a cycle of two leads to the long break.
        "^started\|focus\|long_break\|1\|60\|$at\|none\|none\|1\|2$tail\$"
        "^paused\|focus\|long_break\|1\|[56][0-9]\|$at\|none\|restart\|1\|2$tail\$"
    )
    mapfile -t got <"$log"
    ((${#got[@]} == ${#expected[@]})) || fail "${#got[@]} hook runs, not ${#expected[@]}: $(cat "$log")"
    for i in "${!expected[@]}"; do
        [[ ${got[$i]} =~ ${expected[$i]} ]] || fail "hook run $((i + 1)): ${got[$i]}"
    done
    [[ $(hook_warnings) == 0 ]] || fail "warnings: $(cat "$ZELMO_E2E_HOME/stderr")"
    ;;
slow)
    hook started "echo begun >> '$log'; sleep 120; echo finished >> '$log'"
    hook paused "echo paused >> '$log'"
    hook resumed "echo resumed >> '$log'"
    restart_zelmo
    "$zelmoctl" start focus
    wait_for_lines 1 5
    began=$(date +%s)
    "$zelmoctl" pause
    "$zelmoctl" resume
    # zelmo answers at once throughout; the later hooks wait their turn.
    while (($(date +%s) - began < 55)); do
        timeout 2 "$zelmoctl" status >/dev/null || fail "no status answer $(($(date +%s) - began)) s into the hook"
        [[ $(cat "$log") == begun ]] || fail "a later hook ran early: $(cat "$log")"
        sleep 1
    done
    wait_for_lines 3 20
    ended=$(($(date +%s) - began))
    ((ended >= 58 && ended <= 68)) || fail "the slow hook was ended after $ended s"
    [[ $(cat "$log") == $'begun\npaused\nresumed' ]] || fail "after the slow hook: $(cat "$log")"
    [[ $(grep -c "^hook $hooks/started ran longer than 60 s and was ended\$" "$ZELMO_E2E_HOME/stderr") == 1 &&
        $(hook_warnings) == 1 ]] || fail "warnings: $(cat "$ZELMO_E2E_HOME/stderr")"
    ;;
unsafe)
    [[ $(id -u) == 0 ]] || { echo "SKIP: giving a file to another user needs root"; exit 0; }
    hook started "echo started >> '$log'"
    chmod 600 "$hooks/started"
    hook paused "echo paused >> '$log'"
    chown nobody "$hooks/paused"
    hook resumed "echo resumed >> '$log'"
    restart_zelmo
    "$zelmoctl" start focus
    for _ in 1 2; do
        "$zelmoctl" pause
        "$zelmoctl" resume
    done
    wait_for_lines 2 10
    [[ $(cat "$log") == $'resumed\nresumed' ]] || fail "hooks that ran: $(cat "$log")"
    grep -qx "hook $hooks/started is not run: it is not executable" "$ZELMO_E2E_HOME/stderr" &&
        grep -qx "hook $hooks/paused is not run: another user owns it" "$ZELMO_E2E_HOME/stderr" &&
        [[ $(hook_warnings) == 2 ]] || fail "warnings: $(cat "$ZELMO_E2E_HOME/stderr")"
    "$zelmoctl" quit
    wait_for_exit "$pid" 10 || fail "zelmo did not quit"

    # A folder its group can write to: nothing in it runs, however good.
    : >"$log"
    : >"$ZELMO_E2E_HOME/stderr"
    chown root "$hooks/paused"
    chmod 700 "$hooks/started"
    chmod 770 "$hooks"
    restart_zelmo
    "$zelmoctl" stop >/dev/null 2>&1 || true
    "$zelmoctl" start focus
    "$zelmoctl" pause
    "$zelmoctl" resume
    sleep 2
    [[ ! -s $log ]] || fail "hooks ran from a group-writable folder: $(cat "$log")"
    [[ $(grep -c "^hooks folder $hooks is not used: its group can write to it\$" "$ZELMO_E2E_HOME/stderr") == 1 &&
        $(hook_warnings) == 1 ]] || fail "warnings: $(cat "$ZELMO_E2E_HOME/stderr")"
    "$zelmoctl" status >/dev/null || fail "zelmo no longer answers"
    ;;
*)
    fail "unknown case ${ZELMO_HOOKS_CASE}"
    ;;
esac
echo "PASS: hooks ${ZELMO_HOOKS_CASE:-order}"
