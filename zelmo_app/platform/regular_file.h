// SPDX-License-Identifier: MIT
#pragma once

#include <QFile>
#include <QIODevice>
#include <QString>

namespace zelmo::platform {

// Opens the existing file `path` into `file` with `mode` (ReadOnly, or
// ReadWrite / WriteOnly with Append) when it is a regular file, a link
// followed. A fifo, a device or a folder at the name is refused without
// waiting on it: opening a fifo would block until a writer comes. Never
// creates or truncates anything. On POSIX systems `file` is opened on the
// descriptor whose type was checked, and its fileName() is empty from then on.
bool open_regular_file(QFile &file, const QString &path, QIODevice::OpenMode mode);

} // namespace zelmo::platform
