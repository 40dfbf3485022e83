#pragma once

// Test-only access to the notifier's server; not part of its interface.

#include "zelmo_app/notify/notifications_server.h"

#include <functional>
#include <memory>

namespace zelmo {

// What make_session_notification_server() makes from now on; empty restores the real one.
void set_session_notification_server_for_testing(std::function<std::unique_ptr<NotificationServer>()> make);

// How long the notifier waits for a server's answer before it takes the
// fallback; a value below 0 restores the usual few seconds.
void set_answer_limit_for_testing(int ms);

} // namespace zelmo
