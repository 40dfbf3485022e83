// SPDX-License-Identifier: MIT
#include "zelmo_app/notify/notifications_platform.h"
#include "zelmo_app/notify/toast_xml.h"
#include "zelmo_app/platform/windows_services.h"

// The Windows toast, its withdrawal and the beep, through the platform layer.

namespace zelmo {

namespace {

// What a click on the toast or its button reports.
const QString START_ARGUMENTS = QStringLiteral("start");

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
        const bool button = !n.action_label.isEmpty() && n.on_action;
        request.xml = toast_xml({request.heading, request.body, request.sound, request.loop,
                                 button ? n.action_label : QString(), button ? START_ARGUMENTS : QString()},
                                n.image_path);
        if (button) {
            // Only our own arguments count: a click on a toast of an older run
            // that Windows still shows reaches us with the same ones.
            request.on_activated = [run = n.on_action](const QString &arguments) {
                if (arguments == START_ARGUMENTS)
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
