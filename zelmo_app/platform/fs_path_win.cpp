// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/fs_path.h"

namespace zelmo::platform {

std::filesystem::path fs_path(const QString &path)
{
    return std::filesystem::path(path.toStdWString());
}

QString from_fs_path(const std::filesystem::path &path)
{
    return QString::fromStdWString(path.native());
}

} // namespace zelmo::platform
