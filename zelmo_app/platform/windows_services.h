// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace zelmo::platform {

// The class of zelmo's toast activator: Windows creates it (starting zelmo
// when none runs) for a toast clicked after its pop-up, from the Action Center
// too. The Start-menu shortcut names it as System.AppUserModel.ToastActivatorCLSID.
inline constexpr char TOAST_ACTIVATOR_CLSID[] = "{8ADF3A5C-200D-4A1D-AA8A-A4135096AC8E}";
// What the activator's registered command passes to zelmo.exe.
inline constexpr char TOAST_ACTIVATED_ARGUMENT[] = "-ToastActivated";

// What one Windows toast carries. `xml` is the whole toast document, built
// from the other fields by the notifier; the Windows layer shows it as it is.
struct ToastRequest
{
    QString app_id;
    QString heading;
    QString body;
    QString sound;
    bool loop = false;
    QString xml;
    // Runs on the GUI thread with the arguments of what was clicked (the toast
    // or its button) while this process still runs; not part of the value.
    std::function<void(const QString &arguments)> on_activated;

    friend bool operator==(const ToastRequest &a, const ToastRequest &b)
    {
        return a.app_id == b.app_id && a.heading == b.heading && a.body == b.body && a.sound == b.sound
               && a.loop == b.loop && a.xml == b.xml;
    }
    friend bool operator!=(const ToastRequest &a, const ToastRequest &b) { return !(a == b); }
};

// The name and icon the toasts of an application id show, registered for the
// current user: Windows drops an unpackaged program's toasts without an error
// while its id is unknown.
struct ToastIdentity
{
    QString app_id;
    QString display_name;
    QString icon_path; // native separators; empty registers no icon

    friend bool operator==(const ToastIdentity &a, const ToastIdentity &b)
    {
        return a.app_id == b.app_id && a.display_name == b.display_name && a.icon_path == b.icon_path;
    }
    friend bool operator!=(const ToastIdentity &a, const ToastIdentity &b) { return !(a == b); }
};

// The Windows toast facility, the system beep and what start-up asks of the
// process. Each call returns false when the service cannot be reached or fails;
// elsewhere than on Windows they only return false, or are empty. Tests replace
// the members to exercise the Windows decisions.
struct WindowsServices
{
    QString toast_facility_name; // named in the warning when a toast fails
    // False also when toasts are turned off for the id, since Show() then drops them silently.
    std::function<bool(const ToastRequest &)> show_toast;
    // Takes the toast shown last off the screen and out of the action centre;
    // its click does nothing from then on. Safe to call when none is shown.
    std::function<void()> withdraw_toast;
    std::function<bool()> beep; // the asterisk (information) sound
    // Writes the identity under HKCU\Software\Classes\AppUserModelId; empty where
    // nothing needs registering.
    std::function<bool(const ToastIdentity &)> register_identity;
    // Makes `app_id` the AppUserModelID of this process. Windows reads it once,
    // before the process shows anything, so start-up sets it before any window.
    std::function<bool(const QString &app_id)> set_process_app_id;
    // The process's AppUserModelID as Windows reports it; std::nullopt when it
    // reports none (Wine 8 has the call as a stub).
    std::function<std::optional<QString>()> process_app_id;
    // Whether standard error leads somewhere: a console, a file or a pipe.
    std::function<bool()> stderr_is_open;
    // Registers this process's class object of TOAST_ACTIVATOR_CLSID: each
    // click Windows delivers to it then runs `on_activate` on the GUI thread
    // with the toast's arguments. False when COM refuses it.
    std::function<bool(std::function<void(const QString &arguments)> on_activate)> register_toast_activator;
    // Takes the class object back; no click arrives after it. Safe when none is registered.
    std::function<void()> revoke_toast_activator;
    // The command under HKCU\Software\Classes\CLSID\{…}\LocalServer32;
    // std::nullopt when there is none.
    std::function<std::optional<QString>()> toast_activator_command;
    std::function<bool(const QString &command)> set_toast_activator_command;

    QString registered_app_id; // the id registered in this run, once that succeeded
};

WindowsServices &windows_services();

// Before a toast: registers `app_id` with the icon file `icon_path` (native
// separators; empty for none) unless this run already did. False only when the
// registration itself fails.
bool ensure_toast_identity(WindowsServices &services, const QString &app_id, const QString &icon_path);

// The activator's registered command for the program `program` (native
// separators): the quoted path and TOAST_ACTIVATED_ARGUMENT.
QString toast_activator_command(const QString &program);
// The program such a command starts: its first, quoted or bare, word.
QString toast_activator_program(const QString &command);
// Writes the activator's command for `program` when none is registered or
// the one registered starts a program that is gone. One naming another copy
// that exists is left alone: an installed zelmo keeps its registration when a
// portable one runs. False only when writing it fails.
bool ensure_toast_activator(WindowsServices &services, const QString &program);

// Run first thing at start-up: a Windows GUI program's messages go to the
// debugger unless a console is attached, so whenever standard error leads
// somewhere they are sent there instead. A value the user set is kept.
void route_messages_to_stderr(const WindowsServices &services);

} // namespace zelmo::platform
