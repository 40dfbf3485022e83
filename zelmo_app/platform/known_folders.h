// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

namespace zelmo::platform {

// The user's local application data folder, which stays on this machine (on
// Windows %LOCALAPPDATA%, else the shell's FOLDERID_LocalAppData). Elsewhere
// only a LOCALAPPDATA that names an absolute folder, which is how tests give
// one while they pose as Windows; std::nullopt when there is none.
std::optional<QString> local_app_data_dir();

} // namespace zelmo::platform
