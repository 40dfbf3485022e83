#pragma once

#include <QString>

#include <optional>

namespace zelmo::platform {

// The operating system's name, lower-cased: "windows", "darwin", or another
// name (such as "linux") that the program treats like Linux.
QString system_name();

// The two platforms the program tells apart, by system_name() in any letter case.
bool is_windows();
bool is_macos();

// Lets tests pose as another platform; std::nullopt restores the real name.
void set_system_name_for_testing(std::optional<QString> name);

} // namespace zelmo::platform
