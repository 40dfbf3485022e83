// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/window_rules.h"

namespace zelmo::platform {

// No Unix sockets here, and none of the compositors that listen on one.
std::optional<QByteArray> i3_ipc_exchange(const QString &, const QByteArray &, int)
{
    return std::nullopt;
}

} // namespace zelmo::platform
