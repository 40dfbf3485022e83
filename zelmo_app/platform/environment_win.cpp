// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/environment.h"

#include <QDir>

namespace zelmo::platform {

std::optional<EnvironmentText> environment_text(const char *name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    // Qt reads the variable as UTF-16 here, with no byte decoding that could fail, so the text is
    // always faithful.
    return EnvironmentText{qEnvironmentVariable(name), true};
}

std::optional<EnvironmentText> environment_folder(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    // An unset variable arrives as an empty string, so the first test covers both cases.
    if (value.isEmpty() || QDir::isRelativePath(value))
        return std::nullopt;
    return EnvironmentText{value, true};
}

std::optional<QString> profile_home()
{
    return QDir::homePath();
}

} // namespace zelmo::platform
