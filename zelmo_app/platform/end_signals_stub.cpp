// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/end_signals.h"

namespace zelmo::platform {

bool route_end_signals(QObject *, std::function<void()>)
{
    return false;
}

} // namespace zelmo::platform
