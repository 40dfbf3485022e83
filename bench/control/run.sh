#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Command round trip: the median wall time of `zelmoctl status` against a running
# zelmo, beside the median of a minimal QCoreApplication that exits at once,
# interleaved over the same runs on a private display with a tray host; and the
# resident memory of an idle `zelmoctl watch` beside that of the minimal program
# held open. Prints the figures and ratios; nothing passes or fails on a figure.
#
#   bash bench/control/run.sh <build-dir>      (ZELMO_BENCH_RUNS, default 50)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ -z "${ZELMO_CONTROLBENCH_INSIDE:-}" ]]; then
    [[ $# -eq 1 && -d "$1" ]] || { echo "usage: bash $0 <build-dir>" >&2; exit 64; }
    export ZELMO_CONTROLBENCH_INSIDE=1 LC_ALL=C.UTF-8
    exec bash "$here/../../tests/e2e/xsession.sh" --tray -- bash "$here/run.sh" "$(cd "$1" && pwd)"
fi

build=$1
zelmo=$build/bin/zelmo
zelmoctl=$build/bin/zelmoctl
minimal=$build/bin/bench_minimal_core
runs=${ZELMO_BENCH_RUNS:-50}
for program in "$zelmo" "$zelmoctl" "$minimal"; do
    [[ -x "$program" ]] || { echo "run.sh: not built: $program" >&2; exit 1; }
done

"$zelmo" 2>/dev/null &
pid=$!
held=()
trap 'kill $pid "${held[@]}" 2>/dev/null; wait 2>/dev/null' EXIT
for _ in $(seq 100); do "$zelmoctl" status >/dev/null 2>&1 && break; sleep 0.1; done
"$zelmoctl" status >/dev/null || { echo "run.sh: zelmo does not answer" >&2; exit 1; }

now_us() { echo "${EPOCHREALTIME/./}"; }
# Prints the wall time of one run of the given command in microseconds.
time_us() {
    local t0
    t0=$(now_us)
    "$@" >/dev/null 2>&1
    echo $(($(now_us) - t0))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

status_times=() minimal_times=()
for _ in $(seq "$runs"); do
    status_times+=("$(time_us "$zelmoctl" status)")
    minimal_times+=("$(time_us "$minimal")")
done
s=$(printf '%s\n' "${status_times[@]}" | median)
m=$(printf '%s\n' "${minimal_times[@]}" | median)
awk -v s="$s" -v m="$m" -v n="$runs" 'BEGIN {
    printf "zelmoctl status round trip median %.2f ms over %d runs\n", s / 1000, n
    printf "minimal QCoreApplication   median %.2f ms\n", m / 1000
    printf "ratio %.2f\n", s / m
}'

# An idle watch (no phase runs, so nothing arrives) beside the minimal program
# kept alive by the same kind of wait: both read after a settling second.
"$zelmoctl" watch >/dev/null &
held+=($!)
watch_pid=$!
"$minimal" --hold &
held+=($!)
minimal_pid=$!
sleep 2
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
switches() { awk '/ctxt_switches/ { n += $2 } END { print n }' /proc/"$1"/task/*/status; }
w=$(rss_kb "$watch_pid") mr=$(rss_kb "$minimal_pid")
w0=$(switches "$watch_pid")
sleep 10
w1=$(switches "$watch_pid")
awk -v w="$w" -v m="$mr" -v d=$((w1 - w0)) 'BEGIN {
    printf "idle zelmoctl watch VmRSS %.1f MiB, minimal QCoreApplication %.1f MiB, ratio %.2f\n", w / 1024, m / 1024, w / m
    printf "idle zelmoctl watch wake-ups %.1f per minute\n", d * 6
}'
