// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace zelmo::platform {

// Whether another user could change a file or folder, as ssh judges its own.
enum class FileTrust { trusted, missing, not_owned, group_writable, other_writable };

// The file or folder at `path`, links followed: owned by this process's user
// and writable by nobody else. Windows answers trusted: its ACLs are another
// matter, left to the folder's place in the user's own profile.
FileTrust file_trust(const QString &path);

} // namespace zelmo::platform
