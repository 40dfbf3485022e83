// SPDX-License-Identifier: MIT
#pragma once

// Test-only controls of the platform name; not part of its interface.

#include <QString>

#include <optional>

namespace zelmo::platform {

// Lets tests pose as another platform; std::nullopt restores the real name.
void set_system_name_for_testing(std::optional<QString> name);

} // namespace zelmo::platform
