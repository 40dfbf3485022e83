// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zelmo {

class NotificationServer;

// The AppUserModelID of zelmo's toasts, which the Start-menu shortcut carries too.
inline constexpr char APP_USER_MODEL_ID[] = "ZelmoApp";

// A picture of its own for a notification, in place of the one use_server()
// and set_toast_icon() give; `name`, a plain word, names the file the Windows
// toast reads it from.
struct NotificationPicture
{
    QString name;
    QImage image;
};

// Shows one desktop notification by the platform's own means (a Windows toast;
// on macOS a native notification, the fallback and an on-screen Qt toast; on
// Linux and the like the desktop's notification server when one is given and
// answers), and uses the fallback alone where that is missing or fails.
class Notifier
{
public:
    using Fallback = std::function<void(const QString &title, const QString &message)>;

    explicit Notifier(QString app_id = QString::fromLatin1(APP_USER_MODEL_ID), Fallback fallback = {});
    ~Notifier();
    Notifier(Notifier &&) noexcept;
    Notifier &operator=(Notifier &&) noexcept;

    // What a phase end does besides the fallback's message when it takes the
    // fallback on Linux and the like: zelmo's own window, with the button,
    // until withdraw() hides it; and the finished-timer sound, played wherever
    // the notification cannot play it itself.
    struct PhaseEndHooks
    {
        std::function<void(const QString &title, const QString &message, const QString &action_label,
                           std::function<void()> on_action)>
            show_window;
        std::function<void()> hide_window;
        std::function<void()> play_sound;
    };
    void set_phase_end_hooks(PhaseEndHooks hooks);
    // The sound switch of zelmo's preferences (on unless told): off, a phase
    // end plays no sound of zelmo's and asks the server for none either.
    void set_sound(bool on);

    // Sends the notifications of Linux and the like to `server` first, with
    // `image` as their picture. Without it they take the fallback.
    void use_server(std::unique_ptr<NotificationServer> server, QImage image = {});

    // Never lets a failure escape: each path logs its warning and moves on.
    void notify(const QString &title, const QString &message) noexcept;
    // A message about zelmo itself: the notification server where one is used,
    // else the fallback; never a toast or a beep.
    void notify_message(const QString &title, const QString &message) noexcept;
    // The end of a phase. Through a server it stays until withdraw(), replaces
    // the one before it, asks for the finished-timer sound (played by zelmo
    // where the server plays none; ZELMO_SOUND=0 silences that) and, where the
    // server shows actions, has one button labelled `action_label` that runs
    // `on_action`. Where the server is missing or fails, the fallback and the
    // phase-end window. On Windows and macOS the same as notify(). The server's
    // notification and the Windows toast show `picture` when it has an image.
    // The Windows toast has its button only with `action_arguments`, what its
    // click reports (to this run, or to the activator of a later one).
    void notify_phase_end(const QString &title, const QString &message, const QString &action_label,
                          std::function<void()> on_action, const NotificationPicture &picture = {},
                          const QString &action_arguments = {}) noexcept;
    // Takes the phase-end notification (and window) off the screen; its button does nothing from now on.
    void withdraw() noexcept;

    // The picture Windows shows with the toasts: the program's own drawing.
    void set_toast_icon(QImage icon) { _toast_icon = std::move(icon); }
    // Where the toast icon is written, in the app root.
    static QString toast_icon_path();

private:
    struct ServerPath;
    struct PhaseEndAction;
    struct Shared;

    bool _notify_server(const QString &title, const QString &message, const PhaseEndAction *action,
                        const QImage &image = {});
    // The Windows toast or the macOS notification, warned of when it fails.
    // With a button on Windows when `action_label` is not empty; its click, or
    // one on the toast, runs `on_action` on the GUI thread.
    bool _notify_platform(const QString &title, const QString &message, const QString &action_label = {},
                          std::function<void()> on_action = {}, const NotificationPicture &picture = {},
                          const QString &action_arguments = {});
    // The file of a toast's own picture, written once per name in a run; empty when it cannot be.
    QString _toast_picture_file(const NotificationPicture &picture);
    void _show_tray_popup_macos(const QString &title, const QString &message);
    void _show_qt_toast_macos(const QString &title, const QString &message);
    void _notify_fallback(const QString &title, const QString &message);

    QString _app_id;
    Fallback _fallback;
    QImage _toast_icon;
    // The icon's file once written in this run; empty when it could not be.
    std::optional<QString> _toast_icon_file;
    // The toasts' own pictures written in this run, by name.
    std::map<QString, QString> _toast_picture_files;
    // What the server path shares with the notifier: the fallback and the hooks.
    std::shared_ptr<Shared> _shared;
    // On the heap, so the server's connections keep their target when the notifier moves.
    std::unique_ptr<ServerPath> _server;
};

} // namespace zelmo
