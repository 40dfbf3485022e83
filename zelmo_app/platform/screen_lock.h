// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <memory>

namespace zelmo::platform {

// Tells when the user's session locks and unlocks its screen; nothing more.
// What a lock means for the timer is decided above this layer.
class ScreenLockSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    // Sent on each change only: true as the screen locks, false as it unlocks.
    void locked_changed(bool locked);
};

// This platform's listener; where none is known it never reports.
std::unique_ptr<ScreenLockSource> make_screen_lock_source();

} // namespace zelmo::platform
