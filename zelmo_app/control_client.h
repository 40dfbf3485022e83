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
// and messages to `err`; returns the command's exit status. A watch runs until
// the program quits; with `plain` it prints only each line's text.
int run_request(const QString &name, const Request &request, bool plain, std::FILE *out, std::FILE *err);

} // namespace zelmo::control
