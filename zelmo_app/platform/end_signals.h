// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <functional>

namespace zelmo::platform {

// Turns SIGTERM, SIGINT and SIGHUP (a logout, `kill`, systemd) into a call of
// `on_end` from the event loop of `context`'s thread, so that the program ends
// as its own Quit does. The handler itself only writes one byte to a socket,
// all that is safe inside a signal. Nothing happens where the platform has no
// such signals. Returns whether the signals are caught.
bool route_end_signals(QObject *context, std::function<void()> on_end);

} // namespace zelmo::platform
