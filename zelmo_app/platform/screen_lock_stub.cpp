// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/screen_lock.h"

namespace zelmo::platform {

// Hands out a plain ScreenLockSource, with no system notification wired to it here.
std::unique_ptr<ScreenLockSource> make_screen_lock_source()
{
    return std::make_unique<ScreenLockSource>();
}

} // namespace zelmo::platform
