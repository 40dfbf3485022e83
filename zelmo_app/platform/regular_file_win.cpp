// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/regular_file.h"

#include <QFileInfo>

namespace zelmo::platform {

bool open_regular_file(QFile &file, const QString &path, QIODevice::OpenMode mode)
{
    // No fifo or device can stand at a name in a folder here; a folder is
    // told by its attributes, a link followed.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return false;
    file.setFileName(path);
    return file.open(mode | QIODevice::ExistingOnly);
}

} // namespace zelmo::platform
