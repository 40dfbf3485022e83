# SPDX-License-Identifier: MIT
# Helpers of the time-away scripts (lock.sh, restart.sh); sourced after lib.sh,
# on the script's own session bus.

# Field $1 of `zelmoctl status --json`, as Python prints it (None for null).
status_field() {
    "$zelmoctl" status --json | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)[sys.argv[1]])' "$1"
}

# Starts the recording notification server double; its calls go to $notify_log.
notify_log="$out/notifications.jsonl"
start_notification_double() {
    : >"$notify_log"
    local ready="$ZELMO_E2E_HOME/notify.ready"
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/notification_server.py" "$ready" "$notify_log" \
        actions body persistence &
    background+=($!)
    for _ in $(seq 100); do [[ -s $ready ]] && return 0; sleep 0.1; done
    fail "the notification server double did not start"
}

# The summary and body of every Notify call so far, one "summary|body" a line.
notifications() {
    /usr/bin/python3 - "$notify_log" <<'PY'
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    if line.strip():
        call = json.loads(line)
        if call["call"] == "Notify":
            print(call["summary"] + "|" + call["body"])
PY
}

# Waits up to $2 s until `status_field $1` prints $3.
wait_for_status() {
    for _ in $(seq $(($2 * 10))); do
        [[ $(status_field "$1" 2>/dev/null) == "$3" ]] && return 0
        sleep 0.1
    done
    return 1
}

# The history rows (without the header), CR removed.
history_rows() {
    [[ -f "$data/history.csv" ]] || return 0
    tr -d '\r' <"$data/history.csv" | tail -n +2
}
