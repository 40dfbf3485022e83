#pragma once

#include <QString>

#include <optional>

namespace zelmo::platform {

// The operating system's name, lower-cased: "windows", "darwin", or another
// name (such as "linux") that the program treats like Linux.
QString system_name();

// Lets tests pose as another platform; std::nullopt restores the real name.
void set_system_name_for_testing(std::optional<QString> name);

} // namespace zelmo::platform
