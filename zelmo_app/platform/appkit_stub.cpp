// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/appkit.h"

namespace zelmo::platform {

AppKit &appkit()
{
    // One instance serves the whole process, so a replaced member stays replaced.
    static AppKit instance{[](ActivationPolicy) { return false; }, [] { return false; }};
    return instance;
}

} // namespace zelmo::platform
