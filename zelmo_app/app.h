#pragma once

#include <QString>

class QApplication;

namespace zelmo {

// The whole life of the program; the result is the process exit status.
int run(int argc, char *argv[]);

namespace app {

inline constexpr int EXIT_NO_SYSTEM_TRAY = 2;

bool _is_macos();
// Reads the environment variable `name` as a yes/no switch.
bool _env_truthy(const char *name, bool default_value);
// On macOS applies the Dock policy; true exactly when the accessory policy (no Dock icon) was set.
bool _set_macos_activation_policy();
// The ten-line explanation written when no system tray exists.
QString _tray_unavailable_message();
void _report_tray_unavailable(QApplication &app);

} // namespace app
} // namespace zelmo
