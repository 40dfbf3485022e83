// SPDX-License-Identifier: MIT
#include "zelmo_app/notify/notifications_platform.h"
#include "zelmo_app/notify/toast_xml.h"
#include "zelmo_app/platform/windows_services.h"

// The Windows toast, its withdrawal and the beep, through the platform layer.

namespace zelmo {

namespace {

class WindowsNotifications final : public PlatformNotifications
{
public:
    QString name() const override { return platform::windows_services().toast_facility_name; }

    bool show(const PlatformNotification &n) override
    {
        platform::WindowsServices &services = platform::windows_services();
        // An unregistered id would have its toast dropped without an error.
        if (!services.show_toast || !platform::ensure_toast_identity(services, n.app_id, n.icon_path))
            return false;
        platform::ToastRequest request{
            n.app_id, n.title, n.message, QStringLiteral("ms-winsoundevent:Notification.Default"), false, {}, {}};
        const bool button = !n.action_label.isEmpty() && n.on_action && !n.action_arguments.isEmpty();
        request.xml = toast_xml({request.heading, request.body, request.sound, request.loop,
                                 button ? n.action_label : QString(), button ? n.action_arguments : QString()},
                                n.image_path);
        if (button) {
            // Only this toast's own arguments count here; the activator takes
            // the clicks that come after the pop-up, from any run.
            request.on_activated = [run = n.on_action, own = n.action_arguments](const QString &arguments) {
                if (arguments == own)
                    run();
            };
        }
        return services.show_toast(request);
    }

    void withdraw() override
    {
        if (const auto &withdraw_toast = platform::windows_services().withdraw_toast)
            withdraw_toast();
    }

    void beep() override
    {
        if (const auto &beep = platform::windows_services().beep)
            beep();
    }

    void show_window(const QString &, int) override {}
};

} // namespace

PlatformNotifications &windows_notifications()
{
    static WindowsNotifications instance;
    return instance;
}

} // namespace zelmo
