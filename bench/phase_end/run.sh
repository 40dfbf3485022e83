#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The phase end's costs, each beside a baseline zelmo (another build, such as
# one of an earlier commit) in the same run:
#     bash bench/phase_end/run.sh BASELINE_BUILD_DIR BUILD_DIR
# - with a hung notification server (it never answers): the GUI thread's
#   longest stall, as the longest wait for a `zelmoctl status` answer;
# - with a server that answers at once: the time from the deadline to the
#   Notify call on the server double, and the resident memory after the phase
#   end with the sound played through libcanberra and with ZELMO_SOUND=0.
# The five runs of one minute each go side by side; needs what the e2e tests need.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
base=$1
build=$2
xs="$here/../../tests/e2e/xsession.sh"
run() { bash "$xs" --tray -- bash "$here/one.sh" "$1/bin/zelmo" "$1/bin/zelmoctl" "$2" "$3" 2>/dev/null | tail -n1; }
run "$base" never 0 >/tmp/zelmo-measure.$$.1 &
run "$build" never 0 >/tmp/zelmo-measure.$$.2 &
run "$base" at_once 0 >/tmp/zelmo-measure.$$.3 &
run "$build" at_once 1 >/tmp/zelmo-measure.$$.4 &
run "$build" at_once 0 >/tmp/zelmo-measure.$$.5 &
wait
printf 'hung server, baseline:        %s\n' "$(cat /tmp/zelmo-measure.$$.1)"
printf 'hung server, this build:      %s\n' "$(cat /tmp/zelmo-measure.$$.2)"
printf 'prompt server, baseline:      %s\n' "$(cat /tmp/zelmo-measure.$$.3)"
printf 'prompt server, sound played:  %s\n' "$(cat /tmp/zelmo-measure.$$.4)"
printf 'prompt server, ZELMO_SOUND=0: %s\n' "$(cat /tmp/zelmo-measure.$$.5)"
rm -f /tmp/zelmo-measure.$$.*
