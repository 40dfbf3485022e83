#!/usr/bin/env bash
# Whole-process benchmark: zelmo beside a minimal Qt program that only shows a
# static tray icon, both started on the same private X display with a real
# XEmbed tray host, interleaved over several repetitions. Prints medians and
# the ratio zelmo/minimal; nothing here passes or fails on a figure.
#
#   bash bench/process/run.sh <build-dir>
#
# Optional environment:
#   ZELMO_BENCH_SUBJECT       program in the "zelmo" column (default <build-dir>/bin/zelmo);
#                             point it at bench_minimal_tray to check the harness itself
#   ZELMO_BENCH_REPS          runs of each program (default 5)
#   ZELMO_BENCH_WINDOW        seconds of each wake-up window (default 15)
#   ZELMO_BENCH_SETTLE        seconds from the icon shown to the first reading (default 2)
#   ZELMO_BENCH_ICON_TIMEOUT  seconds to wait for an icon before "icon not shown" (default 10)
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Outside: start a private display with a tray host and come back in.
if [[ -z "${ZELMO_PROCBENCH_INSIDE:-}" ]]; then
    if [[ $# -ne 1 || ! -d "$1" ]]; then
        echo "usage: bash $0 <build-dir>" >&2
        exit 64
    fi
    build=$(cd "$1" && pwd)
    if [[ -n "${ZELMO_BENCH_SUBJECT:-}" ]]; then
        ZELMO_BENCH_SUBJECT=$(realpath "$ZELMO_BENCH_SUBJECT")
        export ZELMO_BENCH_SUBJECT
    fi
    export ZELMO_PROCBENCH_INSIDE=1 LC_ALL=C.UTF-8
    exec bash "$here/../../tests/e2e/xsession.sh" --tray -- bash "$here/run.sh" "$build"
fi

build=$1
subject=${ZELMO_BENCH_SUBJECT:-$build/bin/zelmo}
minimal=$build/bin/bench_minimal_tray
reps=${ZELMO_BENCH_REPS:-5}
window=${ZELMO_BENCH_WINDOW:-15}
settle=${ZELMO_BENCH_SETTLE:-2}
icon_timeout=${ZELMO_BENCH_ICON_TIMEOUT:-10}
warmup_timeout=3
clear_timeout=5
after_click=1
# "Small" extra wake-ups allowed on top of the timer while a phase runs.
running_small=10

die() {
    echo "run.sh: $*" >&2
    exit 1
}

for program in "$subject" "$minimal"; do
    [[ -x "$program" ]] || die "not built: $program"
done
for tool in xwininfo xdotool xprop; do
    command -v "$tool" >/dev/null || die "missing tool: $tool"
done

logdir=$ZELMO_E2E_HOME/procbench
mkdir -p "$logdir"
results=$logdir/results.tsv
: >"$results"

panel=$(xwininfo -root -tree | awk '/"panel": \("panel" "trayer"\)/ { print $1; exit }')
[[ -n "$panel" ]] || die "no tray host panel on $DISPLAY"

current_pid=
stop_program() {
    [[ -n "$current_pid" ]] || return 0
    kill "$current_pid" 2>/dev/null
    wait "$current_pid" 2>/dev/null
    current_pid=
}
trap stop_program EXIT
trap 'exit 130' INT TERM

# Monotonic enough for our spans: wall clock in microseconds, no process spawned.
now_us() { echo "${EPOCHREALTIME/./}"; }

# Windows embedded in the tray: trayer puts a socket window under its panel
# and the client's icon window under that socket.
embedded_icons() {
    xwininfo -id "$panel" -tree 2>/dev/null | awk '/^        0x[0-9a-f]+ / { print $1 }'
}

# Prints "<window> <time in us>" once process $1 has a viewable icon window in
# the tray; returns 1 after $2 s without one, 2 if the process ended.
wait_icon() {
    local pid=$1 deadline w
    deadline=$(($(now_us) + $2 * 1000000))
    while :; do
        kill -0 "$pid" 2>/dev/null || return 2
        for w in $(embedded_icons); do
            [[ "$(xprop -id "$w" _NET_WM_PID 2>/dev/null)" == *" = $pid" ]] || continue
            xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
            echo "$w $(now_us)"
            return 0
        done
        (($(now_us) < deadline)) || return 1
        sleep 0.005
    done
}

# Waits until the tray holds no icon, so each run starts on an empty panel.
wait_tray_clear() {
    local deadline
    deadline=$(($(now_us) + clear_timeout * 1000000))
    while [[ -n "$(embedded_icons)" ]]; do
        (($(now_us) < deadline)) || { echo "run.sh: the tray still holds an icon" >&2; return 1; }
        sleep 0.05
    done
}

# One "<thread> <voluntary + nonvoluntary context switches>" line per thread.
switches() {
    awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n[FILENAME] += $2 }
         END { for (f in n) print f, n[f] }' /proc/"$1"/task/*/status 2>/dev/null
}

# Context switches of all threads of process $1 during $window s, per minute.
# A thread born inside the window counts from zero; "NA" if the process ended.
wakeups_per_minute() {
    local pid=$1 before after t0 t1
    before=$(switches "$pid")
    t0=$(now_us)
    sleep "$window"
    after=$(switches "$pid")
    t1=$(now_us)
    if ! kill -0 "$pid" 2>/dev/null || [[ -z "$after" ]]; then
        echo NA
        return
    fi
    awk -v us=$((t1 - t0)) 'NR == FNR { b[$1] = $2; next }
        { d += $2 - (($1 in b) ? b[$1] : 0) }
        END { printf "%.1f\n", d * 60e6 / us }' <(echo "$before") <(echo "$after")
}

icon_pixels() {
    command -v import >/dev/null || { echo none; return; }
    import -silent -window "$1" -depth 8 rgb:- 2>/dev/null | md5sum | cut -c1-32
}

# Left click on the centre of icon window $1, then the pointer goes back to
# the middle of the screen so that no tooltip opens over the icon.
click_icon() {
    local WINDOW X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1 mousemove --sync 640 400
}

# Starts a program and waits for its icon without measuring, so that both
# programs meet a warm file cache in the measured runs.
warm_up() {
    wait_tray_clear
    "$1" >"$logdir/warmup.$(basename "$1").log" 2>&1 &
    current_pid=$!
    wait_icon "$current_pid" "$warmup_timeout" >/dev/null
    stop_program
}

# measure <label> <program> <click: 0|1> <rep>: one run, one line in $results:
# label rep startup_ms rss_kb pss_kb idle_per_min running_per_min icon click note
measure() {
    local label=$1 program=$2 click=$3 rep=$4
    local t0 found status win shown_at startup=NA rss=NA pss=NA idle=NA running=NA
    local icon=no clicked=- note=- before after
    wait_tray_clear
    t0=$(now_us)
    "$program" >"$logdir/$label.$rep.log" 2>&1 &
    current_pid=$!
    found=$(wait_icon "$current_pid" "$icon_timeout")
    status=$?
    if ((status == 2)); then
        wait "$current_pid"
        note="exited:$?"
        current_pid=
        printf '%s\t%s\tNA\tNA\tNA\tNA\tNA\tno\t-\t%s\n' "$label" "$rep" "$note" >>"$results"
        return
    fi
    if ((status == 0)); then
        read -r win shown_at <<<"$found"
        startup=$(awk -v d=$((shown_at - t0)) 'BEGIN { printf "%.1f", d / 1000 }')
        icon=yes
    else
        note="icon-not-shown-in-${icon_timeout}s"
    fi
    sleep "$settle"
    if kill -0 "$current_pid" 2>/dev/null; then
        rss=$(awk '/^VmRSS:/ { print $2 }' /proc/"$current_pid"/status 2>/dev/null)
        pss=$(awk '/^Pss:/ { print $2 }' /proc/"$current_pid"/smaps_rollup 2>/dev/null)
        rss=${rss:-NA} pss=${pss:-NA}
    fi
    idle=$(wakeups_per_minute "$current_pid")
    if ((click)) && [[ $icon == yes ]] && kill -0 "$current_pid" 2>/dev/null; then
        before=$(icon_pixels "$win")
        click_icon "$win"
        sleep "$after_click"
        after=$(icon_pixels "$win")
        if [[ $before == none ]]; then clicked=unknown
        elif [[ $before != "$after" ]]; then clicked=changed
        else clicked=unchanged
        fi
        running=$(wakeups_per_minute "$current_pid")
    fi
    kill -0 "$current_pid" 2>/dev/null || note="ended-during-run"
    stop_program
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$label" "$rep" "$startup" "$rss" "$pss" \
        "$idle" "$running" "$icon" "$clicked" "$note" >>"$results"
}

# Median of column $2 for label $1 ("NA" when no run gave a figure).
median() {
    awk -F'\t' -v l="$1" -v c="$2" '$1 == l && $c != "NA" { print $c }' "$results" | sort -g |
        awk '{ v[NR] = $1 } END {
            if (NR == 0) { print "NA"; exit }
            if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

count() {
    awk -F'\t' -v l="$1" -v c="$2" -v x="$3" '$1 == l && $c == x { n++ } END { print n + 0 }' "$results"
}

started=$(now_us)
echo "Whole-process benchmark on $DISPLAY with trayer; $reps runs each, interleaved"
echo "  zelmo:   $subject"
echo "  minimal: $minimal"
echo "  wake-up windows ${window} s, readings ${settle} s after the icon shows, icon time-out ${icon_timeout} s"
echo

warm_up "$subject"
warm_up "$minimal"
for ((rep = 1; rep <= reps; rep++)); do
    # Alternate the order so that drift over the run hits both programs alike.
    if ((rep % 2)); then
        measure zelmo "$subject" 1 "$rep"
        measure minimal "$minimal" 0 "$rep"
    else
        measure minimal "$minimal" 0 "$rep"
        measure zelmo "$subject" 1 "$rep"
    fi
    echo "  run $rep of $reps done"
done
echo

echo "Each run (start-up ms, VmRSS kB, PSS kB, idle and running wake-ups per minute):"
printf '  %-8s %3s %10s %8s %8s %8s %8s %5s %9s  %s\n' program run start-up rss pss idle running icon click note
while IFS=$'\t' read -r l r s rs ps i ru ic cl no; do
    printf '  %-8s %3s %10s %8s %8s %8s %8s %5s %9s  %s\n' "$l" "$r" "$s" "$rs" "$ps" "$i" "$ru" "$ic" "$cl" "$no"
done <"$results"
echo

z_start=$(median zelmo 3) m_start=$(median minimal 3)
z_rss=$(median zelmo 4) m_rss=$(median minimal 4)
z_pss=$(median zelmo 5) m_pss=$(median minimal 5)
z_idle=$(median zelmo 6) m_idle=$(median minimal 6)
z_run=$(median zelmo 7)
# One context switch in a window, as a rate: the resolution of the wake-up figures.
tol=$(awk -v w="$window" 'BEGIN { printf "%.1f", 60 / w }')

# Figures that need zelmo's icon say so when it never appeared.
z_icons=$(count zelmo 8 yes)
no_icon=n/a
((z_icons > 0)) || no_icon="no icon"

# row <metric> <zelmo> <minimal> <goal text> <goal kind> [scale] [text for a missing zelmo figure]
#   kind "ratio<=1.2", "<=minimal" or "timer" (minimal + 60 + small)
row() {
    local metric=$1 z=$2 m=$3 goal=$4 kind=$5 scale=${6:-1} missing=${7:-n/a}
    awk -v metric="$metric" -v z="$z" -v m="$m" -v goal="$goal" -v kind="$kind" -v s="$scale" \
        -v tol="$tol" -v small="$running_small" -v missing="$missing" 'BEGIN {
        zs = (z == "NA") ? missing : sprintf("%.1f", z / s)
        ms = (m == "NA") ? "n/a" : sprintf("%.1f", m / s)
        ratio = (z == "NA" || m == "NA" || m + 0 == 0) ? "n/a" : sprintf("%.2f", z / m)
        met = (z == "NA" && missing != "n/a") ? "icon not shown" : "n/a"
        if (z != "NA" && m != "NA") {
            if (kind == "ratio<=1.2" && ratio != "n/a") met = (z / m <= 1.2) ? "yes" : "no"
            if (kind == "<=minimal") met = (z <= m + tol) ? "yes" : "no"
            if (kind == "timer") met = (z >= m + 60 - tol && z <= m + 60 + small + tol) ? "yes" : "no"
        }
        printf "%-34s %10s %10s %7s  %-26s %s\n", metric, zs, ms, ratio, goal, met }'
}

printf '%-34s %10s %10s %7s  %-26s %s\n' metric zelmo minimal ratio goal met?
row "start-up to icon shown (ms)" "$z_start" "$m_start" "<= 1.2x minimal" "ratio<=1.2" 1 "$no_icon"
row "resident memory VmRSS (MiB)" "$z_rss" "$m_rss" "<= 1.2x minimal" "ratio<=1.2" 1024
row "proportional memory PSS (MiB)" "$z_pss" "$m_pss" "<= 1.2x minimal" "ratio<=1.2" 1024
row "wake-ups idle (/min)" "$z_idle" "$m_idle" "<= minimal (+$tol)" "<=minimal"
row "wake-ups phase running (/min)" "$z_run" "$m_idle" "minimal+60 (+<=$running_small, +-$tol)" "timer" 1 "$no_icon"
echo
echo "Notes:"
echo "  zelmo icon shown in $z_icons of $reps runs, minimal in $(count minimal 8 yes) of $reps."
echo "  zelmo's icon changed after the left click in $(count zelmo 9 changed) of $reps runs" \
    "(a focus phase starting redraws it)."
echo "  The minimal program runs nothing: its running figure is its idle figure."
echo "  Wake-ups resolve to one context switch per window, $tol/min; ratios use the medians."
z_exits=$(awk -F'\t' '$1 == "zelmo" && $10 ~ /^exited/ { n++ } END { print n + 0 }' "$results")
if ((z_exits > 0)); then
    echo "  zelmo exited by itself in $z_exits of $reps runs (status in the note); those runs have no figures."
elif ((z_icons == 0)); then
    echo "  zelmo: icon never shown within ${icon_timeout} s, so no start-up time and no click;" \
        "memory and idle wake-ups are of the process without an icon."
elif ((z_icons < reps)); then
    echo "  zelmo: icon not shown in some runs; start-up and running wake-ups count only runs with an icon."
fi
for log in "$logdir"/zelmo.*.log; do
    [[ -s "$log" ]] || continue
    echo "  zelmo wrote to its error stream ($(basename "$log")), first lines:"
    head -n 3 "$log" | sed 's/^/    /'
    break
done
echo "  Total time: $((($(now_us) - started) / 1000000)) s."
