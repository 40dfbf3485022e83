// SPDX-License-Identifier: MIT
#include "zelmo_app/core/env_switch.h"

#include <QtGlobal>

namespace zelmo {

// Reads on/off environment variables by looking up their trimmed, lower-cased text in two word
// lists.
const SwitchWords &yes_no_words()
{
    static const SwitchWords words{{"1", "true", "yes", "y", "on"}, {"0", "false", "no", "n", "off"}};
    return words;
}

bool _env_truthy(const char *name, bool default_value, const SwitchWords &words)
{
    // A variable that is set but empty passes this test, matches neither default list and still
    // ends at default_value.
    if (!qEnvironmentVariableIsSet(name))
        return default_value;
    const QString value = qEnvironmentVariable(name).trimmed().toLower();
    if (words.on.contains(value))
        return true;
    if (words.off.contains(value))
        return false;
    return default_value;
}

} // namespace zelmo
