// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/fs_path.h"

namespace zelmo::platform {

std::filesystem::path fs_path(const QString &path)
{
    return std::filesystem::path(path.toStdWString());
}

} // namespace zelmo::platform
