// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>
#include <QString>

// zelmo's own preferences beyond config.json, per machine: Qt's QSettings for
// organisation and application "zelmo" ($XDG_CONFIG_HOME/zelmo/zelmo.conf,
// HKCU\Software\zelmo\zelmo, ~/Library/Preferences/com.zelmo.zelmo.plist),
// one group per struct below. Keys zelmo does not know are kept as they are.
namespace zelmo {

Q_DECLARE_LOGGING_CATEGORY(lcPreferences)

struct Preferences
{
    // [notify]
    struct Notify
    {
        // The finished-timer sound at a phase end.
        bool sound = true;
    };
    Notify notify;

    friend bool operator==(const Preferences &a, const Preferences &b) { return a.notify.sound == b.notify.sound; }
    friend bool operator!=(const Preferences &a, const Preferences &b) { return !(a == b); }
};

namespace preferences {

// The store as messages name it: the file, or the registry key on Windows.
QString location();

// Never fails: a value that does not read gets its default, with one warning
// for it; a store that does not read at all gives the defaults.
Preferences load();

// False, with a warning, when the store cannot be written.
[[nodiscard]] bool save(const Preferences &preferences);

} // namespace preferences
} // namespace zelmo
