// SPDX-License-Identifier: MIT
#include "zelmo_app/storage/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "zelmo_app/core/logging.h"
#include "zelmo_app/platform/fs_path.h"
#include "zelmo_app/platform/new_file.h"
#include "zelmo_app/platform/regular_file.h"
#include "zelmo_app/platform/system.h"

#include <filesystem>
#include <system_error>

namespace zelmo {

void remove_own_temporary_files(const QString &dir)
{
    // An empty path would be the working directory.
    if (dir.isEmpty())
        return;
    const QString prefix = QLatin1String(OWN_TEMPORARY_PREFIX);
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().startsWith(prefix))
            QFile::remove(entry.filePath());
    }
}

bool write_file_atomically(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty())
        return false;
    const QFileInfo target(path);
    // A link is replaced itself, as rename() does: a peer can sync one in, and
    // writing through it would overwrite whatever it names. A folder or a fifo
    // at the name is not the user's file to replace.
    const bool linked = target.isSymLink();
    if (!linked && target.exists() && !target.isFile())
        return false;
    // Windows refuses a rename onto a read-only file, so it is said at once;
    // elsewhere the folder's rights decide, and the file's mode is kept.
    if (platform::is_windows() && !linked && target.exists() && !target.isWritable()) {
        qCWarning(lcPaths, "%s is read-only and is not replaced", qUtf8Printable(shown_path(path)));
        return false;
    }
    // The marked name beside the target: an interrupted write leaves only a
    // file the start-up clean-up knows as its own. The name is fixed, so
    // whatever stands there (a link or fifo a peer synced in, a leftover) is
    // removed and the file made anew; it is never opened or followed.
    const QString temporary = target.dir().filePath(QLatin1String(OWN_TEMPORARY_PREFIX) + target.fileName());
    platform::NewFile made = platform::write_new_file(temporary, bytes);
    if (made == platform::NewFile::taken) {
        const QFileInfo planted(temporary);
        if (planted.isDir() && !planted.isSymLink())
            return false;
        if (!QFile::remove(temporary))
            return false;
        made = platform::write_new_file(temporary, bytes);
    }
    if (made != platform::NewFile::written)
        return false;
    // A mode the user gave the file stays; a link's target's mode is not the file's.
    if (!linked && target.exists())
        QFile::setPermissions(temporary, target.permissions());
    std::error_code ec;
    std::filesystem::rename(platform::fs_path(temporary), platform::fs_path(target.filePath()), ec);
    if (ec) {
        // It may carry the target's read-only mode, which Windows keeps from removal.
        QFile::setPermissions(temporary, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(temporary);
        return false;
    }
    return true;
}

bool open_regular_file(QFile &file, QIODevice::OpenMode mode)
{
    return platform::open_regular_file(file, file.fileName(), mode);
}

SettingsFile read_settings_file(const QString &path)
{
    SettingsFile result;
    QFile file(path);
    if (!open_regular_file(file, QIODevice::ReadOnly))
        return result;
    QByteArray bytes = file.read(MAX_SETTINGS_FILE_BYTES + 1);
    if (file.error() != QFileDevice::NoError)
        return result;
    if (bytes.size() > MAX_SETTINGS_FILE_BYTES) {
        result.status = SettingsFile::Status::too_large;
        return result;
    }
    result.status = SettingsFile::Status::read;
    result.bytes = std::move(bytes);
    return result;
}

std::optional<QString> decode_utf8(QByteArrayView bytes)
{
    // Stateless: a character cut off at the end is an error, not kept for a
    // next call that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace zelmo
