// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/messages_locale.h"

namespace zelmo::platform {

std::optional<QString> messages_locale()
{
    return std::nullopt;
}

} // namespace zelmo::platform
