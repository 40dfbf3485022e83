// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/new_file.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zelmo::platform {

NewFile write_new_file(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL fails on any name that exists, a link included; O_NOFOLLOW makes
    // sure of the latter on systems that read O_EXCL loosely.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST || errno == ELOOP ? NewFile::taken : NewFile::failed;
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            at += n;
            left -= n;
        }
    }
    // Flushed before the rename that follows, so a power cut cannot put an empty file in place.
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(name.constData());
        return NewFile::failed;
    }
    return NewFile::written;
}

} // namespace zelmo::platform
