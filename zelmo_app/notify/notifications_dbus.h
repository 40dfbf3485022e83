// SPDX-License-Identifier: MIT
#pragma once

#include "zelmo_app/notify/notifications_server.h"

#include <memory>

namespace zelmo {

// The notification server on the session bus, through Qt D-Bus
// (notifications_dbus.cpp); none where the build has no D-Bus
// (notifications_dbus_stub.cpp).
std::unique_ptr<NotificationServer> make_dbus_notification_server();

} // namespace zelmo
