// SPDX-License-Identifier: MIT
#pragma once

// Test-only access to the client's waits and output; not part of its interface.

#include <QString>

#include <cstdio>
#include <functional>

namespace zelmo::control {

// What write_text tries first, in the place of platform::write_console; an
// empty function restores that.
void set_console_writer_for_testing(std::function<bool(std::FILE *, const QString &)> writer);

// How long run_request waits for the connection and then for the answer; a
// value below 0 restores ANSWER_WAIT_MS.
void set_answer_wait_for_testing(int ms);

// How long a watch waits for a zelmo's first line before it shows it as not
// responding; a value below 0 restores the usual 1.5 s.
void set_watch_answer_wait_for_testing(int ms);

} // namespace zelmo::control
