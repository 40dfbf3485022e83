// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Starting zelmo at log-in through the platform's own record, so nothing of it
// lives in config.json: a desktop entry in $XDG_CONFIG_HOME/autostart on Linux
// and the like, a LaunchAgent on macOS, a Run value on Windows. Only a record
// zelmo wrote is ever changed or removed.
namespace zelmo::autostart {

// none: nothing starts zelmo at log-in; ours: the record zelmo writes;
// foreign: the user's own record, which is shown but left alone.
enum class State { none, ours, foreign };

// The program a record starts: "zelmo" when the one found on PATH is this
// program, else this program's absolute path.
QString program_to_start();

// Where the record lives, as a message names it.
QString location();

State state();
// Writes zelmo's record for `program`; a foreign record is kept and counts as
// done. False when it cannot be written.
bool enable(const QString &program);
// Removes zelmo's own record; a foreign one is kept. False when it cannot be removed.
bool disable();

// The Exec line's value for `program`: quoted as the desktop entry format asks
// when it holds anything but plain path characters.
QString desktop_exec(const QString &program);

} // namespace zelmo::autostart
