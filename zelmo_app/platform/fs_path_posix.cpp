// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/fs_path.h"

#include <QFile>

namespace zelmo::platform {

// Both directions use QFile's name encoding, as the POSIX system calls elsewhere in this folder
// do, so one QString names one file throughout.
std::filesystem::path fs_path(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString from_fs_path(const std::filesystem::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

} // namespace zelmo::platform
