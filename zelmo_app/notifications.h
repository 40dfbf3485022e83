#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

namespace zelmo {

// A notification's title and message, as a pair.
class NotificationMessage
{
public:
    NotificationMessage() = default;
    NotificationMessage(QString title, QString message)
        : _title(std::move(title)), _message(std::move(message))
    {
    }

    const QString &title() const { return _title; }
    const QString &message() const { return _message; }

    friend bool operator==(const NotificationMessage &a, const NotificationMessage &b)
    {
        return a._title == b._title && a._message == b._message;
    }
    friend bool operator!=(const NotificationMessage &a, const NotificationMessage &b)
    {
        return !(a == b);
    }

private:
    QString _title;
    QString _message;
};

// Shows one desktop notification by the platform's own means (a Windows toast;
// on macOS a native notification, the fallback and an on-screen Qt toast), and
// uses the fallback alone where that is missing or fails.
class Notifier
{
public:
    using Fallback = std::function<void(const QString &title, const QString &message)>;

    explicit Notifier(QString app_id = QStringLiteral("ZelmoApp"), Fallback fallback = {});

    // Never lets a failure escape: each path logs its warning and moves on.
    void notify(const QString &title, const QString &message) noexcept;

    // The picture Windows shows with the toasts: the program's own drawing.
    void set_toast_icon(QImage icon) { _toast_icon = std::move(icon); }
    // Where the toast icon is written, in the app root.
    static QString toast_icon_path();

private:
    bool _notify_macos(const QString &title, const QString &message);
    void _show_tray_popup_macos(const QString &title, const QString &message);
    void _show_qt_toast_macos(const QString &title, const QString &message);
    void _notify_fallback(const QString &title, const QString &message);
    void _beep_windows();
    void _notify_windows(const QString &title, const QString &message);

    QString _app_id;
    Fallback _fallback;
    QImage _toast_icon;
    // The icon's file once written in this run; empty when it could not be.
    std::optional<QString> _toast_icon_file;
};

} // namespace zelmo
