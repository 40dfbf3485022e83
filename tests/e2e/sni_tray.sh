#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The StatusNotifierItem path, as KDE, GNOME's AppIndicator extension and the
# wlroots panels use it: on a private session bus with a StatusNotifierWatcher
# (sni_host.py) and a notification daemon (dunst), the program registers its
# item instead of an XEmbed icon. sni_host.py checks the icon, the tooltip,
# the menu, and the notification at the end of a one-minute focus, in German.
set -euo pipefail
zelmo=$1
here=$(cd "$(dirname "$0")" && pwd)

# A session bus of our own, gone with this script.
if [[ -z ${ZELMO_SNI_BUS:-} ]]; then
    ZELMO_SNI_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$here/lib.sh"
mkdir -p "$out" "$data"
printf '{"focus_minutes": 1, "short_break_minutes": 2, "long_break_minutes": 3, "language": "de"}' \
    >"$data/config.json"

start_dunst

# Debian's own interpreter, which sees the python3-dbus-next package.
ready="$ZELMO_E2E_HOME/host.ready"
/usr/bin/python3 "$here/sni_host.py" "$ready" "$(dirname "$zelmo")/zelmo_app/i18n/de.json" "$out" &
host=$!
background+=($host)
for _ in $(seq 100); do [[ -s $ready ]] && break; sleep 0.1; done
[[ -s $ready ]] || fail "the StatusNotifierItem host did not start"

start_zelmo "$zelmo"

status=0
wait "$host" || status=$?
# Without trayer there is no XEmbed tray here: had the program missed the
# StatusNotifierItem path, it would have ended with status 2.
kill -0 "$pid" 2>/dev/null || { status=1; echo "FAIL: zelmo ended: $(cat "$ZELMO_E2E_HOME/stderr")" >&2; }
cp "$ZELMO_E2E_HOME/stderr" "$out/stderr" 2>/dev/null || true
exit $status
