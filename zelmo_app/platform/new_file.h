// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

namespace zelmo::platform {

enum class NewFile {
    written, // created, filled and flushed to the disk
    taken,   // something (a file, a link, a folder, a fifo) already has the name
    failed,  // anything else; nothing is left at the name
};

// Creates the file `path` anew and writes `bytes` into it. Never opens what is
// already there and never follows a link at the name, so nothing planted there
// receives the bytes.
NewFile write_new_file(const QString &path, const QByteArray &bytes);

} // namespace zelmo::platform
