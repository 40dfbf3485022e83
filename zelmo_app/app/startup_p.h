// SPDX-License-Identifier: MIT
#pragma once

// Test-only access to the start-up's texts; not part of its interface.

#include <QString>

#include "zelmo_app/app/startup.h"

namespace zelmo::app {

// The explanation written when no system tray exists, or on Linux no display
// at all, ten lines at most, with the advice of the platform it runs on (on
// Linux the current desktop's tray first), in the current language.
QString _tray_unavailable_message(bool no_display = false);

} // namespace zelmo::app
