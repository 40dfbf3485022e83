#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A phase end with an `ended` hook that sleeps, beside the same build's phase
# end without one, three of each side by side (see one.sh):
#     bash bench/phase_end/hook.sh BUILD_DIR
# prints each run's longest status answer (the GUI thread's longest stall) and,
# with the hook, the time from the Notify call to the hook's start.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
xs="$here/../../tests/e2e/xsession.sh"
run() { bash "$xs" --tray -- bash "$here/one.sh" "$build/bin/zelmo" "$build/bin/zelmoctl" at_once 0 "$1" 2>/dev/null | tail -n1; }
for i in 1 2 3; do
    run none >/tmp/zelmo-hook-measure.$$.none.$i &
    run hook >/tmp/zelmo-hook-measure.$$.hook.$i &
done
wait
for i in 1 2 3; do
    printf 'no hook:        %s\n' "$(cat /tmp/zelmo-hook-measure.$$.none.$i)"
    printf 'sleeping hook:  %s\n' "$(cat /tmp/zelmo-hook-measure.$$.hook.$i)"
done
rm -f /tmp/zelmo-hook-measure.$$.*
