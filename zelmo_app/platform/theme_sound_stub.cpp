// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/theme_sound.h"

namespace zelmo::platform {

bool play_theme_sound(const QStringList &, const QString &)
{
    return false;
}

} // namespace zelmo::platform
