#pragma once

#include <QString>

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

} // namespace paths
} // namespace zelmo
