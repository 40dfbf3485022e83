// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/windows_services.h"

#include "zelmo_app/platform/system.h"

namespace zelmo::platform {

namespace {
const char FORCE_STDERR[] = "QT_FORCE_STDERR_LOGGING";
} // namespace

bool ensure_toast_identity(WindowsServices &services, const QString &app_id, const QString &icon_path)
{
    if (!services.register_identity || services.registered_app_id == app_id)
        return true;
    const ToastIdentity identity{app_id, QStringLiteral("zelmo"), icon_path};
    if (!services.register_identity(identity))
        return false;
    services.registered_app_id = app_id;
    return true;
}

void route_messages_to_stderr(const WindowsServices &services)
{
    if (!is_windows() || qEnvironmentVariableIsSet(FORCE_STDERR))
        return;
    // Qt reads the variable once, at its first message: this must come before any.
    if (services.stderr_is_open && services.stderr_is_open())
        qputenv(FORCE_STDERR, "1");
}

} // namespace zelmo::platform
