// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/file_trust.h"

#include <QFileInfo>

namespace zelmo::platform {

// Tests existence alone; an empty path, or a link whose target is gone, gives missing.
FileTrust file_trust(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path) ? FileTrust::trusted : FileTrust::missing;
}

} // namespace zelmo::platform
