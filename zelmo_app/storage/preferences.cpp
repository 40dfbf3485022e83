// SPDX-License-Identifier: MIT
#include "zelmo_app/storage/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

#include "zelmo_app/core/env_switch.h"
#include "zelmo_app/core/logging.h"
#include "zelmo_app/platform/environment.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/storage/file_io.h"

#include <memory>
#include <optional>

namespace zelmo {

Q_LOGGING_CATEGORY(lcPreferences, "zelmo_app.preferences", QtWarningMsg)

namespace preferences {
namespace {

const char SOUND_KEY[] = "notify/sound";

// The INI file that Qt's native format is on Linux and the like, found anew
// at each use: QSettings itself reads XDG_CONFIG_HOME once per process.
// Windows and macOS keep the platform's own store.
std::optional<QString> ini_file()
{
    if (platform::is_windows() || platform::is_macos())
        return std::nullopt;
    const std::optional<platform::EnvironmentText> set = platform::environment_folder("XDG_CONFIG_HOME");
    const QString config_home = set ? set->text : QDir(QDir::homePath()).filePath(QStringLiteral(".config"));
    return QDir(config_home).filePath(QStringLiteral("zelmo/zelmo.conf"));
}

std::unique_ptr<QSettings> native_store()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("zelmo"),
                                       QStringLiteral("zelmo"));
}

// The INI file's bytes: empty when there is none yet, std::nullopt when what
// is there cannot be read (never waited on, as a FIFO would make the read).
std::optional<QByteArray> read_ini(const QString &file)
{
    const QFileInfo info(file);
    if (!info.exists())
        return QByteArray();
    if (!info.isFile())
        return std::nullopt;
    SettingsFile read = read_settings_file(file);
    if (read.status != SettingsFile::Status::read)
        return std::nullopt;
    return std::move(read.bytes);
}

// QSettings keeps an INI file it has read in a per-process cache together
// with any change it then failed to write, which a later read would show as
// saved, and it writes wherever a link at the name leads. So it parses and
// writes a copy in a private folder, and the file itself is read and
// replaced by the program's own calls.
class IniCopy
{
public:
    explicit IniCopy(const QByteArray &bytes)
        : _path(_dir.filePath(QStringLiteral("zelmo.conf")))
    {
        QFile file(_path);
        _ready = _dir.isValid() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    // Null when the copy could not be made.
    std::unique_ptr<QSettings> open() const
    {
        return _ready ? std::make_unique<QSettings>(_path, QSettings::IniFormat) : nullptr;
    }
    std::optional<QByteArray> bytes() const
    {
        QFile file(_path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

private:
    QTemporaryDir _dir;
    QString _path;
    bool _ready = false;
};

// What a hand-edited file may say for a switch (the words of the environment
// switches); what QSettings writes is "true" or "false", the registry may hold
// a number and a property list a boolean.
std::optional<bool> as_switch(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        break;
    default:
        return std::nullopt;
    }
    const QString word = value.toString().trimmed().toLower();
    if (yes_no_words().on.contains(word))
        return true;
    if (yes_no_words().off.contains(word))
        return false;
    return std::nullopt;
}

void warn_unreadable_store()
{
    qCWarning(lcPreferences, "ignored the unreadable preferences %s, using the defaults", qUtf8Printable(location()));
}

Preferences read_from(const QSettings &store)
{
    Preferences preferences;
    const QVariant sound = store.value(QLatin1String(SOUND_KEY));
    if (sound.isValid()) {
        if (const std::optional<bool> on = as_switch(sound))
            preferences.notify.sound = *on;
        else
            qCWarning(lcPreferences, "ignored the unreadable value of %s in %s, using the default", SOUND_KEY,
                      qUtf8Printable(location()));
    }
    return preferences;
}

bool write_to(QSettings &store, const Preferences &preferences)
{
    store.setValue(QLatin1String(SOUND_KEY), preferences.notify.sound);
    store.sync();
    return store.status() == QSettings::NoError;
}

bool save_ini(const QString &file, const Preferences &preferences)
{
    // What else the file holds stays; a file that does not read is not
    // replaced, nor one made read-only, which QSettings would not write either.
    const std::optional<QByteArray> old = read_ini(file);
    if (!old || (QFileInfo::exists(file) && !QFileInfo(file).isWritable()))
        return false;
    const IniCopy copy(*old);
    const std::unique_ptr<QSettings> store = copy.open();
    if (!store || store->status() != QSettings::NoError || !write_to(*store, preferences))
        return false;
    const std::optional<QByteArray> bytes = copy.bytes();
    // The config folder is the user's own, unlike a synced data folder: a
    // link there is a dotfile manager's, so its target takes the new bytes.
    const QFileInfo info(file);
    const QString written = info.isSymLink() ? info.symLinkTarget() : file;
    return bytes && QDir().mkpath(QFileInfo(written).absolutePath()) && write_file_atomically(written, *bytes);
}

} // namespace

QString location()
{
    if (const std::optional<QString> file = ini_file())
        return shown_path(*file);
    // The registry's key comes as "\HKEY_CURRENT_USER\...".
    QString name = native_store()->fileName();
    while (name.startsWith(QLatin1Char('\\')))
        name.remove(0, 1);
    return shown_path(name);
}

Preferences load()
{
    const std::optional<QString> file = ini_file();
    if (!file) {
        const std::unique_ptr<QSettings> store = native_store();
        if (store->status() != QSettings::NoError) {
            warn_unreadable_store();
            return {};
        }
        return read_from(*store);
    }
    const std::optional<QByteArray> bytes = read_ini(*file);
    if (bytes && bytes->isEmpty())
        return {};
    const IniCopy copy(bytes.value_or(QByteArray()));
    const std::unique_ptr<QSettings> store = bytes ? copy.open() : nullptr;
    if (!store || store->status() != QSettings::NoError) {
        warn_unreadable_store();
        return {};
    }
    return read_from(*store);
}

bool save(const Preferences &preferences)
{
    const std::optional<QString> file = ini_file();
    const bool saved = file ? save_ini(*file, preferences) : write_to(*native_store(), preferences);
    if (!saved)
        qCWarning(lcPreferences, "failed to save the preferences to %s", qUtf8Printable(location()));
    return saved;
}

} // namespace preferences
} // namespace zelmo
