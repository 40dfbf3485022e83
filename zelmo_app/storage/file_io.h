// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QIODevice>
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

// The mark that every temporary file of this program carries: a name beginning
// with it. No user file is expected to have one, so a clean-up may remove them.
inline constexpr char OWN_TEMPORARY_PREFIX[] = ".zelmo-tmp-";

// Replaces the file at `path` with `bytes`, all or nothing: false when anything
// fails, the old file (if any) then left as it was. A symbolic link at `path`
// is replaced by the new file, never written through: what it pointed to stays
// as it was. A folder, fifo or device there is refused. The only temporary
// file this makes lies beside `path` and carries OWN_TEMPORARY_PREFIX;
// whatever else has that name (a link, a fifo, a leftover) is removed first, a
// folder there refuses the write.
bool write_file_atomically(const QString &path, const QByteArray &bytes);

// Opens the existing file named by `file` with `mode` (ReadOnly, or ReadWrite
// or WriteOnly with Append) when it is a regular file, a link followed. A fifo,
// a device or a folder at the name fails at once, as an unreadable file does,
// never waited on. Every reader of a file that a user or a sync peer can
// replace opens it through this. `file` may be opened on the handle that was
// checked, its fileName() then empty: a caller keeps the path aside.
bool open_regular_file(QFile &file, QIODevice::OpenMode mode);

// Removes the regular files directly in `dir` whose names begin with
// OWN_TEMPORARY_PREFIX, what an interrupted write can leave; nothing else is
// touched. A missing directory is fine.
void remove_own_temporary_files(const QString &dir);

// The most a settings file (config.json, settings.ini) may hold: a real one
// holds a few hundred bytes, and a larger one is not read at all.
constexpr qint64 MAX_SETTINGS_FILE_BYTES = 1024 * 1024;

// A settings file as read: its bytes, or why there are none.
struct SettingsFile
{
    enum class Status { read, unreadable, too_large };
    Status status = Status::unreadable;
    QByteArray bytes;
};

// Reads at most MAX_SETTINGS_FILE_BYTES + 1 bytes of `path`, so a huge file
// costs no memory; anything but a regular file there is unreadable.
SettingsFile read_settings_file(const QString &path);

// `bytes` as UTF-8 text; std::nullopt when they are not valid UTF-8. A leading
// byte-order mark is kept as the character U+FEFF, so a reader can refuse it.
std::optional<QString> decode_utf8(QByteArrayView bytes);

} // namespace zelmo
