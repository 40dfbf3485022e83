// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/console.h"

namespace zelmo::platform {

// Terminals here take the UTF-8 bytes themselves.
bool write_console(std::FILE *, const QString &)
{
    return false;
}

} // namespace zelmo::platform
