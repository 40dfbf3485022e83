#include "zelmo_app/platform/windows_services.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shobjidl_core.h>

#include <winrt/Windows.Data.Xml.Dom.h>
#include <winrt/Windows.UI.Notifications.h>

#include <cstdint>

// Linked from here so the build files stay the same on every platform.
#pragma comment(lib, "windowsapp")
#pragma comment(lib, "user32")
#pragma comment(lib, "advapi32")
#pragma comment(lib, "shell32")

namespace zelmo::platform {

namespace {

using namespace winrt::Windows::Data::Xml::Dom;
using namespace winrt::Windows::UI::Notifications;

winrt::hstring to_hstring(const QString &text)
{
    return winrt::hstring(reinterpret_cast<const wchar_t *>(text.utf16()),
                          static_cast<uint32_t>(text.size()));
}

// QString's UTF-16 buffer ends in a null, as the Windows calls want.
const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

bool set_string_value(HKEY key, const wchar_t *name, const QString &value)
{
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(wide(value)), bytes)
           == ERROR_SUCCESS;
}

bool register_identity(const ToastIdentity &identity)
{
    const QString path = QStringLiteral("Software\\Classes\\AppUserModelId\\") + identity.app_id;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(path), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    bool ok = set_string_value(key, L"DisplayName", identity.display_name);
    if (ok && !identity.icon_path.isEmpty())
        ok = set_string_value(key, L"IconUri", identity.icon_path);
    RegCloseKey(key);
    return ok && SUCCEEDED(SetCurrentProcessExplicitAppUserModelID(wide(identity.app_id)));
}

bool stderr_is_open()
{
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE
           && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool show_toast(const ToastRequest &request)
{
    try {
        // The texts go in as text nodes of the system template, so whatever
        // looks like markup in them stays literal.
        XmlDocument doc =
            ToastNotificationManager::GetTemplateContent(ToastTemplateType::ToastText02);
        XmlNodeList texts = doc.GetElementsByTagName(L"text");
        if (texts.Length() < 2)
            return false;
        texts.Item(0).AppendChild(doc.CreateTextNode(to_hstring(request.heading)));
        texts.Item(1).AppendChild(doc.CreateTextNode(to_hstring(request.body)));

        XmlElement audio = doc.CreateElement(L"audio");
        audio.SetAttribute(L"src", to_hstring(request.sound));
        audio.SetAttribute(L"loop", request.loop ? L"true" : L"false");
        doc.DocumentElement().AppendChild(audio);

        ToastNotifier notifier =
            ToastNotificationManager::CreateToastNotifier(to_hstring(request.app_id));
        // Turned off by the user or by policy, Show() would drop the toast quietly.
        if (notifier.Setting() != NotificationSetting::Enabled)
            return false;
        notifier.Show(ToastNotification(doc));
        return true;
    } catch (...) {
        // C++/WinRT reports by throwing: missing runtime, refused identifier,
        // broken template all mean no toast.
        return false;
    }
}

bool beep()
{
    return MessageBeep(MB_ICONASTERISK) != FALSE;
}

} // namespace

WindowsServices &windows_services()
{
    static WindowsServices instance = [] {
        WindowsServices services;
        services.toast_facility_name = QStringLiteral("Windows toast");
        services.show_toast = show_toast;
        services.beep = beep;
        services.register_identity = register_identity;
        services.stderr_is_open = stderr_is_open;
        return services;
    }();
    return instance;
}

} // namespace zelmo::platform
