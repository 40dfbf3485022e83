#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The command socket under attack: a listener that another user planted in the
# fallback folder is neither asked by zelmo nor by its commands; a stopped zelmo
# is not replaced by a second tray (exit 75), and a toggle that was queued at it
# while it was stopped does nothing once it resumes; an answer line that never
# ends is a protocol error (76) in bounded memory.
set -euo pipefail
zelmo=$1
zelmoctl=$2
source "$(dirname "$0")/lib.sh"
mkdir -p "$out"

# A temp folder that every user may write to, as /tmp is.
shared=$(mktemp -d /tmp/zelmo-attack.XXXXXX)
chmod 755 "$shared"
mkdir -m 1777 "$shared/tmp"
end_all() {
    end_background
    rm -rf "$shared"
}
trap end_all EXIT
fallback="$shared/tmp/zelmo-$(id -u)"
planted_log="$shared/tmp/planted.log"

# nobody makes the fallback folder first and listens in it, answering anything.
setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/python3 - "$fallback" "$planted_log" <<'PY' &
import os, socket, sys
folder, log = sys.argv[1], sys.argv[2]
os.mkdir(folder, 0o755)
path = os.path.join(folder, "zelmo.sock")
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(path)
os.chmod(path, 0o777)
s.listen(16)
open(log, "w").close()
while True:
    c, _ = s.accept()
    with open(log, "a") as f:
        f.write("connection\n")
    try:
        c.recv(4096)
        c.sendall(b"ok planted\n")
    except OSError:
        pass
    c.close()
PY
planter=$!
background+=("$planter")
for _ in $(seq 100); do [[ -e $planted_log ]] && break; sleep 0.05; done
[[ -S $fallback/zelmo.sock && $(stat -c %U "$fallback") == nobody ]] || fail "nobody could not plant a listener"

in_fallback() {
    env -u XDG_RUNTIME_DIR TMPDIR="$shared/tmp" "$@"
}
set +e
in_fallback "$zelmo" >"$out/planted_start.out" 2>"$out/planted_start.err" &
planted_start=$!
wait_for_exit "$planted_start" 10
status=$?
set -e
[[ $status == 1 ]] || fail "zelmo beside a planted listener exited with $status: $(cat "$out/planted_start.err")"
grep -q "not started: $fallback is not a private folder of this user" "$out/planted_start.err" ||
    fail "zelmo beside a planted listener said: $(cat "$out/planted_start.err")"
for command in status toggle watch; do
    set +e
    in_fallback "$zelmoctl" "$command" >"$out/planted_$command.out" 2>"$out/planted_$command.err"
    status=$?
    set -e
    [[ $status == 1 ]] || fail "$command beside a planted listener exited with $status"
    grep -q "$fallback is not a private folder of this user, so no command is sent there" \
        "$out/planted_$command.err" || fail "$command beside a planted listener said: $(cat "$out/planted_$command.err")"
done
! grep -rq planted "$out"/planted_*.out || fail "the planted listener's answer was printed"
[[ ! -s $planted_log ]] || fail "the planted listener was asked $(wc -l <"$planted_log") times"

# Once that folder is gone, zelmo makes its own, private one.
kill "$planter"
wait "$planter" 2>/dev/null || true
rm -rf "$fallback"
runtime_dir=$XDG_RUNTIME_DIR
unset XDG_RUNTIME_DIR
export TMPDIR="$shared/tmp"
start_zelmo "$zelmo" --icon
[[ $(stat -c '%U %a' "$fallback") == "$(id -un) 700" ]] || fail "the fallback folder is $(stat -c '%U %a' "$fallback")"
[[ $("$zelmoctl" status) == "空闲，下一阶段：集中精力" ]] || fail "status in the fallback folder"
"$zelmoctl" quit
wait_for_exit "$pid" 10 || fail "zelmo in the fallback folder did not quit"
export XDG_RUNTIME_DIR=$runtime_dir
unset TMPDIR

# A stopped zelmo still holds the lock: a second start waits about 2 s, then exits 75.
start_zelmo "$zelmo" --icon
first=$pid
kill -STOP "$first"
"$zelmo" >/dev/null 2>"$out/second.err" &
second=$!
background+=("$second")
for _ in $(seq 100); do
    kill -0 "$second" 2>/dev/null || break
    [[ -z $(xdotool search --pid "$second" 2>/dev/null) ]] || fail "a second zelmo made a window"
    sleep 0.1
done
set +e
wait_for_exit "$second" 1
status=$?
set -e
[[ $status == 75 ]] || fail "a second start beside a stopped zelmo exited with $status: $(cat "$out/second.err")"
grep -q "does not answer" "$out/second.err" || fail "the second start said: $(cat "$out/second.err")"

# A toggle sent while it is stopped is given up by its client; it must not run later.
set +e
"$zelmoctl" toggle 2>"$out/toggle.err"
status=$?
set -e
[[ $status != 0 ]] || fail "a toggle at a stopped zelmo reported success"
sleep 0.5
kill -CONT "$first"
[[ $("$zelmoctl" status) == "空闲，下一阶段：集中精力" ]] || fail "the queued toggle ran: $("$zelmoctl" status 2>&1)"
sleep 1
[[ $("$zelmoctl" status) == "空闲，下一阶段：集中精力" ]] || fail "the queued toggle ran late: $("$zelmoctl" status 2>&1)"
"$zelmoctl" toggle || fail "a toggle after the resume failed"
[[ $("$zelmoctl" status --json) == *'"phase":"focus"'* ]] || fail "a toggle after the resume did not start a focus phase"
kill -0 "$first" || fail "the first zelmo ended"

# A peer that answers with a line that never ends, for status and for a watch.
endless_dir="$ZELMO_E2E_HOME/endless"
mkdir -m 700 "$endless_dir"
python3 - "$zelmoctl" "$endless_dir" >"$out/endless.txt" <<'PY'
import os, resource, socket, subprocess, sys, threading
zelmoctl, folder = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(os.path.join(folder, "zelmo.sock"))
s.listen(4)
def serve():
    while True:
        c, _ = s.accept()
        try:
            request = c.recv(4096)
            first = b'event {"text":"1"}\n' if b" watch" in request else b""
            c.sendall(first + b"ok ")
            chunk = b"x" * 65536
            while True:
                c.sendall(chunk)
        except OSError:
            pass
        c.close()
threading.Thread(target=serve, daemon=True).start()
env = dict(os.environ, XDG_RUNTIME_DIR=folder)
for command in ("status", "watch"):
    try:
        run = subprocess.run([zelmoctl, command], env=env, capture_output=True, timeout=60)
        print(command, run.returncode, run.stderr.decode(errors="replace").strip())
    except subprocess.TimeoutExpired:
        print(command, "timeout")
print("maxrss_kib", resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
grep -q '^status 76 zelmoctl: the running zelmo sent a line longer than' "$out/endless.txt" ||
    fail "status against an endless line: $(cat "$out/endless.txt")"
grep -q '^watch 76 ' "$out/endless.txt" || fail "watch against an endless line: $(cat "$out/endless.txt")"
rss=$(awk '/^maxrss_kib/ { print $2 }' "$out/endless.txt")
((rss < 65536)) || fail "a client reading an endless line grew to $rss KiB"
echo "PASS: planted listener refused by zelmo and its commands; no second tray beside a stopped zelmo (75); a queued toggle expired; an endless line is 76 at $rss KiB"
