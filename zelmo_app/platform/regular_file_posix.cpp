// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zelmo::platform {

bool open_regular_file(QFile &file, const QString &path, QIODevice::OpenMode mode)
{
    if (path.isEmpty())
        return false;
    int flags = O_RDONLY;
    if (mode & QIODevice::WriteOnly)
        flags = mode & QIODevice::ReadOnly ? O_RDWR : O_WRONLY;
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    // O_NONBLOCK makes the open of a fifo return at once, and the type is
    // checked on what was opened, so nothing swapped in after a look at the
    // name can slip through. O_NOCTTY: a terminal device never becomes ours.
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do
        fd = ::open(name.constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st;
    const int kept = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || kept < 0 || ::fcntl(fd, F_SETFL, kept & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace zelmo::platform
