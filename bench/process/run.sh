#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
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
#   ZELMO_BENCH_STARTS        start-ups alone of each program (default 20)
#   ZELMO_BENCH_REPS          full runs of each program (default 5)
#   ZELMO_BENCH_WINDOW        seconds of each wake-up window (default 12)
#   ZELMO_BENCH_SETTLE        seconds from the icon shown to the first reading (default 2)
#   ZELMO_BENCH_ICON_TIMEOUT  whole seconds to wait for an icon before "icon not shown" (default 10)
#   ZELMO_BENCH_HISTORY_ROWS  rows of a history.csv written into the private data folder first,
#                             twelve a day up to today, oldest first (default 0: none)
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
starts=${ZELMO_BENCH_STARTS:-20}
window=${ZELMO_BENCH_WINDOW:-12}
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

# A long history as years of use leave it; zelmo reads today's count from it at start.
history_rows=${ZELMO_BENCH_HISTORY_ROWS:-0}
if ((history_rows > 0)); then
    mkdir -p "$XDG_DATA_HOME/zelmo-tray-timer"
    python3 - "$XDG_DATA_HOME/zelmo-tray-timer/history.csv" "$history_rows" <<'PY' || die "cannot write the history"
import datetime, sys
path, n = sys.argv[1], int(sys.argv[2])
per_day = 12
today = datetime.date.today()
written = 0
with open(path, "w", encoding="utf-8", newline="") as f:
    f.write("日期,集中精力,短暂休息,长休息,开始时间,结束时间\r\n")
    for back in range((n + per_day - 1) // per_day - 1, -1, -1):
        day = today - datetime.timedelta(days=back)
        for i in range(per_day):
            if written == n:
                break
            start = datetime.datetime.combine(day, datetime.time(8)) + datetime.timedelta(minutes=30 * i)
            end = start + datetime.timedelta(minutes=25)
            focus = i % 2 == 0
            f.write(f"{day},{'25' if focus else ''},{'' if focus else '5'},,"
                    f"{start:%Y-%m-%d %H:%M:%S},{end:%Y-%m-%d %H:%M:%S}\r\n")
            written += 1
PY
fi
results=$logdir/results.tsv
: >"$results"

# The tray host may still be starting on a busy machine.
panel=
for _ in $(seq 100); do
    panel=$(xwininfo -root -tree 2>/dev/null | awk '/"panel": \("panel" "trayer"\)/ { print $1; exit }')
    [[ -n "$panel" ]] && break
    sleep 0.1
done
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

# Lines of $results, tab-separated, in the columns numbered here:
#   label kind rep startup_ms rss_kb anon_kb pss_kb idle_per_min running_per_min icon click note
# kind "start" is a start-up alone, "run" a full run with every figure.
c_start=4 c_rss=5 c_anon=6 c_pss=7 c_idle=8 c_run=9 c_icon=10 c_click=11 c_note=12
record() {
    local IFS=$'\t'
    echo "$*" >>"$results"
}

# Spawns program $2 for label $1 (log name $3) and waits for its icon. Sets
# pid, win, startup ("NA" without an icon) and outcome: 0 shown, 1 not shown, 2 ended.
# Every run is a first start: the phase a stopped run left in state.json goes.
launch() {
    local t0 found shown_at
    wait_tray_clear
    rm -f "$XDG_DATA_HOME/zelmo-tray-timer/state.json"
    t0=$(now_us)
    "$2" >"$logdir/$1.$3.log" 2>&1 &
    pid=$! current_pid=$!
    found=$(wait_icon "$pid" "$icon_timeout")
    outcome=$?
    win= startup=NA
    if ((outcome == 0)); then
        read -r win shown_at <<<"$found"
        startup=$(awk -v d=$((shown_at - t0)) 'BEGIN { printf "%.1f", d / 1000 }')
    fi
}

# Reaps a program that ended by itself; its status goes into note.
reap() {
    wait "$pid"
    note="exited:$?"
    current_pid=
}

# measure_start <label> <program> <n>: start-up alone; fails without an icon.
measure_start() {
    local pid win startup outcome note=-
    launch "$1" "$2" "start$3"
    if ((outcome == 2)); then
        reap
    elif ((outcome == 1)); then
        note="icon-not-shown-in-${icon_timeout}s"
    fi
    stop_program
    record "$1" start "$3" "$startup" NA NA NA NA NA "$( ((outcome == 0)) && echo yes || echo no)" - "$note"
    ((outcome == 0))
}

# measure <label> <program> <rep>: a full run. Both programs get the same left
# click, so that the minimal one's second window holds whatever a click and
# the passing time cost it: the baseline of zelmo's running phase.
measure() {
    local label=$1 program=$2 rep=$3
    local pid win startup outcome rss=NA anon=NA pss=NA idle=NA running=NA icon=no clicked=- note=- before after
    launch "$label" "$program" "$rep"
    if ((outcome == 2)); then
        reap
        record "$label" run "$rep" NA NA NA NA NA NA no - "$note"
        return
    fi
    if ((outcome == 0)); then
        icon=yes
    else
        note="icon-not-shown-in-${icon_timeout}s"
    fi
    sleep "$settle"
    if kill -0 "$pid" 2>/dev/null; then
        rss=$(awk '/^VmRSS:/ { print $2 }' /proc/"$pid"/status 2>/dev/null)
        anon=$(awk '/^RssAnon:/ { print $2 }' /proc/"$pid"/status 2>/dev/null)
        pss=$(awk '/^Pss:/ { print $2 }' /proc/"$pid"/smaps_rollup 2>/dev/null)
        rss=${rss:-NA} anon=${anon:-NA} pss=${pss:-NA}
    fi
    idle=$(wakeups_per_minute "$pid")
    if [[ $icon == yes ]] && kill -0 "$pid" 2>/dev/null; then
        before=$(icon_pixels "$win")
        click_icon "$win"
        sleep "$after_click"
        after=$(icon_pixels "$win")
        if [[ $before == none ]]; then clicked=unknown
        elif [[ $before != "$after" ]]; then clicked=changed
        else clicked=unchanged
        fi
        running=$(wakeups_per_minute "$pid")
    fi
    kill -0 "$pid" 2>/dev/null || note="ended-during-run"
    stop_program
    record "$label" run "$rep" "$startup" "$rss" "$anon" "$pss" "$idle" "$running" "$icon" "$clicked" "$note"
}

# Median of column $3 over the lines of label $1 and kind $2 ("all" for any);
# "NA" when no line gave a figure.
median() {
    awk -F'\t' -v l="$1" -v k="$2" -v c="$3" '$1 == l && (k == "all" || $2 == k) && $c != "NA" { print $c }' \
        "$results" | sort -g |
        awk '{ v[NR] = $1 } END {
            if (NR == 0) { print "NA"; exit }
            if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Lines of label $1 and kind $2 whose column $3 matches the pattern $4.
count() {
    awk -F'\t' -v l="$1" -v k="$2" -v c="$3" -v x="$4" '$1 == l && $2 == k && $c ~ x { n++ } END { print n + 0 }' \
        "$results"
}

started=$(now_us)
echo "Whole-process benchmark on $DISPLAY with trayer, the two programs interleaved"
echo "  zelmo:   $subject"
echo "  minimal: $minimal"
echo "  $starts start-ups and $reps full runs each; wake-up windows ${window} s," \
    "readings ${settle} s after the icon shows, icon time-out ${icon_timeout} s"
((history_rows > 0)) && echo "  history.csv of $history_rows rows ($(du -k "$XDG_DATA_HOME/zelmo-tray-timer/history.csv" | cut -f1) kB) in zelmo's data folder"
echo

warm_up "$subject"
warm_up "$minimal"
# Start-ups are cheap, so they get a longer series of their own. A zelmo that
# shows no icon would cost the time-out each time: one miss ends its series.
subject_starts=1
for ((n = 1; n <= starts; n++)); do
    if ((n % 2)) && ((subject_starts)); then measure_start zelmo "$subject" "$n" || subject_starts=0; fi
    measure_start minimal "$minimal" "$n"
    if ((n % 2 == 0)) && ((subject_starts)); then measure_start zelmo "$subject" "$n" || subject_starts=0; fi
done
echo "  start-ups done"
for ((rep = 1; rep <= reps; rep++)); do
    # Alternate the order so that drift over the run hits both programs alike.
    if ((rep % 2)); then
        measure zelmo "$subject" "$rep"
        measure minimal "$minimal" "$rep"
    else
        measure minimal "$minimal" "$rep"
        measure zelmo "$subject" "$rep"
    fi
    echo "  run $rep of $reps done"
done
echo

echo "Start-ups alone (ms):"
for label in zelmo minimal; do
    printf '  %-8s %s\n' "$label" "$(awk -F'\t' -v l="$label" '$1 == l && $2 == "start" {
        printf "%s ", ($4 == "NA" ? $12 : $4) }' "$results")"
done
echo "Full runs (start-up ms; VmRSS, RssAnon, PSS kB; wake-ups per minute idle and after the click):"
printf '  %-8s %3s %9s %7s %7s %7s %6s %8s %5s %9s  %s\n' \
    program run start-up rss anon pss idle running icon click note
while IFS=$'\t' read -r l k r s rs an ps i ru ic cl no; do
    [[ $k == run ]] || continue
    printf '  %-8s %3s %9s %7s %7s %7s %6s %8s %5s %9s  %s\n' \
        "$l" "$r" "$s" "$rs" "$an" "$ps" "$i" "$ru" "$ic" "$cl" "$no"
done <"$results"
echo

z_start=$(median zelmo all $c_start) m_start=$(median minimal all $c_start)
z_rss=$(median zelmo run $c_rss) m_rss=$(median minimal run $c_rss)
z_anon=$(median zelmo run $c_anon) m_anon=$(median minimal run $c_anon)
z_pss=$(median zelmo run $c_pss) m_pss=$(median minimal run $c_pss)
z_idle=$(median zelmo run $c_idle) m_idle=$(median minimal run $c_idle)
z_run=$(median zelmo run $c_run) m_run=$(median minimal run $c_run)
# One context switch in a window, as a rate: the resolution of the wake-up figures.
tol=$(awk -v w="$window" 'BEGIN { printf "%.1f", 60 / w }')

# Figures that need zelmo's icon say so when it never appeared.
z_icons=$(count zelmo run $c_icon '^yes$')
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
            if (kind == "info") met = "-"
        }
        printf "%-32s %9s %9s %6s  %-27s %s\n", metric, zs, ms, ratio, goal, met }'
}

printf '%-32s %9s %9s %6s  %-27s %s\n' metric zelmo minimal ratio goal met?
row "start-up to icon shown (ms)" "$z_start" "$m_start" "<= 1.2x minimal" "ratio<=1.2" 1 "$no_icon"
row "resident memory VmRSS (MiB)" "$z_rss" "$m_rss" "<= 1.2x minimal" "ratio<=1.2" 1024
row "anonymous memory RssAnon (MiB)" "$z_anon" "$m_anon" "<= 1.2x minimal" "ratio<=1.2" 1024
row "proportional memory PSS (MiB)" "$z_pss" "$m_pss" "none (shared pages)" "info" 1024
row "wake-ups idle (/min)" "$z_idle" "$m_idle" "<= minimal (+$tol)" "<=minimal"
row "wake-ups phase running (/min)" "$z_run" "$m_run" "minimal+60 (+<=$running_small, +-$tol)" "timer" 1 "$no_icon"
echo
echo "Notes:"
echo "  Icon shown in $z_icons of $reps full runs of zelmo, $(count minimal run $c_icon '^yes$') of $reps of minimal;" \
    "start-ups alone: zelmo $(count zelmo start $c_icon '^yes$'), minimal $(count minimal start $c_icon '^yes$') of $starts."
echo "  The left click changed zelmo's icon in $(count zelmo run $c_click '^changed$') of $reps runs" \
    "(a focus phase starting redraws it); minimal's in $(count minimal run $c_click '^changed$')."
echo "  Both programs get the click; the minimal one runs nothing, so its running figure is idle time" \
    "at the same age of the process."
echo "  Wake-ups resolve to one context switch per window, $tol/min; ratios use the medians; start-up" \
    "medians take the start-ups alone and the full runs."
z_exits=$(($(count zelmo run $c_note '^exited') + $(count zelmo start $c_note '^exited')))
if ((z_exits > 0)); then
    echo "  zelmo ended by itself $z_exits times (status in the note); those runs have no figures."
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
