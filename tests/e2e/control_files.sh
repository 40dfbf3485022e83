#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A burst of connections held open past zelmo's open-file limit (256 here, both
# soft and hard): those past its client limit are told busy, zelmo keeps
# listening all along, and once the holders close, commands work again.
set -euo pipefail
zelmo=$1
zelmoctl=$2
source "$(dirname "$0")/lib.sh"
mkdir -p "$out"
rm -f "$out/release" "$out/holders.txt"
socket="$XDG_RUNTIME_DIR/zelmo.sock"

limited="$ZELMO_E2E_HOME/zelmo-limited"
cat >"$limited" <<WRAP
#!/usr/bin/env bash
ulimit -n 256
exec "$zelmo" "\$@"
WRAP
chmod +x "$limited"
start_zelmo "$limited" --icon

# 400 watchers, one after the other: the first line each gets says whether it
# was taken on (event, and held open) or turned away (busy, and gone).
python3 - "$socket" 400 "$out/holders.txt" "$out/release" <<'PY' &
import os, resource, socket, sys, time
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard if hard != resource.RLIM_INFINITY else 65536, hard))
path, n, report, release = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
held, kinds = [], {}
for _ in range(n):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(10)
    try:
        s.connect(path)
        try:
            s.sendall(b"zelmo/1 watch\n")
        except BrokenPipeError:
            pass  # turned away before the request was in: the answer is there to read
        line = b""
        while not line.endswith(b"\n"):
            chunk = s.recv(1)
            if not chunk:
                break
            line += chunk
        kind = line.split(b" ", 1)[0].strip().decode() or "closed"
    except OSError as e:
        kind = "error:" + type(e).__name__
    kinds[kind] = kinds.get(kind, 0) + 1
    # One told busy goes away, as zelmoctl does; the others are held.
    if kind == "busy":
        s.close()
    else:
        held.append(s)
with open(report + ".part", "w") as f:
    for kind, count in sorted(kinds.items()):
        f.write(f"{kind} {count}\n")
os.rename(report + ".part", report)
deadline = time.time() + 60
while not os.path.exists(release) and time.time() < deadline:
    time.sleep(0.1)
for s in held:
    s.close()
PY
holders=$!
background+=("$holders")
for _ in $(seq 600); do
    [[ -e $out/holders.txt ]] && break
    sleep 0.1
done
[[ -e $out/holders.txt ]] || fail "the holders did not get their answers in a minute"
taken=$(awk '$1 == "event" { print $2 }' "$out/holders.txt")
turned=$(awk '$1 == "busy" { print $2 }' "$out/holders.txt")
[[ -n $taken && -n $turned && $((taken + turned)) == 400 ]] ||
    fail "the holders got: $(tr '\n' ' ' <"$out/holders.txt")"
kill -0 "$pid" || fail "zelmo ended"

# While they hold on, a command is told to try again, not that no zelmo runs.
set +e
err=$("$zelmoctl" status 2>&1 >/dev/null)
status=$?
set -e
[[ $status == 75 && $err == "zelmoctl: zelmo is busy with other clients; try again" ]] ||
    fail "status during the burst: $status $err"

touch "$out/release"
wait "$holders" || fail "the holders failed"
ok=""
for _ in $(seq 50); do
    if line=$("$zelmoctl" status 2>/dev/null); then ok=yes; break; fi
    sleep 0.1
done
[[ -n $ok && $line == "空闲，下一阶段：集中精力" ]] || fail "status after the burst: $("$zelmoctl" status 2>&1)"
grep -q 'stopped listening' "$ZELMO_E2E_HOME/stderr" && fail "zelmo lost its socket: $(cat "$ZELMO_E2E_HOME/stderr")"
echo "PASS: $taken taken on and $turned told busy under a 256-file limit; status works once they close"
