// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/messages_locale.h"

namespace zelmo::platform {

// Returns the first variable that is not empty: with LC_ALL="", LC_MESSAGES unset and
// LANG=de_DE.UTF-8 the result is de_DE.UTF-8.
std::optional<QString> messages_locale()
{
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!qEnvironmentVariableIsEmpty(variable))
            return qEnvironmentVariable(variable);
    }
    return QString();
}

} // namespace zelmo::platform
