#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>
#include <string>

namespace zelmo {

// A file or directory of the data directory could not be created, read or written.
class FileError : public std::runtime_error
{
public:
    FileError(const std::string &what, QString path)
        : std::runtime_error(what)
        , _path(std::move(path))
    {
    }
    const QString &path() const { return _path; }

private:
    QString _path;
};

// Replaces the file at `path` with `bytes`, all or nothing: false when anything
// fails, the old file (if any) then left as it was.
bool write_file_atomically(const QString &path, const QByteArray &bytes);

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

// Internal operations, reachable by tests.
QString _xdg_data_dir();
QString _macos_app_support_dir();
bool _dir_has_user_files(const QString &p);
bool _looks_like_zelmo_data_dir(const QString &p);
// Throws FileError at the first failure; what was copied before it stays.
void _safe_copy_tree(const QString &src, const QString &dst);
void _try_one_time_migrate_legacy_dirs(const QString &dst);

// The interpolated value of `key` (any letter case) in `section` of a settings.ini
// text: empty when the section or key is missing, std::nullopt when the text is
// unreadable (not UTF-8, or breaking the dialect's rules, or a bad reference).
std::optional<QString> _read_ini_value(const QByteArray &bytes, const QString &section,
                                       const QString &key);
// Expands %NAME%, $NAME and ${NAME} (unset ones stay as written), then a leading ~.
QString _expand_path_value(const QString &value);

// Lets tests put the legacy data directory elsewhere; std::nullopt restores it.
void set_legacy_data_dir_for_testing(std::optional<QString> dir);

} // namespace paths
} // namespace zelmo
