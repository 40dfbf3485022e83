#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The finished-timer sound, heard: a PulseAudio server with a null sink on a
# private runtime folder, whose monitor parec records while a one-minute focus
# ends through the notification server double. By $ZELMO_SOUND_CASE:
#   plays     a server whose capabilities lack "sound": zelmo plays one sound
#   server    a server that lists "sound" plays it itself: zelmo plays none
#   silenced  as "plays", with ZELMO_SOUND=0: none
#   off       as "plays", with the sound switched off in zelmo.conf: none, and
#             the server is asked for none
#   on        as "plays", with the sound switched on in zelmo.conf: one sound
# sox measures the recording.
set -euo pipefail
zelmo=$1
zelmoctl=$2
here=$(cd "$(dirname "$0")" && pwd)
case=${ZELMO_SOUND_CASE:?which case to run}

if [[ -z ${ZELMO_SOUND_BUS:-} ]]; then
    ZELMO_SOUND_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$here/lib.sh"
mkdir -p "$out" "$data"
printf '{"focus_minutes": 1, "short_break_minutes": 2, "long_break_minutes": 3}' >"$data/config.json"
if [[ $case == off || $case == on ]]; then
    mkdir -p "$HOME/.config/zelmo"
    [[ $case == on ]] && switch=true || switch=false
    printf '[notify]\nsound=%s\n' "$switch" >"$HOME/.config/zelmo/zelmo.conf"
fi

caps=(actions body body-markup persistence)
[[ $case == server ]] && caps+=(sound)
log="$out/calls.jsonl"
: >"$log"
ready="$ZELMO_E2E_HOME/server.ready"
/usr/bin/python3 "$here/notification_server.py" "$ready" "$log" "${caps[@]}" &
background+=($!)
for _ in $(seq 100); do [[ -s $ready ]] && break; sleep 0.1; done
[[ -s $ready ]] || fail "the notification server double did not start"

# The sound server of this test alone: one null sink, reached through its own socket.
pulse="$XDG_RUNTIME_DIR/pulse"
mkdir -m 700 -p "$pulse"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    -L "module-null-sink sink_name=zelmo_null" \
    -L "module-native-protocol-unix socket=$pulse/native auth-anonymous=1" >"$out/pulseaudio.log" 2>&1 &
background+=($!)
export PULSE_SERVER="unix:$pulse/native"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || fail "PulseAudio did not start: $(cat "$out/pulseaudio.log")"
pactl set-default-sink zelmo_null

[[ $case == silenced ]] && export ZELMO_SOUND=0
start_zelmo "$zelmo" --icon
"$zelmoctl" start focus
recording="$ZELMO_E2E_HOME/sink.wav"
parec -d zelmo_null.monitor --rate=8000 --channels=1 --file-format=wav "$recording" &
recorder=$!
background+=($recorder)

calls_named() { grep -c "\"call\": \"$1\"" "$log" || true; }
for _ in $(seq 900); do [[ $(calls_named Notify) -ge 1 ]] && break; sleep 0.1; done
[[ $(calls_named Notify) -ge 1 ]] || fail "no Notify call at the end of the phase: $(tray_state)"
sleep 4 # the sound is two seconds long
kill "$recorder"
wait "$recorder" 2>/dev/null || true
sox "$recording" -n stat 2>"$out/sox_stat.txt" || fail "sox could not read the recording"
peak=$(awk '/Maximum amplitude/ {print $3}' "$out/sox_stat.txt")
seconds=$(awk '/Length \(seconds\)/ {print $3}' "$out/sox_stat.txt")
greater "$seconds" 60 || fail "the recording is only $seconds s long"
if [[ $case == off ]]; then
    grep '"call": "Notify"' "$log" | grep -q '"suppress-sound": {"signature": "b", "value": true}' ||
        fail "the server was not asked for silence: $(cat "$log")"
    ! grep '"call": "Notify"' "$log" | grep -q '"sound-name"' || fail "the server was asked for a sound: $(cat "$log")"
fi
if [[ $case == plays || $case == on ]]; then
    greater "$peak" 0.01 || fail "no sound reached the sink (peak $peak)"
    # One sound: the loud part lasts about as long as the theme's one sound.
    sox "$recording" -n silence 1 0.05 0.2% reverse silence 1 0.05 0.2% reverse stat 2>"$out/sox_sound.txt"
    loud=$(awk '/Length \(seconds\)/ {print $3}' "$out/sox_sound.txt")
    greater 4 "$loud" || fail "sound over $loud s: more than one"
    echo "PASS: the phase end played one sound (peak $peak, $loud s)"
else
    greater 0.001 "$peak" || fail "a sound was played (peak $peak)"
    echo "PASS: the phase end played no sound ($case)"
fi
