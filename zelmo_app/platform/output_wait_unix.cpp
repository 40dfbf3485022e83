// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/output_wait.h"

#include <poll.h>
#include <stdio.h>

namespace zelmo::platform {

std::optional<bool> wait_for_reader_to_go(std::FILE *out, int timeout_ms)
{
    // Nothing asked for: POLLERR (a pipe without its reader) and POLLHUP (a
    // terminal hung up) come regardless.
    pollfd fd = {::fileno(out), 0, 0};
    return ::poll(&fd, 1, timeout_ms) > 0 && (fd.revents & (POLLERR | POLLHUP)) != 0;
}

std::optional<bool> wait_for_input_or_reader_to_go(qintptr socket_fd, std::FILE *out, int timeout_ms)
{
    pollfd fds[2] = {{int(socket_fd), POLLIN, 0}, {::fileno(out), 0, 0}};
    if (fds[0].fd < 0)
        return false;
    ::poll(fds, 2, timeout_ms);
    return (fds[1].revents & (POLLERR | POLLHUP)) != 0;
}

} // namespace zelmo::platform
