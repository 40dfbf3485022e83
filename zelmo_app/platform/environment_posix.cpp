// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/environment.h"

#include <QByteArray>

namespace zelmo::platform {

namespace {
// Validity is judged on the bytes, since a replacement character in the decoded text could also be
// genuine.
EnvironmentText from_bytes(const QByteArray &bytes)
{
    return {QString::fromUtf8(bytes), bytes.isValidUtf8()};
}
} // namespace

std::optional<EnvironmentText> environment_text(const char *name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return from_bytes(qgetenv(name));
}

std::optional<EnvironmentText> environment_folder(const char *name)
{
    const QByteArray bytes = qgetenv(name);
    // An unset variable reads as an empty array, so unset, empty and relative values all fail this
    // one test.
    if (!bytes.startsWith('/'))
        return std::nullopt;
    return from_bytes(bytes);
}

std::optional<QString> profile_home()
{
    return std::nullopt;
}

} // namespace zelmo::platform
