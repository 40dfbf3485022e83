// SPDX-License-Identifier: MIT
#pragma once

// The exit statuses of zelmoctl, which the client and the command line share.
namespace zelmo::control {

inline constexpr int EXIT_OK = 0;
// Nothing listens: no zelmo is running.
inline constexpr int EXIT_NOT_RUNNING = 1;
// Not possible now; nothing changed.
inline constexpr int EXIT_NOT_NOW = 3;
inline constexpr int EXIT_USAGE = 64;
// A zelmo is running but did not answer in time, or is at its connection
// limit: try again (EX_TEMPFAIL).
inline constexpr int EXIT_TEMPFAIL = 75;
// The running program did not understand the request (a different version).
inline constexpr int EXIT_PROTOCOL = 76;

} // namespace zelmo::control
