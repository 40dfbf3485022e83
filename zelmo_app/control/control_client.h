// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

#include "zelmo_app/control/control_protocol.h"

#include <cstdio>
#include <optional>

namespace zelmo::control {

// Sends one request to the zelmo at `name` and waits up to `timeout_ms` in all
// for its answer; absent when nobody listens in a private folder, nobody
// answers in time, or the answer is no answer line.
std::optional<Answer> ask(const QString &name, const Request &request, int timeout_ms);

// `text` without control characters, fit to print from an answer: a line from
// the socket must not drive the terminal.
QString printable(QString text);

// Writes `text` to `stream`: to a console as its characters, so that any code
// page shows them, and to a file or pipe as UTF-8 bytes. False when the stream
// has been closed.
bool write_text(std::FILE *stream, const QString &text);

// On Windows, where Qt writes its messages in the ANSI code page, they reach
// standard error by write_text (with the message pattern applied) whenever it
// leads somewhere; the handler before takes them otherwise, and everywhere else.
// Returns that handler.
QtMessageHandler route_messages_as_text();

// Runs one command against the zelmo at `name`, writing its output to `out`
// and messages to `err`; returns the command's exit status.
int run_request(const QString &name, const Request &request, std::FILE *out, std::FILE *err);

// Follows the zelmo at `name`, one JSON object per line on `out` (with `plain`
// only its text): the not-running object while none runs, then whichever zelmo
// starts. Returns only when `out` is closed or the program speaks another protocol.
int watch(const QString &name, bool plain, std::FILE *out, std::FILE *err);

} // namespace zelmo::control
