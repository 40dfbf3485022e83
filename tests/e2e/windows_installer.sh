#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows installer and the portable zip under Wine, inside xsession.sh --tray:
#   windows_installer.sh SETUP.exe PORTABLE.zip
# A silent per-user install with the start at log-in lays the program (with
# Qt's translations) under %LOCALAPPDATA%\Programs\zelmo with its Start-menu
# shortcut and its entries for "Apps & features" (with the program's icon) and
# log-in; zelmo starts from the shortcut and docks,
# and its Settings take that log-in entry for their own. The toast activator's
# registration names the installed zelmo.exe, and a zelmo that Windows starts
# for a toast's click hands it to the running one and ends. The silent uninstall
# removes all of that and leaves %APPDATA% as it was.
# The zip's programs run from wherever it is unpacked, and its zelmo registers
# the activator itself. It makes a prefix of its own.
set -euo pipefail
setup=$(realpath "$1")
portable=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
# A new prefix each run, as on a machine that never had zelmo: Wine links the
# profile's Desktop and Documents to the HOME it was made under, and the one
# here is gone after the run (a prefix kept with such links breaks the shell's
# start of shortcuts). Wine's menu builder is left out: no desktop gets menus.
prefix_root=$(mktemp -d)
export WINEPREFIX=$prefix_root/prefix WINEDEBUG=-all LC_ALL=C.UTF-8 WINEDLLOVERRIDES=winemenubuilder.exe=d
wine=${ZELMO_WINE:-/usr/lib/wine/wine64}
wineserver=${ZELMO_WINESERVER:-/usr/lib/wine/wineserver}
mkdir -p "$out"
# The prefix's server, and any zelmo a failure left running, end with the run.
unpacked=""
trap 'end_background; "$wineserver" -k 2>/dev/null || true; rm -rf "$prefix_root" ${unpacked:+"$unpacked"}' EXIT
"$wine" wineboot -i >/dev/null 2>&1

user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
programs="$user_dir/AppData/Local/Programs/zelmo"
shortcut="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/zelmo.lnk"
data="$user_dir/AppData/Roaming/zelmo-tray-timer"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\zelmo'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
ctl() { "$wine" "$programs/zelmoctl.exe" "$@" 2>/dev/null | tr -d '\r'; }
activator_key='HKCU\Software\Classes\CLSID\{8ADF3A5C-200D-4A1D-AA8A-A4135096AC8E}'
reg_default() { "$wine" reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^.*REG_SZ *//p'; }
reg_value() { "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v n="$2" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'; }

# The user's data from an earlier use, which nothing here may touch.
mkdir -p "$data"
printf '{"focus_minutes": 30, "short_break_minutes": 5, "long_break_minutes": 15}' >"$data/config.json"
printf 'kept\r\n' >"$data/history.csv"

"$wine" "$setup" /S /AUTOSTART || fail "the silent install failed"
if ctl status >/dev/null; then fail "a zelmo runs before the one from the shortcut"; fi
for file in zelmo.exe zelmoctl.exe uninstall.exe Qt6Core.dll platforms/qwindows.dll \
            translations/qtbase_{zh_CN,ja,ru,fr,de}.qm; do
    [[ -f $programs/$file ]] || fail "the install lacks $file"
done
[[ -f $shortcut ]] || fail "no Start-menu shortcut"
[[ $(reg_value "$uninstall_key" DisplayName) == zelmo ]] || fail "no Apps & features entry"
[[ $(reg_value "$uninstall_key" UninstallString) == *'\Programs\zelmo\uninstall.exe"' ]] ||
    fail "uninstall string: $(reg_value "$uninstall_key" UninstallString)"
[[ $(reg_value "$run_key" zelmo) == *'\Programs\zelmo\zelmo.exe"' ]] || fail "the start at log-in was not set"
[[ $(reg_default "$activator_key\LocalServer32") == '"C:\users\'"$(id -un)"'\AppData\Local\Programs\zelmo\zelmo.exe" -ToastActivated' ]] ||
    fail "the toast activator's command: $(reg_default "$activator_key\LocalServer32")"
# Apps & features shows the tomato of zelmo.exe's own icon resource.
[[ $(reg_value "$uninstall_key" DisplayIcon) == *'\Programs\zelmo\zelmo.exe,0' ]] ||
    fail "DisplayIcon: $(reg_value "$uninstall_key" DisplayIcon)"
# A silent install speaks the language of the system, Wine's English here, and
# leaves it for the uninstaller.
[[ $(reg_value "$uninstall_key" InstallerLanguage) == 1033 ]] ||
    fail "installer language: $(reg_value "$uninstall_key" InstallerLanguage)"
# Whether Wine's shell links keep the AppUserModelID is only told, not required.
if iconv -f UTF-16LE -t UTF-8 "$shortcut" 2>/dev/null | grep -q ZelmoApp; then
    echo "the shortcut carries the AppUserModelID ZelmoApp"
else
    echo "note: Wine's shortcut does not keep the AppUserModelID (a property store Wine does not write)"
fi

# zelmo from the shortcut, as the Start menu starts it.
"$wine" start "C:\\users\\$(id -un)\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\zelmo.lnk"
for _ in $(seq 150); do [[ $(ctl status || true) == "Idle, next: Focus" ]] && break; sleep 0.2; done
[[ $(ctl status || true) == "Idle, next: Focus" ]] || fail "zelmo did not start from the shortcut"
wait_for_wine_tray_icon >/dev/null || fail "the installed zelmo did not dock$(tray_state)"
screenshot installed_zelmo


# The installer's log-in entry is the installed zelmo's own: Settings unticks
# it (a foreign one would show ticked and greyed out) and ticks it again.
toggle_autostart() {
    ctl settings >/dev/null
    local window
    window=$(wait_for_window Settings 30) || fail "the Settings window did not open"
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    sleep 0.5
    # Focus starts in the first spin box; the log-in box is the seventh field,
    # after the four durations, the language and the sound.
    xdotool key Tab Tab Tab Tab Tab Tab space
    sleep 0.3
    screenshot "settings_autostart_$1"
    xdotool key Return
    for _ in $(seq 100); do xwininfo -id "$window" 2>/dev/null | grep -q IsViewable || break; sleep 0.1; done
}
installed_run=$(reg_value "$run_key" zelmo)
toggle_autostart off
for _ in $(seq 50); do [[ -z $(reg_value "$run_key" zelmo) ]] && break; sleep 0.1; done
[[ -z $(reg_value "$run_key" zelmo) ]] || fail "Settings did not take the installer's log-in entry for zelmo's own"
toggle_autostart on
for _ in $(seq 50); do [[ -n $(reg_value "$run_key" zelmo) ]] && break; sleep 0.1; done
[[ $(reg_value "$run_key" zelmo) == "$installed_run" ]] ||
    fail "Settings wrote the log-in entry as '$(reg_value "$run_key" zelmo)', the installer as '$installed_run'"

# A toast clicked after its pop-up, as Windows delivers it to a zelmo it starts:
# the running zelmo takes the click, and only for the phase still on offer.
"$wine" "$programs/zelmo.exe" -ToastActivated start-short-break -Embedding >/dev/null 2>&1 ||
    fail "the zelmo started for a toast did not end with 0"
[[ $(ctl status) == "Idle, next: Focus" ]] || fail "a toast's click for another phase started one: $(ctl status)"
"$wine" "$programs/zelmo.exe" -ToastActivated start-focus >/dev/null 2>&1 ||
    fail "the zelmo started for a toast did not end with 0"
for _ in $(seq 50); do [[ $(ctl status) == Focus,* ]] && break; sleep 0.1; done
[[ $(ctl status) == Focus,* ]] || fail "the toast's click did not start the focus: $(ctl status)"
ctl stop >/dev/null

# What the user's data holds now (Settings has saved config.json) is what the uninstall must leave.
data_before=$(cd "$data" && sha256sum config.json history.csv)
grep -q '"focus_minutes": 30' "$data/config.json" || fail "Settings lost the earlier focus length: $(cat "$data/config.json")"

# The uninstaller asks the running zelmo to quit, and runs from a copy of itself.
"$wine" "$programs/uninstall.exe" /S || fail "the silent uninstall failed"
# It runs on after this returns: done once its last step, the Apps & features entry, is gone.
for _ in $(seq 300); do
    [[ ! -e $programs && -z $(reg_value "$uninstall_key" DisplayName) ]] && break
    sleep 0.1
done
[[ ! -e $programs ]] || fail "the program folder is left: $(find "$programs" | head)"
[[ ! -e $shortcut ]] || fail "the shortcut is left"
[[ -z $(reg_value "$uninstall_key" DisplayName) ]] || fail "the Apps & features entry is left"
[[ -z $(reg_value "$run_key" zelmo) ]] || fail "the start at log-in is left"
[[ $(cd "$data" && sha256sum config.json history.csv) == "$data_before" ]] || fail "the uninstall changed %APPDATA%"
if ctl status >/dev/null; then fail "zelmo still runs after the uninstall"; fi
"$wine" reg query "$activator_key" >/dev/null 2>&1 && fail "the toast activator's registration is left"

# The portable zip: the same programs, run from where it is unpacked.
unpacked=$(mktemp -d)
(cd "$unpacked" && unzip -q "$portable")
[[ -f $unpacked/zelmo.exe && -f $unpacked/platforms/qwindows.dll ]] || fail "the zip lacks the program"
set +e
answer=$("$wine" "$unpacked/zelmoctl.exe" status 2>&1 | tr -d '\r')
status=$?
set -e
[[ $status == 1 && $answer == "zelmoctl: no zelmo is running" ]] || fail "the zip's zelmoctl said '$answer' ($status)"
# With no installed copy's registration, the zip's zelmo writes its own.
"$wine" "$unpacked/zelmo.exe" >"$out/portable_stdout" 2>"$out/portable_stderr" &
background+=($!)
portable_ctl() { "$wine" "$unpacked/zelmoctl.exe" "$@" 2>/dev/null | tr -d '\r'; }
for _ in $(seq 150); do [[ $(portable_ctl status || true) == "Idle, next: Focus" ]] && break; sleep 0.2; done
[[ $(portable_ctl status || true) == "Idle, next: Focus" ]] || fail "the zip's zelmo did not start"
[[ $(reg_default "$activator_key\LocalServer32") == *'\zelmo.exe" -ToastActivated' &&
   $(reg_default "$activator_key\LocalServer32") != *'\Programs\zelmo\'* ]] ||
    fail "the zip's zelmo registered the toast activator as '$(reg_default "$activator_key\LocalServer32")'"
portable_ctl quit >/dev/null
echo "PASS: silent install, start from the shortcut, a toast's click handed over, uninstall that keeps %APPDATA%, portable zip"
