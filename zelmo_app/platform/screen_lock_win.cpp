// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/screen_lock.h"

#include "zelmo_app/platform/windows_headers.h"

#include <wtsapi32.h>

namespace zelmo::platform {

namespace {

const wchar_t WINDOW_CLASS[] = L"ZelmoSessionLock";

// A message-only window that Windows tells of this session's locks. Its own
// window procedure receives WM_WTSSESSION_CHANGE however it is delivered,
// which a filter on Qt's message queue would miss for a sent message.
class WtsLockSource : public ScreenLockSource
{
public:
    WtsLockSource()
    {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = &WtsLockSource::_window_procedure;
        window_class.hInstance = instance;
        window_class.lpszClassName = WINDOW_CLASS;
        RegisterClassW(&window_class); // fails harmlessly when already registered
        _window = CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
        if (!_window)
            return;
        SetWindowLongPtrW(_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        _registered = WTSRegisterSessionNotification(_window, NOTIFY_FOR_THIS_SESSION) != FALSE;
    }

    ~WtsLockSource() override
    {
        if (!_window)
            return;
        if (_registered)
            WTSUnRegisterSessionNotification(_window);
        SetWindowLongPtrW(_window, GWLP_USERDATA, 0);
        DestroyWindow(_window);
    }

private:
    static LRESULT CALLBACK _window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        if (message == WM_WTSSESSION_CHANGE) {
            auto *self = reinterpret_cast<WtsLockSource *>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (self && wparam == WTS_SESSION_LOCK)
                Q_EMIT self->locked_changed(true);
            else if (self && wparam == WTS_SESSION_UNLOCK)
                Q_EMIT self->locked_changed(false);
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    HWND _window = nullptr;
    bool _registered = false;
};

} // namespace

std::unique_ptr<ScreenLockSource> make_screen_lock_source()
{
    return std::make_unique<WtsLockSource>();
}

} // namespace zelmo::platform
