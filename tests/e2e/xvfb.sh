# SPDX-License-Identifier: MIT
# Starting a private Xvfb display; sourced by xsession.sh and lib.sh.

# Starts Xvfb, its output in file $1, and sets `xvfb_pid` and `xvfb_display`
# (":N"); fails when none starts. The display is the lowest free one or, with
# ZELMO_E2E_DISPLAYS=FIRST-LAST (or FIRST, for FIRST and up), the lowest free
# one in that range, so that runs given ranges of their own never meet.
start_xvfb() {
    local log=$1 first=0 last=0 n fd fd_file
    local number=()
    if [[ -n ${ZELMO_E2E_DISPLAYS:-} ]]; then
        [[ $ZELMO_E2E_DISPLAYS =~ ^([0-9]+)(-([0-9]+))?$ ]] ||
            { echo "ZELMO_E2E_DISPLAYS is neither FIRST-LAST nor FIRST: $ZELMO_E2E_DISPLAYS" >"$log"; return 1; }
        first=${BASH_REMATCH[1]}
        last=${BASH_REMATCH[3]:-59535}
    fi
    fd_file=$(mktemp)
    for ((n = first; n <= last; n++)); do
        [[ -n ${ZELMO_E2E_DISPLAYS:-} ]] && number=(":$n")
        : >"$fd_file"
        # Xvfb writes its display's number to the descriptor once it listens.
        exec {fd}>"$fd_file"
        Xvfb "${number[@]}" -displayfd "$fd" -screen 0 1280x800x24 -nolisten tcp >"$log" 2>&1 &
        xvfb_pid=$!
        exec {fd}>&-
        for _ in $(seq 100); do
            [[ -s $fd_file ]] && break
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.05
        done
        if [[ -s $fd_file ]]; then
            xvfb_display=":$(head -n1 "$fd_file")"
            rm -f "$fd_file"
            return 0
        fi
        if kill -0 "$xvfb_pid" 2>/dev/null; then
            # Running but silent: not a display taken by someone else.
            kill "$xvfb_pid" 2>/dev/null || true
            wait "$xvfb_pid" 2>/dev/null || true
            break
        fi
        wait "$xvfb_pid" 2>/dev/null || true
        # That number is in use: the next one. Any other failure ends the search.
        grep -q 'already active\|Cannot establish any listening sockets' "$log" || break
    done
    rm -f "$fd_file"
    return 1
}
