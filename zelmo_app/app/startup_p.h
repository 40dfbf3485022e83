// SPDX-License-Identifier: MIT
#pragma once

// Test-only access to the start-up's texts; not part of its interface.

#include <QString>

#include "zelmo_app/app/startup.h"
#include "zelmo_app/control/control_protocol.h"

namespace zelmo::app {

// The explanation written when no system tray exists, or on Linux no display
// at all, ten lines at most, with the advice of the platform it runs on (on
// Linux the current desktop's tray first), in the current language.
QString _tray_unavailable_message(bool no_display = false);

// Windows started this zelmo for a toast's click: hands the toast's arguments
// (an activate request) to the zelmo listening at `server_name`. True once that
// one has taken them; false when none answers, and this one starts itself.
bool _hand_over_activation(const QString &server_name, const control::Request &request);

} // namespace zelmo::app
