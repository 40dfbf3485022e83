# Helpers shared by the end-to-end scripts; sourced, not run.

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
