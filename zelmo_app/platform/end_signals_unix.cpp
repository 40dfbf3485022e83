// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/end_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace zelmo::platform {

namespace {
// Written by the handler, read by the event loop.
int signal_fds[2] = {-1, -1};

extern "C" void on_end_signal(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full socket already holds a wake-up: the loss of this byte changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(signal_fds[0], &byte, 1);
    errno = saved;
}
} // namespace

bool route_end_signals(QObject *context, std::function<void()> on_end)
{
    if (signal_fds[0] != -1)
        return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signal_fds) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signal_fds[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [on_end = std::move(on_end)] {
        char bytes[16];
        while (::read(signal_fds[1], bytes, sizeof bytes) > 0) {}
        on_end();
    });
    struct sigaction action = {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return true;
}

} // namespace zelmo::platform
