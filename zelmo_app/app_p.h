#pragma once

// Test-only access to the start-up and assembly internals; not part of their interface.

#include <QString>

#include "zelmo_app/app.h"
#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/platform/screen_lock.h"

#include <functional>

namespace zelmo {

struct ControlActions;

namespace app {

bool _is_macos();
// On macOS applies the Dock policy; true exactly when the accessory policy (no Dock icon) was set.
bool _set_macos_activation_policy();
// The explanation written when no system tray exists, or on Linux no display
// at all, ten lines at most, with the advice of the platform it runs on (on
// Linux the current desktop's tray first), in the current language.
QString _tray_unavailable_message(bool no_display = false);
// The Linux tray hosts to suggest, the one of `current_desktop` (as
// XDG_CURRENT_DESKTOP names it) first.
QStringList _desktop_tray_lines(const QString &current_desktop);
// Sets up the translator in the desktop's language, for texts shown before
// config.json is read.
void _use_desktop_language();
void _report_tray_unavailable();
// True on Linux and the like when no display server can be reached: no
// DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM, and no -platform argument.
bool _no_graphical_session(int argc, char *argv[]);
void _write_tray_unavailable_message(bool no_display = false);
// Removes an XDG_RUNTIME_DIR that is not UTF-8 or not absolute from the
// environment, before Qt would make a folder of its own from it; returns whether it did.
bool _drop_unusable_runtime_dir();

// What commands from other processes do in the assembled program.
ControlActions _control_actions(Assembly &assembly);
// Whether files can be written in `dir`: it is a directory that takes a new
// file, or it is missing and its nearest existing ancestor is one.
bool _data_dir_usable(const QString &dir);

} // namespace app

struct AssemblyInternals
{
    // Tray messages (the notifier's fallback included) and the forced exit; tests replace them.
    static void set_tray_message(Assembly &assembly, Assembly::MessageSink sink)
    {
        assembly._show_message = std::move(sink);
    }
    static void set_exit(Assembly &assembly, std::function<void(int)> exit_now)
    {
        assembly._exit_now = std::move(exit_now);
    }
    static void set_failure_message_delay(Assembly &assembly, int ms)
    {
        assembly._failure_message_delay_ms = ms;
    }
    // The platform's screen lock listener (started now if it was not yet), so tests can lock and unlock.
    static platform::ScreenLockSource &screen_lock(Assembly &assembly)
    {
        assembly._listen_for_locks();
        return *assembly._screen_lock;
    }
};

} // namespace zelmo
