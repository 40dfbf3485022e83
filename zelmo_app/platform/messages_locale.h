// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

namespace zelmo::platform {

// The locale that messages follow where the environment sets it (Linux and
// the like): LC_ALL, LC_MESSAGES or LANG, the first one set and not empty, or
// an empty name when none is. std::nullopt on Windows and macOS, where the
// system's settings name the language instead.
std::optional<QString> messages_locale();

} // namespace zelmo::platform
