#pragma once

#include <QString>

#include "zelmo_app/control_protocol.h"

#include <cstdio>
#include <optional>

namespace zelmo::control {

// Sends one request to the zelmo at `name` and waits up to `timeout_ms` for its
// answer; absent when nobody listens or nobody answers in time.
std::optional<Answer> ask(const QString &name, const Request &request, int timeout_ms);

// Runs one command against the zelmo at `name`, writing its output to `out`
// and messages to `err`; returns the command's exit status.
int run_request(const QString &name, const Request &request, std::FILE *out, std::FILE *err);

// Follows the zelmo at `name`, one JSON object per line on `out` (with `plain`
// only its text): the not-running object while none runs, then whichever zelmo
// starts. Returns only when `out` is closed or the program speaks another protocol.
int watch(const QString &name, bool plain, std::FILE *out, std::FILE *err);

} // namespace zelmo::control
