// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/file_lock.h"

#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zelmo::platform {

namespace {

constexpr int RETRY_MS = 5;

} // namespace

FileLock::FileLock(const QString &path, int wait_ms)
{
    const QByteArray name = QFile::encodeName(path);
    QElapsedTimer waited;
    waited.start();
    while (true) {
        // O_NONBLOCK: a fifo at the name is refused below instead of waited on.
        const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            _status = errno == ENOENT || errno == ENOTDIR ? Status::not_regular : Status::failed;
            return;
        }
        struct stat opened = {};
        if (::fstat(fd, &opened) != 0) {
            ::close(fd);
            _status = Status::failed;
            return;
        }
        if (!S_ISREG(opened.st_mode)) {
            ::close(fd);
            _status = Status::not_regular;
            return;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Whoever held it may have renamed a new file over this one: the
            // lock counts only on the file that the name still shows.
            struct stat now = {};
            if (::stat(name.constData(), &now) == 0 && now.st_dev == opened.st_dev && now.st_ino == opened.st_ino) {
                _handle = fd;
                _status = Status::locked;
                return;
            }
            ::close(fd);
        } else {
            const int error = errno;
            ::close(fd);
            if (error != EWOULDBLOCK && error != EINTR) {
                _status = Status::failed;
                return;
            }
        }
        if (waited.elapsed() >= wait_ms) {
            _status = Status::busy;
            return;
        }
        ::usleep(RETRY_MS * 1000);
    }
}

FileLock::~FileLock()
{
    unlock();
}

void FileLock::unlock()
{
    if (_handle >= 0)
        ::close(int(_handle)); // closing the descriptor drops its flock
    _handle = -1;
}

} // namespace zelmo::platform
