// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace zelmo {

// Where the program keeps its files. Every call computes its path anew; none of
// these functions creates a directory.
namespace paths {

QString app_name();
QString app_root_dir();
QString settings_ini_path();
// Empty when there is no usable data directory: no home, or a folder named by
// the environment in bytes that are not UTF-8. Paths below it are empty too.
QString data_dir();
// The data directory as a message names it, also when data_dir() is empty.
QString data_dir_shown();
QString default_config_path();
QString default_history_path();
// The machine's own folder for what no DataDir may carry to another machine
// (state.json): $XDG_STATE_HOME/zelmo on Linux, %LOCALAPPDATA%\zelmo on
// Windows, the app root on macOS. Empty when there is no usable one.
QString state_dir();
// The machine's own folder of hook programs, never created by zelmo:
// $XDG_CONFIG_HOME/zelmo/hooks on Linux, %LOCALAPPDATA%\zelmo\hooks on
// Windows, ~/Library/Preferences/zelmo/hooks on macOS. Empty without a home.
QString hooks_dir();
QString legacy_data_dir();
QString legacy_config_path();
QString legacy_history_path();

// Start-up calls this once, after the tray check: on macOS and Linux it takes over
// the data of older installations into the app root; on Windows it does nothing.
void run_one_time_migration();

// Start-up calls this once: removes the program's own temporary files, what
// interrupted writes left, from the data directory, its journals folder and the
// state folder, and nothing else.
void remove_own_temporary_files();

} // namespace paths
} // namespace zelmo
