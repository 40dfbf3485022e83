// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/windows_services.h"

#include <QDir>
#include <QFileInfo>

#include "zelmo_app/platform/system.h"

namespace zelmo::platform {

namespace {
// Decides when zelmo's toast identity and activator command have to be registered and whether Qt's
// messages go to standard error. The system is reached through the function members of
// WindowsServices, and an empty member means there is nothing to do, which counts as success. The
// identity is remembered for the run in registered_app_id, while the activator command is read
// back and compared at each call.
const char FORCE_STDERR[] = "QT_FORCE_STDERR_LOGGING";
} // namespace

bool ensure_toast_identity(WindowsServices &services, const QString &app_id, const QString &icon_path)
{
    if (!services.register_identity || services.registered_app_id == app_id)
        return true;
    const ToastIdentity identity{app_id, QStringLiteral("zelmo"), icon_path};
    if (!services.register_identity(identity))
        return false;
    // Set only after success, so a failed registration is tried again at the next call.
    services.registered_app_id = app_id;
    return true;
}

QString toast_activator_command(const QString &program)
{
    return QLatin1Char('"') + program + QLatin1String("\" ") + QLatin1String(TOAST_ACTIVATED_ARGUMENT);
}

QString toast_activator_program(const QString &command)
{
    const QString text = command.trimmed();
    if (text.startsWith(QLatin1Char('"'))) {
        const qsizetype end = text.indexOf(QLatin1Char('"'), 1);
        // For `"a b" -x` the closing quote is at 4, so mid(1, 3) gives `a b`. Without a closing
        // quote the result is empty, which ensure_toast_activator() treats as a program that is
        // gone.
        return end < 0 ? QString() : text.mid(1, end - 1);
    }
    return text.section(QLatin1Char(' '), 0, 0);
}

bool ensure_toast_activator(WindowsServices &services, const QString &program)
{
    if (!services.toast_activator_command || !services.set_toast_activator_command || program.isEmpty())
        return true;
    const QString wanted = toast_activator_command(program);
    if (const std::optional<QString> registered = services.toast_activator_command()) {
        if (*registered == wanted)
            return true;
        const QString other = toast_activator_program(*registered);
        if (!other.isEmpty() && QFileInfo(QDir::fromNativeSeparators(other)).isFile())
            return true;
    }
    return services.set_toast_activator_command(wanted);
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
