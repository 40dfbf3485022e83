// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

namespace zelmo::platform {

// Plays the first of `event_ids` that the desktop's sound theme holds, at the
// desktop's volume and tagged as zelmo's, without waiting for it: on Linux
// and the like through libcanberra, on a worker thread. Returns false where
// this build has no such player.
bool play_theme_sound(const QStringList &event_ids, const QString &description);

} // namespace zelmo::platform
