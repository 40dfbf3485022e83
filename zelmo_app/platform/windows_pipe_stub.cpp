// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/windows_pipe.h"

namespace zelmo::platform {

// Elsewhere than on Windows the commands go through a Unix socket instead.

bool commands_use_pipes()
{
    return false;
}

std::optional<QString> user_session_pipe_name()
{
    return std::nullopt;
}

PipeOpen open_pipe_client(const QString &, int)
{
    return {};
}

PipeServerOwner pipe_server_owner(qintptr)
{
    return PipeServerOwner::unknown;
}

bool pipe_client_is_this_user(qintptr)
{
    return false;
}

void close_pipe_handle(qintptr) {}

bool pipe_exists(const QString &)
{
    return false;
}

} // namespace zelmo::platform
