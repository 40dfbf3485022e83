// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace zelmo {

// The whole life of the program; the result is the process exit status.
int run(int argc, char *argv[]);
// The tray program, once the command line has been read.
int run_tray(int argc, char *argv[]);

namespace app {

inline constexpr int EXIT_NO_SYSTEM_TRAY = 2;
// No place to listen for commands that only this user can reach.
inline constexpr int EXIT_NO_SAFE_PLACE = 1;

bool _is_macos();
// On macOS applies the Dock policy; true exactly when the accessory policy (no Dock icon) was set.
bool _set_macos_activation_policy();
// On Windows makes APP_USER_MODEL_ID the process's own, as Windows wants it
// before any window; a failure is warned of. True when it was set.
bool _set_app_user_model_id();
// Removes an XDG_RUNTIME_DIR that is not UTF-8 or not absolute from the
// environment, before Qt would make a folder of its own from it; returns whether it did.
bool _drop_unusable_runtime_dir();
// True on Linux and the like when no display server can be reached: no
// DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM, and no -platform argument.
bool _no_graphical_session(int argc, char *argv[]);
// Writes the explanation of a missing tray (or display) to standard error.
void _write_tray_unavailable_message(bool no_display = false);
// The same on standard error and in a message box.
void _report_tray_unavailable();

} // namespace app
} // namespace zelmo
