#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command on a private X display and stops everything it started afterwards.
#
#   xsession.sh [--tray] -- command [args...]
#
# Starts Xvfb on a free display number (in ZELMO_E2E_DISPLAYS, see xvfb.sh)
# and, with --tray, Debian's trayer as an XEmbed system-tray host. The command sees DISPLAY, and a private HOME and
# XDG_DATA_HOME under ZELMO_E2E_HOME (made fresh here). Its exit status is ours.
set -euo pipefail

with_tray=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --tray) with_tray=1; shift ;;
        --) shift; break ;;
        *) echo "xsession.sh: unknown option $1" >&2; exit 64 ;;
    esac
done
[[ $# -gt 0 ]] || { echo "xsession.sh: no command given" >&2; exit 64; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
start_xvfb "$work/xvfb.log" || { echo "xsession.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 70; }
pids+=("$xvfb_pid")
export DISPLAY=$xvfb_display
# Under load the display may take a moment to accept clients after it reported itself.
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

if [[ $with_tray == 1 ]]; then
    # The panel appears once trayer has set itself up as the tray manager; a
    # trayer that gave up (seen when many displays start at once) is started again.
    ready=0
    for _ in 1 2 3; do
        trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel --height 32 \
            --SetDockType true --transparent false --tint 0x303030 >"$work/trayer.log" 2>&1 &
        trayer_pid=$!
        pids+=("$trayer_pid")
        for _ in $(seq 300); do
            xwininfo -root -tree 2>/dev/null | grep -q '"panel"' && { ready=1; break; }
            kill -0 "$trayer_pid" 2>/dev/null || break
            sleep 0.05
        done
        [[ $ready == 1 ]] && break
        kill "$trayer_pid" 2>/dev/null || true
        sleep 0.5
    done
    [[ $ready == 1 ]] || { echo "xsession.sh: trayer did not start" >&2; cat "$work/trayer.log" >&2; exit 70; }
    sleep 0.2
fi

export ZELMO_E2E_HOME="$work/home"
mkdir -p "$ZELMO_E2E_HOME"
export HOME="$ZELMO_E2E_HOME" XDG_DATA_HOME="$ZELMO_E2E_HOME/.local/share"
# state.json's folder follows each HOME a script gives (~/.local/state), never the
# caller's; so do the hooks (~/.config/zelmo/hooks): a developer's own never run here.
unset XDG_STATE_HOME XDG_CONFIG_HOME
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb
# The desktop's own session bus may have a StatusNotifierItem host, which Qt
# would prefer to the tray host here; a test that wants a bus starts its own.
unset DBUS_SESSION_BUS_ADDRESS
# Nor is the desktop's own sway or i3 asked for zelmo's window rules.
unset SWAYSOCK I3SOCK

set +e
"$@"
status=$?
set -e
exit $status
