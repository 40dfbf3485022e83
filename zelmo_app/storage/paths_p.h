// SPDX-License-Identifier: MIT
#pragma once

// Internal operations of the paths unit, reachable by tests.

#include <QString>

#include "zelmo_app/storage/file_io.h"

#include <optional>

namespace zelmo::paths {

// Joins with "/" without cleaning, so a value taken as written stays so.
QString _join(const QString &base, const QString &name);
QString _xdg_data_dir();
QString _macos_app_support_dir();
bool _dir_has_user_files(const QString &p);
bool _looks_like_zelmo_data_dir(const QString &p);
// Throws FileError at the first failure; what was copied before it stays.
void _safe_copy_tree(const QString &src, const QString &dst);
void _try_one_time_migrate_legacy_dirs(const QString &dst);
// Expands %NAME%, $NAME and ${NAME} (unset ones stay as written), then a leading ~;
// empty when a variable is not valid UTF-8 or ~ has no usable home.
QString _expand_path_value(const QString &value);
// Lets tests put the legacy data directory elsewhere; std::nullopt restores it.
void set_legacy_data_dir_for_testing(std::optional<QString> dir);
// Lets tests give Windows another home: there it comes from the user's profile,
// which no environment variable moves. Elsewhere HOME serves; std::nullopt restores it.
void set_windows_home_for_testing(std::optional<QString> dir);

} // namespace zelmo::paths
