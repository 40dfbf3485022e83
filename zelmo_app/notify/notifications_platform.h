// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>

namespace zelmo {

// One notification as the platform's own service is asked to show it.
struct PlatformNotification
{
    QString app_id;
    QString icon_path; // native separators; empty for none
    QString title;
    QString message;
    // A button with this label, whose click (or one on the notification) runs
    // `on_action` on the GUI thread; none when either is empty.
    QString action_label;
    std::function<void()> on_action;
    // A picture of this notification's own, native separators; empty for none.
    QString image_path;
    // What a click on it reports (toast_start_arguments); the Windows toast
    // has a button only when this is set too.
    QString action_arguments;
};

// The platform's own notification services, reduced to what the notifier asks
// of them, one file per platform: the Windows toast and beep over
// platform::windows_services() (notifications_windows.cpp), and on macOS the
// notification programs and the on-screen toast (notifications_macos.cpp).
// Each call does what it names and reports whether it worked; what is tried,
// what is warned of and when the fallback takes over is the notifier's. Both
// build everywhere, so that tests posing as either system exercise the
// notifier's choices through the services they replace.
class PlatformNotifications
{
public:
    virtual ~PlatformNotifications() = default;

    // What a warning about a failed notification calls the service.
    virtual QString name() const = 0;
    // False when the service is missing or failed.
    virtual bool show(const PlatformNotification &notification) = 0;
    // Takes the notification shown last off the screen; its button does
    // nothing from then on. Safe to call when none is shown.
    virtual void withdraw() = 0;
    // The sound that goes with a message the fallback shows in the
    // notification's place; nothing where the platform has none.
    virtual void beep() = 0;
    // A window of `text` at the top right of the screen that closes after
    // `duration_ms`; none without a screen, or where the platform shows none.
    // Only in a QApplication.
    virtual void show_window(const QString &text, int duration_ms) = 0;
};

PlatformNotifications &windows_notifications();
PlatformNotifications &macos_notifications();

} // namespace zelmo
