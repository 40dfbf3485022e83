#pragma once

#include <QString>

#include <optional>

namespace zelmo {

// Where the program keeps its files. Every call computes its path anew; none of
// these functions creates a directory.
namespace paths {

QString app_name();
QString app_root_dir();
QString settings_ini_path();
QString data_dir();
QString default_config_path();
QString default_history_path();
QString legacy_data_dir();
QString legacy_config_path();
QString legacy_history_path();

// Start-up calls this once, after the tray check: on macOS and Linux it takes over
// the data of older installations into the app root; on Windows it does nothing.
void run_one_time_migration();

// Start-up calls this once: removes what interrupted saves left beside
// config.json and history.csv in the data directory.
void remove_stale_save_files();

// Lets tests put the legacy data directory elsewhere; std::nullopt restores it.
void set_legacy_data_dir_for_testing(std::optional<QString> dir);

} // namespace paths
} // namespace zelmo
