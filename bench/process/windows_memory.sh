#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# zelmo.exe's working set under Wine after start, beside the minimal Qt tray
# program built the same way, both on one private display with trayer:
#   WINEPREFIX=... bash tests/e2e/xsession.sh --tray -- bash bench/process/windows_memory.sh build-windows/bin
# Wine's working set of a Windows process is the resident memory of its Unix
# process, read here from /proc after the program has settled.
set -euo pipefail
bin=$1
: "${WINEPREFIX:?WINEPREFIX is not set}"
export WINEDEBUG=-all LC_ALL=C.UTF-8
wine=${ZELMO_WINE:-/usr/lib/wine/wine64}
settle=${ZELMO_BENCH_SETTLE_S:-8}

working_set_kib() {
    "$wine" "$bin/$1" >/dev/null 2>&1 &
    local launcher=$! pid="" kib
    sleep "$settle"
    pid=$(pgrep -n -f "$bin/$1" || true)
    [[ -n $pid ]] || { echo "$1 did not start" >&2; exit 1; }
    kib=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
    "$wine" "$bin/zelmoctl.exe" quit >/dev/null 2>&1 || true
    kill "$pid" 2>/dev/null || true
    wait "$launcher" 2>/dev/null || true
    echo "$kib"
}

baseline=$(working_set_kib bench_minimal_tray.exe)
zelmo=$(working_set_kib zelmo.exe)
awk -v z="$zelmo" -v b="$baseline" 'BEGIN {
    printf "working set after start: zelmo.exe %.1f MiB, minimal Qt tray %.1f MiB, ratio %.2f\n", z / 1024, b / 1024, z / b }'
