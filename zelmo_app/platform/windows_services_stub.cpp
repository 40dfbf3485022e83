// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/windows_services.h"

namespace zelmo::platform {

WindowsServices &windows_services()
{
    // register_identity stays empty: there is nothing to register here.
    static WindowsServices instance = [] {
        WindowsServices services;
        services.toast_facility_name = QStringLiteral("Windows toast");
        services.show_toast = [](const ToastRequest &) { return false; };
        services.beep = [] { return false; };
        services.stderr_is_open = [] { return false; };
        return services;
    }();
    return instance;
}

} // namespace zelmo::platform
