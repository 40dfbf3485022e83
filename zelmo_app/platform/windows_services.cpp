#include "zelmo_app/platform/windows_services.h"

#include <QBuffer>
#include <QDir>

#include "zelmo_app/file_io.h"
#include "zelmo_app/paths.h"
#include "zelmo_app/platform/system.h"

namespace zelmo::platform {

namespace {
const char FORCE_STDERR[] = "QT_FORCE_STDERR_LOGGING";

// The PNG file of the toast icon, or an empty path when it cannot be written.
QString write_toast_icon(const QImage &icon)
{
    if (icon.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !icon.save(&buffer, "PNG"))
        return {};
    const QString path = toast_icon_path();
    if (!QDir().mkpath(paths::app_root_dir()) || !write_file_atomically(path, png))
        return {};
    return QDir::toNativeSeparators(path);
}
} // namespace

QString toast_icon_path()
{
    return QDir(paths::app_root_dir()).filePath(QStringLiteral("toast_icon.png"));
}

bool ensure_toast_identity(WindowsServices &services, const QString &app_id)
{
    if (!services.register_identity || services.registered_app_id == app_id)
        return true;
    // The icon is written anew each run, so it follows the program's drawing.
    const ToastIdentity identity{app_id, QStringLiteral("zelmo"),
                                 write_toast_icon(services.toast_icon)};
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
