// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <cstdio>
#include <optional>

namespace zelmo::platform {

// Waits up to `timeout_ms` for the reader of `out` (a pipe, a terminal) to go:
// true once it has, false when the time passed first. std::nullopt at once
// where the system cannot wait on a stream, so the caller waits its own way.
std::optional<bool> wait_for_reader_to_go(std::FILE *out, int timeout_ms);

// Sleeps until the socket `socket_fd` has something to read, the reader of
// `out` has gone or `timeout_ms` have passed (-1: no limit), so a quiet wait
// costs no wake-ups: true when the reader has gone. False at once for a socket
// without a descriptor; std::nullopt at once where the system cannot wait so.
std::optional<bool> wait_for_input_or_reader_to_go(qintptr socket_fd, std::FILE *out, int timeout_ms);

} // namespace zelmo::platform
