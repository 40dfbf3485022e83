// SPDX-License-Identifier: MIT
#pragma once

// Test-only access to the notifier's server and waits; not part of its interface.

#include "zelmo_app/notify/notifications_server.h"

#include <functional>
#include <memory>

namespace zelmo {

// What make_session_notification_server() makes from now on; empty restores the real one.
void set_session_notification_server_for_testing(std::function<std::unique_ptr<NotificationServer>()> make);

// How long the notifier waits for a server's answer before it takes the
// fallback; a value below 0 restores the usual few seconds.
void set_answer_limit_for_testing(int ms);

// How long terminal-notifier or osascript may run before it is killed and the
// fallback shows the message; a value below 0 restores the usual 2.5 s.
void set_program_run_limit_for_testing(int ms);

} // namespace zelmo
