// SPDX-License-Identifier: MIT
#pragma once

namespace zelmo::platform {

// Raises the soft limit of open files to the hard one, as far as the system
// lets a process go; returns the soft limit then in force, or 0 where there
// is none to tell.
long raise_open_file_limit();

// The soft limit of open files now in force; 0 where there is none to tell.
long open_file_limit();

} // namespace zelmo::platform
