// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

namespace zelmo::platform {

// An environment variable's value as text. Windows keeps the environment as
// text; elsewhere it is bytes, read as UTF-8, and `faithful` is false when they
// are not UTF-8: `text` then only shows them, with the faults replaced.
struct EnvironmentText
{
    QString text;
    bool faithful = true;
};

// The variable `name`, std::nullopt when it is unset.
std::optional<EnvironmentText> environment_text(const char *name);

// The folder the variable `name` names: std::nullopt when it is unset, empty
// or not an absolute path by the system's rules.
std::optional<EnvironmentText> environment_folder(const char *name);

// The user's home where the system keeps it outside the environment (Windows:
// the user's profile, which no variable moves); std::nullopt where HOME names it.
std::optional<QString> profile_home();

} // namespace zelmo::platform
