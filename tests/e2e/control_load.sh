#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The command socket under load and abuse: 200 status clients at once while a
# one-minute phase runs (all answered, the phase still ends on time); garbage,
# a 1 MB request and a half request leave zelmo answering; another user cannot
# connect.
set -euo pipefail
zelmo=$1
zelmoctl=$2
source "$(dirname "$0")/lib.sh"
mkdir -p "$out" "$data"
printf '{"focus_minutes": 1, "short_break_minutes": 2, "long_break_minutes": 3}' >"$data/config.json"
socket="$XDG_RUNTIME_DIR/zelmo.sock"

start_zelmo "$zelmo" --icon

"$zelmoctl" start focus || fail "start focus failed"
started=$(date +%s.%N)

# Sends raw bytes ($1, a Python expression) and prints the answer; with $2 = half,
# hangs up without finishing the line.
raw() {
    python3 - "$socket" "$1" "${2:-}" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
try:
    s.sendall(eval(sys.argv[2]))
except OSError:
    pass
if sys.argv[3] != "half":
    s.settimeout(5)
    try:
        print(s.recv(200).decode(errors="replace").strip())
    except OSError as e:
        print("no answer:", e)
s.close()
PY
}
[[ $(raw 'b"\x00\x01\xfe garbage\n"') == "error malformed request" ]] || fail "garbage was not refused"
[[ $(raw 'b"x" * (1 << 20)') == "error request too long" ]] || fail "a 1 MB request was not refused"
raw 'b"zelmo/1 sta"' half
[[ $("$zelmoctl" status --json) == *'"phase":"focus"'* ]] || fail "zelmo stopped answering after bad requests"

# 200 clients at once, all answered.
for i in $(seq 200); do
    ("$zelmoctl" status --json >"$out/client.$i" 2>&1; echo $? >>"$out/client.$i") &
done
wait_all=$(jobs -p | grep -v "^$pid\$" || true)
for job in $wait_all; do wait "$job" 2>/dev/null || true; done
answered=$(grep -l '"phase":"focus"' "$out"/client.* | wc -l)
[[ $answered == 200 ]] || fail "$answered of 200 clients were answered: $(grep -L '"phase":"focus"' "$out"/client.* | head -n1 | xargs cat)"
rm -f "$out"/client.*

# Another user can neither reach the socket nor use it once the folder is open.
# A build tree under a private home (/root) is out of that user's reach: then
# they run a copy of zelmoctl.
theirs=$zelmoctl
if ! runuser -u nobody -- test -x "$zelmoctl"; then
    copy_dir=$(mktemp -d)
    chmod 755 "$copy_dir"
    cp "$zelmoctl" "$copy_dir/"
    theirs=$copy_dir/$(basename "$zelmoctl")
fi
set +e
runuser -u nobody -- env XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" "$theirs" status >/dev/null 2>"$out/nobody.txt"
status=$?
chmod 711 "$XDG_RUNTIME_DIR"
setpriv --reuid=nobody --regid=nogroup --clear-groups env XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
    "$theirs" status >/dev/null 2>>"$out/nobody.txt"
status_open=$?
chmod 700 "$XDG_RUNTIME_DIR"
set -e
[[ $theirs == "$zelmoctl" ]] || rm -rf "$copy_dir"
[[ $status == 1 && $status_open == 1 ]] || fail "nobody got $status / $status_open: $(cat "$out/nobody.txt")"
# Another user's client does not even connect: the folder is not theirs.
[[ $(grep -c 'is not a private folder of this user' "$out/nobody.txt") == 2 ]] ||
    fail "nobody was told: $(cat "$out/nobody.txt")"

# The phase still ends on time: 60 steps after the start.
ended=""
for _ in $(seq 900); do
    if [[ $("$zelmoctl" status --json) == *'"phase":"idle"'* ]]; then
        ended=$(date +%s.%N)
        break
    fi
    sleep 0.1
done
[[ -n $ended ]] || fail "the phase did not end"
took=$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.1f", b - a }')
greater "$took" 59 && ! greater "$took" 63 || fail "the one-minute phase took $took s"
kill -0 "$pid" || fail "zelmo ended"
echo "PASS: 200 clients answered, bad requests refused, other users kept out; the phase took $took s"
