// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

namespace zelmo::platform {

enum class ActivationPolicy { regular, accessory };

// The two AppKit calls the program makes on macOS. Each returns false when
// AppKit cannot be reached or the call fails. Elsewhere both only return false;
// tests replace the members to exercise the macOS decisions on Linux.
struct AppKit
{
    std::function<bool(ActivationPolicy)> set_activation_policy;
    std::function<bool()> activate_ignoring_other_apps;
};

AppKit &appkit();

} // namespace zelmo::platform
