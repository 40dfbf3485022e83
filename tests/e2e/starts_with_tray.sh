#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# With a tray host the program starts and keeps running until it is ended.
set -euo pipefail
zelmo=$1
source "$(dirname "$0")/lib.sh"

start_zelmo "$zelmo"
sleep 2
kill -0 "$pid" 2>/dev/null || fail "zelmo ended early: $(cat "$ZELMO_E2E_HOME/stderr")"
screenshot running
! grep -q '系统托盘' "$ZELMO_E2E_HOME/stderr" || fail "zelmo found no system tray"
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "PASS: stays running with a tray host"
