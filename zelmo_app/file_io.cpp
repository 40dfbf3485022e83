#include "zelmo_app/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace zelmo {

namespace {

bool is_save_suffix(QStringView suffix)
{
    if (suffix.size() != 6)
        return false;
    for (const QChar c : suffix) {
        if (c.unicode() >= 128 || !c.isLetterOrNumber())
            return false;
    }
    return true;
}

} // namespace

void remove_stale_save_files(const QString &path)
{
    const QFileInfo target(path);
    const QString prefix = target.fileName() + QLatin1Char('.');
    const QFileInfoList entries =
        QDir(target.absolutePath()).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(prefix) && is_save_suffix(QStringView(name).mid(prefix.size())))
            QFile::remove(entry.filePath());
    }
}

bool write_file_atomically(const QString &path, const QByteArray &bytes)
{
    // QSaveFile names its file beside the target "<name>.XXXXXX"; a kill at the
    // wrong moment leaves one behind, which the next write clears.
    remove_stale_save_files(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile writes beside the target and renames on commit, but its commit
    // does not notice a failed flush of its buffer and would rename a cut-off
    // file into place: the flush is checked first.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

SettingsFile read_settings_file(const QString &path)
{
    SettingsFile result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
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
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom
                                                     | QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace zelmo
