#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Under a tiling Wayland compositor (headless sway), by $ZELMO_SWAY_CASE:
#   settings   the Settings window floats at its own size instead of being
#              tiled over the whole output (the default)
#   phase_end  with waybar's tray and no notification daemon, a phase end
#              shows zelmo's own window: floating, at its fixed size (sway
#              focuses it: zelmo's rule against that does not hold for the
#              only window of a workspace)
#   phase_end_typing  the same while a terminal (foot) has the focus: the
#              window shows, the terminal keeps the focus, and what is typed
#              after the phase end (wtype) reaches the terminal; History, when
#              opened, takes the focus and its keys
#   phase_end_daemon  the same with dunst running: the phase end reaches
#              dunst, and no window of zelmo's appears
# sway refuses to run as root, so as root the compositor and zelmo run as an
# unprivileged user made for this test: ZELMO_E2E_USER (zelmo-e2e unless set,
# added when missing), so that runs on one machine can each have their own.
# Exit status 77 (skipped) when sway, Qt's Wayland platform, dbus-next or (for
# the phase_end cases) waybar, dunst, foot or wtype is missing.
set -euo pipefail
zelmo=$(realpath "$1")
zelmoctl=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
user=${ZELMO_E2E_USER:-zelmo-e2e}
case=${ZELMO_SWAY_CASE:-settings}

skip() {
    echo "SKIP: $*"
    exit 77
}

if [[ -z ${ZELMO_SWAY_INNER:-} ]]; then
    command -v sway >/dev/null && command -v swaymsg >/dev/null || skip "sway is not installed (Debian: sway)"
    compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null \
        || skip "Qt's Wayland platform is not installed (Debian: qt6-wayland)"
    /usr/bin/python3 -c 'import dbus_next' 2>/dev/null || skip "python3-dbus-next is not installed"
    command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed"
    [[ $case != phase_end* ]] || command -v waybar >/dev/null || skip "waybar is not installed"
    [[ $case != phase_end_daemon ]] || command -v dunst >/dev/null || skip "dunst is not installed"
    if [[ $case == phase_end_typing ]]; then
        command -v foot >/dev/null || skip "foot is not installed"
        command -v wtype >/dev/null || skip "wtype is not installed"
    fi

    work=$(mktemp -d /tmp/zelmo-sway.XXXXXX)
    trap 'rm -rf "$work"' EXIT
    out=${ZELMO_E2E_ARTIFACTS:-$work/artifacts}
    mkdir -p "$out"
    as_user=()
    script=$0
    if [[ $(id -u) -eq 0 ]]; then
        # One at a time: a run beside this one may add the same user.
        flock /tmp/zelmo-e2e-useradd.lock bash -c 'id -u "$1" >/dev/null 2>&1 ||
            useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$1"' _ "$user"
        chown "$user" "$work"
        as_user=(runuser -u "$user" --)
        # A build tree under a private home (/root) is out of the user's reach:
        # the programs (self-contained but for system libraries) and the two
        # scripts then run from copies in the work folder.
        if ! "${as_user[@]}" test -x "$zelmo" -a -x "$zelmoctl" -a -r "$here/sni_host.py" -a -r "$0"; then
            mkdir "$work/bin"
            cp "$zelmo" "$zelmoctl" "$here/sni_host.py" "$0" "$work/bin/"
            chown -R "$user" "$work/bin"
            zelmo=$work/bin/$(basename "$zelmo")
            zelmoctl=$work/bin/$(basename "$zelmoctl")
            script=$work/bin/$(basename "$0")
        fi
    fi
    chmod 700 "$work"
    status=0
    "${as_user[@]}" env -i PATH="$PATH" LC_ALL=C.UTF-8 ZELMO_SWAY_INNER=1 ZELMO_SWAY_WORK="$work" \
        ZELMO_SWAY_CASE="$case" \
        dbus-run-session -- bash "$script" "$zelmo" "$zelmoctl" || status=$?
    cp "$work"/*.log "$work"/tree.json "$out"/ 2>/dev/null || true
    exit $status
fi

# From here on: the unprivileged user, on a private session bus.
work=$ZELMO_SWAY_WORK
export HOME=$work/home XDG_RUNTIME_DIR=$work/run
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The nodes of sway's tree, one line each: focused (1 or 0), app_id, title. A
# grep of the JSON would miss titles with a "/", which it writes as "\/".
tree_nodes() {
    swaymsg -t get_tree | /usr/bin/python3 -c '
import json, sys
def nodes(node):
    yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from nodes(child)
for n in nodes(json.load(sys.stdin)):
    print("%d\t%s\t%s" % (n.get("focused", False), n.get("app_id"), n.get("name")))'
}
has_window() {
    tree_nodes | cut -f3 | grep -qxF "$1"
}

# No Xwayland: nothing here needs X, and its display would be one outside the
# range the run was given.
cat >"$work/sway.conf" <<'EOF'
output HEADLESS-1 resolution 1280x800
default_border none
xwayland disable
EOF
WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway --config "$work/sway.conf" >"$work/sway.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" >/dev/null && compgen -G "$XDG_RUNTIME_DIR/wayland-*" >/dev/null && break
    sleep 0.1
done
SWAYSOCK=$(compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" | head -n1) || fail "sway did not start: $(cat "$work/sway.log")"
export SWAYSOCK
WAYLAND_DISPLAY=$(basename "$(compgen -G "$XDG_RUNTIME_DIR/wayland-*" | grep -v '\.lock$' | head -n1)")
export WAYLAND_DISPLAY

# A panel's tray, so that zelmo starts: waybar's, or a watcher alone.
if [[ $case == phase_end* ]]; then
    printf '{"layer": "top", "height": 30, "modules-right": ["tray"], "tray": {"icon-size": 22}}' \
        >"$work/waybar.json"
    printf 'window#waybar { background: #333333; }\n' >"$work/waybar.css"
    waybar -c "$work/waybar.json" -s "$work/waybar.css" >"$work/waybar.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true && break
        sleep 0.1
    done
    if [[ $case == phase_end_daemon ]]; then
        dunst >"$work/dunst.log" 2>&1 &
        pids+=($!)
        for _ in $(seq 100); do
            dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null | grep -q true && break
            sleep 0.1
        done
    fi
    if [[ $case == phase_end_typing ]]; then
        # A terminal with the focus, whose input goes to a file line by line.
        foot --app-id=e2e-terminal sh -c 'cat >"$1"' _ "$work/typed.txt" >"$work/foot.log" 2>&1 &
        pids+=($!)
        for _ in $(seq 100); do
            tree_nodes | grep -q $'^1\te2e-terminal\t' && break
            sleep 0.1
        done
        tree_nodes | grep -q $'^1\te2e-terminal\t' || fail "foot did not start with the focus: $(cat "$work/foot.log")"
    fi
    mkdir -p "$XDG_DATA_HOME/zelmo-tray-timer"
    printf '{"focus_minutes": 1, "short_break_minutes": 2, "long_break_minutes": 3}' \
        >"$XDG_DATA_HOME/zelmo-tray-timer/config.json"
else
    /usr/bin/python3 "$here/sni_host.py" --watcher-only "$work/host.ready" &
    pids+=($!)
    for _ in $(seq 100); do [[ -s $work/host.ready ]] && break; sleep 0.1; done
    [[ -s $work/host.ready ]] || fail "the StatusNotifierItem watcher did not start"
fi

# No sound server here: none is started for a sound.
QT_QPA_PLATFORM=wayland ZELMO_SOUND=0 "$zelmo" >"$work/zelmo.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do "$zelmoctl" status >/dev/null 2>&1 && break; sleep 0.1; done
"$zelmoctl" status >/dev/null 2>&1 || fail "zelmo did not start: $(cat "$work/zelmo.log")"
if [[ $case == phase_end_daemon ]]; then
    "$zelmoctl" start focus
    shown=""
    for _ in $(seq 800); do
        [[ $(dunstctl count displayed 2>/dev/null || echo 0) -ge 1 ]] && { shown=yes; break; }
        sleep 0.1
    done
    [[ -n $shown ]] || fail "the phase end did not reach dunst: $(cat "$work/dunst.log") $(cat "$work/zelmo.log")"
    sleep 1
    swaymsg -t get_tree >"$work/tree.json"
    has_window "第1/4次集中精力" && fail "zelmo's own window appeared beside dunst"
    "$zelmoctl" toggle
    for _ in $(seq 50); do [[ $(dunstctl count displayed) == 0 ]] && break; sleep 0.1; done
    [[ $(dunstctl count displayed) == 0 ]] || fail "the notification stayed after the break started"
    grep -q 'notifications go to the tray' "$work/zelmo.log" && fail "a warning: $(cat "$work/zelmo.log")"
    echo "PASS: under sway with waybar's tray and dunst the phase end reached dunst alone, and went with the break"
    exit 0
elif [[ $case == phase_end || $case == phase_end_typing ]]; then
    "$zelmoctl" start focus
    window_name="第1/4次集中精力"
    tries=800 # the minute of the focus, and some
else
    "$zelmoctl" settings
    window_name="设置"
    tries=100
fi

# The window's node: floating, as large as the window asked to be, and well
# inside the 1280x800 output.
verdict=""
for _ in $(seq "$tries"); do
    swaymsg -t get_tree >"$work/tree.json"
    verdict=$(/usr/bin/python3 - "$work/tree.json" "$window_name" "$case" <<'EOF'
import json, sys

def nodes(node, floating=False):
    yield node, floating
    for child in node.get("nodes", []):
        yield from nodes(child, False)
    for child in node.get("floating_nodes", []):
        yield from nodes(child, True)

tree = json.load(open(sys.argv[1]))
windows = [(n, f) for n, f in nodes(tree) if n.get("pid") and n.get("name") == sys.argv[2]]
if not windows:
    print("wait")
    sys.exit()
node, floating = windows[0]
# window_rect: the client's area, without the title bar sway draws on floating windows.
rect, geometry = node["window_rect"], node["geometry"]
problems = []
if not floating or node.get("type") != "floating_con":
    problems.append("tiled (%s)" % node.get("type"))
if (rect["width"], rect["height"]) != (geometry["width"], geometry["height"]):
    problems.append("%dx%d instead of its own %dx%d" % (rect["width"], rect["height"],
                                                      geometry["width"], geometry["height"]))
if rect["width"] >= 1280 * 0.8 or rect["height"] >= 800 * 0.8:
    problems.append("covers the output: %dx%d" % (rect["width"], rect["height"]))
print("; ".join(problems) if problems else "ok %dx%d" % (rect["width"], rect["height"]))
EOF
)
    [[ $verdict == wait ]] || break
    sleep 0.1
done
[[ $verdict == wait ]] && fail "no window \"$window_name\" appeared in sway's tree: $(cat "$work/zelmo.log")"
[[ $verdict == ok* ]] || fail "\"$window_name\" under sway: $verdict"
if [[ $case == phase_end_typing ]]; then
    focused=$(tree_nodes | awk -F '\t' '$1 == 1 { print $2 " " $3 }')
    [[ $focused == "e2e-terminal "* ]] || fail "the terminal lost the focus to: $focused"
    # A new virtual keyboard's first key may be lost while its keymap is taken
    # in: a Return first, and the line after it is what counts.
    wtype -k Return "typed after the phase end" -k Return
    for _ in $(seq 50); do
        grep -q . "$work/typed.txt" 2>/dev/null && break
        sleep 0.1
    done
    [[ $(tail -n1 "$work/typed.txt" 2>/dev/null) == "typed after the phase end" ]] ||
        fail "the terminal did not get the text: \"$(cat "$work/typed.txt" 2>/dev/null)\", the focus on $focused"
    has_window "$window_name" || fail "the phase-end window went"
    [[ $(tr -d '\r' <"$XDG_DATA_HOME/zelmo-tray-timer/history.csv" | wc -l) == 2 ]] || fail "the phase was not recorded"
    # A window the user opens takes the focus all the same, and the keys: Esc closes History.
    "$zelmoctl" history
    for _ in $(seq 50); do
        tree_nodes | grep -q $'^1\tzelmo\t历史记录$' && break
        sleep 0.1
    done
    tree_nodes | grep -q $'^1\tzelmo\t历史记录$' || fail "History did not take the focus: $(tree_nodes | grep $'^1\t')"
    # A Shift first, for the first key a new virtual keyboard may lose, and
    # again if that was not enough.
    for _ in $(seq 3); do
        wtype -k Shift_L -k Escape
        for _ in $(seq 20); do
            has_window "历史记录" || break 2
            sleep 0.1
        done
    done
    has_window "历史记录" && fail "Esc did not close History"
    echo "PASS: the phase-end window showed beside the terminal, which kept the focus and the text typed; History, opened, took the focus (${verdict#ok })"
elif [[ $case == phase_end ]]; then
    # It goes once the break starts.
    "$zelmoctl" toggle
    for _ in $(seq 50); do
        has_window "$window_name" || break
        sleep 0.1
    done
    has_window "$window_name" && fail "the phase-end window stayed after the break started"
    echo "PASS: with waybar's tray and no notification daemon the phase end shows zelmo's window, floating at its own size (${verdict#ok })"
else
    echo "PASS: Settings floats under sway at its own size (${verdict#ok })"
fi
"$zelmoctl" quit >/dev/null 2>&1 || true
