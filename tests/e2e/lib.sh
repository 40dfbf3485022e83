# SPDX-License-Identifier: MIT
# Helpers shared by the end-to-end scripts; sourced, not run, inside xsession.sh.

# The program's data directory in the private home, and where a script saves its images.
data="$XDG_DATA_HOME/zelmo-tray-timer"
out=${ZELMO_E2E_ARTIFACTS:-$ZELMO_E2E_HOME/artifacts}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Prints the id of the first visible window whose name is $1, waiting up to ${2:-15} s.
wait_for_window() {
    local name=$1 limit=${2:-15} id
    for _ in $(seq $((limit * 10))); do
        id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n1 || true)
        [[ -n "$id" ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

# Waits up to $2 s for process $1 to end; returns its exit status (124 on time-out).
wait_for_exit() {
    local pid=$1 limit=$2
    for _ in $(seq $((limit * 10))); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            return $?
        fi
        sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    return 124
}

# Saves a screenshot of the whole display as $ZELMO_E2E_ARTIFACTS/$1.png.
screenshot() {
    [[ -n "${ZELMO_E2E_ARTIFACTS:-}" ]] || return 0
    mkdir -p "$ZELMO_E2E_ARTIFACTS"
    import -window root "$ZELMO_E2E_ARTIFACTS/$1.png" 2>/dev/null || true
}

# Prints the id of the tray icon window of process $1 once it is embedded, waiting up to ${2:-15} s.
wait_for_tray_icon() {
    local pid=$1 limit=${2:-15} id
    for _ in $(seq $((limit * 10))); do
        for id in $(xdotool search --pid "$pid" 2>/dev/null); do
            # The embedded icon is the one that sits inside the tray host's panel.
            if xwininfo -tree -id "$id" 2>/dev/null | grep -q 'Parent window id: 0x[0-9a-f]* (has no name)'; then
                echo "$id"
                return 0
            fi
        done
        sleep 0.1
    done
    return 1
}

# Prints the id of the icon that Wine's tray docked in trayer's panel, waiting up to ${1:-30} s.
wait_for_wine_tray_icon() {
    local limit=${1:-30} panel icon
    for _ in $(seq $((limit * 10))); do
        panel=$(xdotool search --name '^panel$' 2>/dev/null | head -n1 || true)
        if [[ -n $panel ]]; then
            icon=$(xwininfo -children -id "$panel" 2>/dev/null | awk '/^ +0x/ && / [0-9]+x[0-9]+\+/ && !/ 1x1\+/ { print $1; exit }')
            [[ -n $icon ]] && icon=$(xwininfo -children -id "$icon" 2>/dev/null | awk '/^ +0x/ { print $1; exit }')
            [[ -n $icon ]] && { echo "$icon"; return 0; }
        fi
        sleep 0.1
    done
    return 1
}

# Saves window $1 as PNG file $2.
grab_window() {
    import -window "$1" "$2" 2>/dev/null
}

# Prints the share (0..1) of the pixels of image $1 within 15 % of colour $2.
colour_share() {
    convert "$1" -alpha off -fuzz 15% -fill black +opaque "$2" -fill white -opaque "$2" \
        -colorspace gray -format '%[fx:mean]' info:
}

# Succeeds when number $1 is greater than number $2.
greater() {
    awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'
}

# Left-clicks the middle of window $1.
click_window() {
    local geometry w h
    geometry=$(xdotool getwindowgeometry "$1" | awk '/Geometry/ { print $2 }')
    w=${geometry%x*}
    h=${geometry#*x}
    xdotool mousemove --window "$1" $((w / 2)) $((h / 2)) click 1
}

# Opens the tray icon's context menu with a right click and waits until it shows.
open_tray_menu() {
    local geometry w h pid before
    geometry=$(xdotool getwindowgeometry "$1" | awk '/Geometry/ { print $2 }')
    w=${geometry%x*}
    h=${geometry#*x}
    pid=$(xdotool getwindowpid "$1")
    before=$(visible_windows "$pid")
    xdotool mousemove --window "$1" $((w / 2)) $((h / 2)) click 3
    for _ in $(seq 100); do
        [[ $(visible_windows "$pid") -gt $before ]] && { sleep 0.2; return 0; }
        sleep 0.1
    done
    fail "the tray menu did not open"
}

# Prints how many windows of process $1 are visible.
visible_windows() {
    xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l
}

# Waits up to ${4:-10} s until window $1, saved as $2, is at least 8 % colour $3.
# (A 22 px icon drawn for its size writes its minutes crisply over much of the
# fruit, and trayer's slot is taller than the icon.)
wait_for_colour() {
    local limit=${4:-10}
    for _ in $(seq $((limit * 5))); do
        grab_window "$1" "$2" && greater "$(colour_share "$2" "$3")" 0.08 && return 0
        sleep 0.2
    done
    return 1
}

# What the display and the program's standard error show, for a failure message.
tray_state() {
    echo
    xwininfo -root -tree 2>&1 | head -40
    echo "-- standard error:"
    cat "$ZELMO_E2E_HOME/stderr" 2>/dev/null
}

# Closes dialog $1 as a user would, with Escape, and waits until it is gone.
close_window() {
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool key Escape
    for _ in $(seq 50); do
        xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable' || return 0
        sleep 0.1
    done
    fail "window $1 did not close"
}

# The processes a script starts in the background: ended when it exits, however it exits.
background=()
end_background() {
    local p
    for p in "${background[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${background[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap end_background EXIT

# Starts dunst on the script's own session bus, its log in $out/dunst.log, and
# waits until it owns the notification name. Asked without activating it: a
# query of dunst itself would start a second one.
start_dunst() {
    dunst >"$out/dunst.log" 2>&1 &
    background+=($!)
    for _ in $(seq 100); do
        dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
            grep -q true && return 0
        sleep 0.1
    done
    fail "dunst did not start: $(cat "$out/dunst.log")"
}

# Starts zelmo ($1) in the background, its standard error added to $ZELMO_E2E_HOME/stderr,
# and sets `pid`; the program ends with the script. With --icon as $2 it then
# waits for the tray icon and sets `icon` to its window.
start_zelmo() {
    "$1" 2>>"$ZELMO_E2E_HOME/stderr" &
    pid=$!
    background+=("$pid")
    if [[ ${2:-} == --icon ]]; then
        icon=$(wait_for_tray_icon "$pid") || fail "the tray icon did not appear: $(tray_state)"
        sleep 0.5 # an icon just embedded may miss the first click
    fi
}

source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"

# Starts one more private X display (in ZELMO_E2E_DISPLAYS too), with --tray
# also an XEmbed tray host on it, and sets `new_display` to its name; both end
# with the script.
start_display() {
    local xvfb_pid xvfb_display trayer_pid
    start_xvfb "$out/xvfb_extra.log" || fail "another Xvfb did not start: $(cat "$out/xvfb_extra.log")"
    background+=("$xvfb_pid")
    new_display=$xvfb_display
    for _ in $(seq 100); do DISPLAY=$new_display xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
    [[ ${1:-} == --tray ]] || return 0
    DISPLAY=$new_display trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel \
        --height 32 --SetDockType true --transparent false --tint 0x303030 >"$out/trayer_extra.log" 2>&1 &
    trayer_pid=$!
    background+=("$trayer_pid")
    for _ in $(seq 300); do
        DISPLAY=$new_display xwininfo -root -tree 2>/dev/null | grep -q '"panel"' && { sleep 0.2; return 0; }
        sleep 0.05
    done
    fail "trayer did not start on $new_display: $(cat "$out/trayer_extra.log")"
}
