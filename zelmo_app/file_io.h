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

// `bytes` as UTF-8 text; std::nullopt when they are not valid UTF-8. A leading
// byte-order mark is kept as the character U+FEFF, so a reader can refuse it.
std::optional<QString> decode_utf8(const QByteArray &bytes);

} // namespace zelmo
