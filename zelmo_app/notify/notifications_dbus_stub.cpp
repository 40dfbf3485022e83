// SPDX-License-Identifier: MIT
#include "zelmo_app/notify/notifications_dbus.h"

namespace zelmo {

std::unique_ptr<NotificationServer> make_dbus_notification_server()
{
    return nullptr;
}

} // namespace zelmo
