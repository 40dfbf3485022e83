#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A first start on a Russian desktop speaks Russian and writes no config.json;
# a language in config.json wins over the desktop's.
set -euo pipefail
zelmo=$1
zelmoctl=$2
source "$(dirname "$0")/lib.sh"

export LANG=ru_RU.UTF-8
unset LC_ALL LC_MESSAGES LANGUAGE
start_zelmo "$zelmo" --icon
line=$("$zelmoctl" status) || fail "status: $line"
[[ $line == "Ожидание, далее: Фокус" ]] || fail "status on a Russian desktop: $line"
[[ ! -e "$data/config.json" ]] || fail "config.json was written at start"
"$zelmoctl" quit
wait_for_exit "$pid" 20 || fail "zelmo did not quit"

mkdir -p "$data"
printf '{"focus_minutes": 25, "short_break_minutes": 5, "long_break_minutes": 15, "language": "fr"}' \
    >"$data/config.json"
start_zelmo "$zelmo" --icon
line=$("$zelmoctl" status) || fail "status: $line"
[[ $line == "En attente, ensuite : Concentration" ]] || fail "status with French configured: $line"
"$zelmoctl" quit
wait_for_exit "$pid" 20 || fail "zelmo did not quit"
echo "PASS: the desktop's language at first start, config.json's language when it names one"
