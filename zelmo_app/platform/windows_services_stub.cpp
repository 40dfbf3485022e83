#include "zelmo_app/platform/windows_services.h"

namespace zelmo::platform {

WindowsServices &windows_services()
{
    static WindowsServices instance{QStringLiteral("Windows toast"),
                                    [](const ToastRequest &) { return false; },
                                    [] { return false; }};
    return instance;
}

} // namespace zelmo::platform
