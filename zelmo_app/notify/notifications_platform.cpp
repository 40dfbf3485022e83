// SPDX-License-Identifier: MIT
#include "zelmo_app/notify/notifications.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QRegularExpression>

#include "zelmo_app/core/env_switch.h"
#include "zelmo_app/core/logging.h"
#include "zelmo_app/notify/notifications_platform.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/storage/file_io.h"
#include "zelmo_app/storage/paths.h"

#include <algorithm>
#include <limits>
#include <optional>

// What the notifier decides on Windows and macOS: the toast's icon, the
// warnings and the fallback, the beep, and after a macOS notification the tray
// popup and the on-screen Qt toast. The services themselves are
// notifications_windows.cpp and notifications_macos.cpp.

namespace zelmo {

namespace {

constexpr qint64 TOAST_MIN_MS = 1000;
constexpr qint64 TOAST_MAX_MS = 15000;

// Unlike the Dock switch, these two are turned off by three words only, as
// documented for them: "off" or "n" leave the popup and the toast on.
bool disabled_by(const char *variable)
{
    static const SwitchWords off_words{{}, {"no", "0", "false"}};
    return !_env_truthy(variable, true, off_words);
}

// `icon` written as a PNG file at `path`, given back native, or an empty path when it cannot be written.
QString write_toast_icon(const QImage &icon, const QString &path)
{
    if (icon.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !icon.save(&buffer, "PNG"))
        return {};
    if (!QDir().mkpath(paths::app_root_dir()) || !write_file_atomically(path, png))
        return {};
    return QDir::toNativeSeparators(path);
}

// The toast's lifetime in milliseconds, or nothing when the variable is not an integer.
std::optional<int> toast_duration_ms()
{
    QString raw = qEnvironmentVariableIsSet("ZELMO_QT_TOAST_DURATION_MS")
                      ? qEnvironmentVariable("ZELMO_QT_TOAST_DURATION_MS").trimmed()
                      : QString();
    if (raw.isEmpty())
        raw = QStringLiteral("4500");
    static const QRegularExpression integer(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    if (!integer.match(raw).hasMatch())
        return std::nullopt;
    bool ok = false;
    qint64 value = raw.toLongLong(&ok);
    if (!ok) // more digits than fit: still an integer, just far out of range
        value = raw.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                                 : std::numeric_limits<qint64>::max();
    return int(std::clamp(value, TOAST_MIN_MS, TOAST_MAX_MS));
}

PlatformNotifications &own_services()
{
    return platform::is_windows() ? windows_notifications() : macos_notifications();
}

} // namespace

QString Notifier::toast_icon_path()
{
    return QDir(paths::app_root_dir()).filePath(QStringLiteral("toast_icon.png"));
}

QString Notifier::_toast_picture_file(const NotificationPicture &picture)
{
    auto it = _toast_picture_files.find(picture.name);
    if (it == _toast_picture_files.end()) {
        const QString path =
            QDir(paths::app_root_dir()).filePath(QStringLiteral("toast_icon_%1.png").arg(picture.name));
        it = _toast_picture_files.emplace(picture.name, write_toast_icon(picture.image, path)).first;
    }
    return it->second;
}

bool Notifier::_notify_platform(const QString &title, const QString &message, const QString &action_label,
                                std::function<void()> on_action, const NotificationPicture &picture,
                                const QString &action_arguments)
{
    PlatformNotifications &services = own_services();
    const bool windows = platform::is_windows();
    // Written anew each run, so the icon follows the program's drawing. An icon
    // that cannot be written leaves the toasts without one.
    if (windows && !_toast_icon_file)
        _toast_icon_file = write_toast_icon(_toast_icon, toast_icon_path());
    // Its own picture, written once per name as the icon is.
    const QString image_path = windows && !picture.image.isNull() ? _toast_picture_file(picture) : QString();
    const bool shown = services.show({_app_id, windows ? *_toast_icon_file : QString(), title, message, action_label,
                                      std::move(on_action), image_path, action_arguments});
    if (shown)
        return true;
    if (windows)
        qCWarning(lcNotifications, "%s notification failed, using fallback", qUtf8Printable(services.name()));
    else
        qCWarning(lcNotifications, "%s notification failed", qUtf8Printable(services.name()));
    return false;
}

void Notifier::_show_tray_popup_macos(const QString &title, const QString &message)
{
    if (disabled_by("ZELMO_TRAY_POPUP") || !_fallback)
        return;
    // The caller's code, which may throw: the Qt toast still follows.
    try {
        _fallback(title, message);
    } catch (...) {
        qCWarning(lcNotifications, "macOS tray popup failed");
    }
}

void Notifier::_show_qt_toast_macos(const QString &title, const QString &message)
{
    if (disabled_by("ZELMO_QT_TOAST"))
        return;
    // qGuiApp is only a cast of the core instance, so ask what kind it is.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    // A widget made without a widgets application would abort the process.
    if (!QCoreApplication::instance()->inherits("QApplication")) {
        qCWarning(lcNotifications, "macOS Qt toast failed");
        return;
    }
    // Without a screen there is no toast, and nothing to warn of.
    if (!QGuiApplication::primaryScreen())
        return;
    const std::optional<int> duration = toast_duration_ms();
    if (!duration) {
        qCWarning(lcNotifications, "macOS Qt toast failed");
        return;
    }
    own_services().show_window((title + QLatin1Char('\n') + message).trimmed(), *duration);
}

} // namespace zelmo
