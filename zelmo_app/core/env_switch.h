// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

namespace zelmo {

// The words an on/off environment variable may hold, after trimming and lower-casing.
struct SwitchWords
{
    QStringList on;
    QStringList off;
};

// "1", "true", "yes", "y", "on" and "0", "false", "no", "n", "off".
const SwitchWords &yes_no_words();

// Reads the environment variable `name` as a switch: true for one of `words.on`,
// false for one of `words.off`, `default_value` when unset or anything else.
bool _env_truthy(const char *name, bool default_value, const SwitchWords &words = yes_no_words());

} // namespace zelmo
