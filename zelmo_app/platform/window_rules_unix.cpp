// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/window_rules.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QtEndian>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zelmo::platform {

namespace {

// Carries out one i3-ipc request and reply over a non-blocking Unix socket. i3_ipc_exchange()
// connects, sends the message, then reads a header and the payload whose length it announces; a
// failure at any step gives std::nullopt. The steps share one deadline, so a slow one leaves less
// time for the rest. The header's 14 bytes are 6 of magic, 4 of length and 4 of type.
constexpr int HEADER_SIZE = 14;
// A reply to one command is a few dozen bytes; anything far larger is not one.
constexpr quint32 MAX_REPLY = 64 * 1024;

// Waits for `events` on `fd` until `deadline`; false once it has passed.
bool wait_for(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, int(deadline.remainingTime()));
        if (ready > 0)
            return true;
        // A signal ends poll() early with EINTR; the next round waits only for the time still
        // left.
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

bool write_all(int fd, const QByteArray &data, const QDeadlineTimer &deadline)
{
    qsizetype done = 0;
    while (done < data.size()) {
        if (!wait_for(fd, POLLOUT, deadline))
            return false;
        // MSG_NOSIGNAL: a compositor that went away must not end zelmo with SIGPIPE.
        const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return false;
        if (n > 0)
            done += n;
    }
    return true;
}

bool read_exactly(int fd, char *out, qsizetype size, const QDeadlineTimer &deadline)
{
    qsizetype done = 0;
    while (done < size) {
        if (!wait_for(fd, POLLIN, deadline))
            return false;
        const ssize_t n = ::recv(fd, out + done, size_t(size - done), 0);
        // Zero means the peer closed the connection, so a reply cut short counts as a failure;
        // EINTR and EAGAIN just lead to another wait.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return false;
        if (n > 0)
            done += n;
    }
    return true;
}

} // namespace

std::optional<QByteArray> i3_ipc_exchange(const QString &socket, const QByteArray &message, int timeout_ms)
{
    const QByteArray path = QFile::encodeName(socket);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because the zeroed byte after the copy serves as
    // its terminator.
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return std::nullopt;
    const QDeadlineTimer deadline(timeout_ms);
    std::optional<QByteArray> reply;
    // Inside a lambda, each early return still reaches the close() below.
    [&] {
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
            // A connection in progress turns writable when it has finished, whether or not it
            // succeeded; SO_ERROR tells which.
            if (errno != EINPROGRESS || !wait_for(fd, POLLOUT, deadline))
                return;
            int error = 0;
            socklen_t length = sizeof(error);
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
                return;
        }
        if (!write_all(fd, message, deadline))
            return;
        char header[HEADER_SIZE];
        if (!read_exactly(fd, header, HEADER_SIZE, deadline) || std::memcmp(header, "i3-ipc", 6) != 0)
            return;
        const quint32 size = qFromLittleEndian<quint32>(header + 6);
        // The length comes from the peer, so it is bounded before that much memory is allocated.
        if (size > MAX_REPLY)
            return;
        QByteArray payload(qsizetype(size), Qt::Uninitialized);
        // With a length of 0 nothing is read and the reply is an empty payload, not std::nullopt.
        if (read_exactly(fd, payload.data(), payload.size(), deadline))
            reply = payload;
    }();
    ::close(fd);
    return reply;
}

} // namespace zelmo::platform
