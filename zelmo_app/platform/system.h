// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace zelmo::platform {

// The operating system's name, lower-cased: "windows", "darwin", or another
// name (such as "linux") that the program treats like Linux.
QString system_name();

// The two platforms the program tells apart, by system_name() in any letter case.
bool is_windows();
bool is_macos();

} // namespace zelmo::platform
