#include "zelmo_app/platform/windows_services.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <winrt/Windows.Data.Xml.Dom.h>
#include <winrt/Windows.UI.Notifications.h>

#include <cstdint>

// Linked from here so the build files stay the same on every platform.
#pragma comment(lib, "windowsapp")
#pragma comment(lib, "user32")

namespace zelmo::platform {

namespace {

using namespace winrt::Windows::Data::Xml::Dom;
using namespace winrt::Windows::UI::Notifications;

winrt::hstring to_hstring(const QString &text)
{
    return winrt::hstring(reinterpret_cast<const wchar_t *>(text.utf16()),
                          static_cast<uint32_t>(text.size()));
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
        notifier.Show(ToastNotification(doc));
        return true;
    } catch (...) {
        // Missing runtime, refused identifier, broken template: all mean no toast.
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
    static WindowsServices instance{QStringLiteral("Windows toast"), show_toast, beep};
    return instance;
}

} // namespace zelmo::platform
