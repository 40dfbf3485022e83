// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/run_key.h"

namespace zelmo::platform {

// The one static instance is handed out by reference, so a member replaced through it stays
// replaced for later callers.
RunKey &run_key()
{
    static RunKey instance{
        [](const QString &) { return std::optional<QString>(); },
        [](const QString &, const QString &) { return false; },
        [](const QString &) { return false; },
    };
    return instance;
}

} // namespace zelmo::platform
