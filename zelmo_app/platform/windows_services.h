#pragma once

#include <QString>

#include <functional>

namespace zelmo::platform {

// What one Windows toast carries.
struct ToastRequest
{
    QString app_id;
    QString heading;
    QString body;
    QString sound;
    bool loop = false;

    friend bool operator==(const ToastRequest &a, const ToastRequest &b)
    {
        return a.app_id == b.app_id && a.heading == b.heading && a.body == b.body
               && a.sound == b.sound && a.loop == b.loop;
    }
    friend bool operator!=(const ToastRequest &a, const ToastRequest &b) { return !(a == b); }
};

// The Windows toast facility and the system beep. Each call returns false when
// the service cannot be reached or fails; elsewhere than on Windows both only
// return false. Tests replace the members to exercise the Windows decisions.
struct WindowsServices
{
    QString toast_facility_name;  // named in the warning when a toast fails
    std::function<bool(const ToastRequest &)> show_toast;
    std::function<bool()> beep;  // the asterisk (information) sound
};

WindowsServices &windows_services();

} // namespace zelmo::platform
