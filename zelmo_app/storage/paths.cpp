// SPDX-License-Identifier: MIT
#include "zelmo_app/storage/paths.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "zelmo_app/core/ascii_word.h"
#include "zelmo_app/core/logging.h"
#include "zelmo_app/platform/environment.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/storage/file_io.h"
#include "zelmo_app/storage/ini_reader.h"
#include "zelmo_app/storage/paths_p.h"
#include "zelmo_app/storage/synced_history.h"

namespace zelmo::paths {

namespace {

std::optional<QString> &legacy_dir_override()
{
    static std::optional<QString> dir;
    return dir;
}

// A folder named by the environment. A value that is not valid UTF-8 cannot
// be held faithfully in a QString: it is `unusable`, its text only for showing.
struct EnvPath
{
    enum class State { absent, usable, unusable };
    State state = State::absent;
    QString text;
};

// Unset, empty and relative values are absent: the XDG base directory rules
// ignore a relative one, and a relative home would name the working folder.
EnvPath env_folder(const char *name)
{
    const std::optional<platform::EnvironmentText> folder = platform::environment_folder(name);
    if (!folder)
        return {};
    return {folder->faithful ? EnvPath::State::usable : EnvPath::State::unusable, folder->text};
}

// A place for files: `path` is empty when there is no usable one, `shown`
// always names it for a message.
struct Location
{
    QString path;
    QString shown;
};

Location from_env(const EnvPath &env, const QString &absent_shown)
{
    if (env.state == EnvPath::State::usable)
        return {env.text, env.text};
    return {QString(), env.state == EnvPath::State::unusable ? env.text : absent_shown};
}

std::optional<QString> &windows_home_override()
{
    static std::optional<QString> dir;
    return dir;
}

Location home_location()
{
    if (const std::optional<QString> profile = platform::profile_home()) {
        const QString home = windows_home_override().value_or(*profile);
        return {home, home};
    }
    // QDir::homePath() falls back to "/" without HOME.
    return from_env(env_folder("HOME"), QStringLiteral("~"));
}

QString home()
{
    return home_location().path;
}

Location under(const Location &base, const QString &name)
{
    return {base.path.isEmpty() ? QString() : _join(base.path, name), _join(base.shown, name)};
}

Location xdg_location()
{
    const EnvPath xdg = env_folder("XDG_DATA_HOME");
    if (xdg.state != EnvPath::State::absent)
        return under(from_env(xdg, QString()), app_name());
    return under(under(under(home_location(), QStringLiteral(".local")), QStringLiteral("share")), app_name());
}

Location macos_location()
{
    return under(under(under(home_location(), QStringLiteral("Library")), QStringLiteral("Application Support")),
                 app_name());
}

Location app_root_location()
{
    if (platform::is_windows()) {
        const QString appdata = qEnvironmentVariable("APPDATA");
        if (!appdata.isEmpty())
            return under({appdata, appdata}, app_name());
        return under(under(under(home_location(), QStringLiteral("AppData")), QStringLiteral("Roaming")), app_name());
    }
    if (platform::is_macos())
        return macos_location();
    return xdg_location();
}

// Not the roaming profile on Windows, nor anything a DataDir moves: the phase
// under way is this machine's.
Location state_location()
{
    const QString name = QStringLiteral("zelmo");
    if (platform::is_windows()) {
        const QString local = qEnvironmentVariable("LOCALAPPDATA");
        if (!local.isEmpty())
            return under({local, local}, name);
        return under(under(under(home_location(), QStringLiteral("AppData")), QStringLiteral("Local")), name);
    }
    if (platform::is_macos())
        return macos_location();
    const EnvPath xdg = env_folder("XDG_STATE_HOME");
    if (xdg.state != EnvPath::State::absent)
        return under(from_env(xdg, QString()), name);
    return under(under(under(home_location(), QStringLiteral(".local")), QStringLiteral("state")), name);
}

QString &last_settings_ini_warning()
{
    static QString key;
    return key;
}

// A settings.ini warning is given once for the same file content, not at each
// of the several data_dir() calls of a start; once the file reads well, the
// next fault is told again.
void warn_about_settings_ini(const char *message, const QString &path, const QByteArray &bytes)
{
    const QString key = QString::fromLatin1(message) + path + QString::number(qHash(bytes));
    if (key == last_settings_ini_warning())
        return;
    last_settings_ini_warning() = key;
    qCWarning(lcPaths, "%s", message);
}

std::optional<platform::EnvironmentText> env_value(const QString &name)
{
    if (name.isEmpty() || name.contains(QChar(0)))
        return std::nullopt;
    return platform::environment_text(name.toUtf8().constData());
}

// data_dir() and how a message names it.
Location data_location()
{
    const Location root = app_root_location();
    const QString ini_path = under(root, QStringLiteral("settings.ini")).path;
    if (ini_path.isEmpty() || !QFileInfo::exists(ini_path))
        return root;
    // A file that cannot be opened or read (a fifo, say, which is never waited
    // on) counts as empty; one too large to be ours is not read.
    const SettingsFile file = read_settings_file(ini_path);
    if (file.status == SettingsFile::Status::unreadable) {
        warn_about_settings_ini("failed to read settings.ini for DataDir", ini_path, file.bytes);
        return root;
    }
    if (file.status == SettingsFile::Status::too_large) {
        warn_about_settings_ini("settings.ini is too large to read DataDir from", ini_path, file.bytes);
        return root;
    }
    const std::optional<QString> value = ini::read_value(file.bytes, QStringLiteral("app"), QStringLiteral("DataDir"));
    if (!value) {
        warn_about_settings_ini("failed to parse settings.ini for DataDir", ini_path, file.bytes);
        return root;
    }
    last_settings_ini_warning().clear();
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return root;
    const QString expanded = _expand_path_value(trimmed);
    return {expanded, expanded.isEmpty() ? trimmed : expanded};
}

} // namespace

QString app_name()
{
    return QStringLiteral("zelmo-tray-timer");
}

QString app_root_dir()
{
    return app_root_location().path;
}

QString settings_ini_path()
{
    return under(app_root_location(), QStringLiteral("settings.ini")).path;
}

QString data_dir()
{
    return data_location().path;
}

QString data_dir_shown()
{
    return data_location().shown;
}

QString default_config_path()
{
    return under(data_location(), QStringLiteral("config.json")).path;
}

QString default_history_path()
{
    return under(data_location(), QStringLiteral("history.csv")).path;
}

QString state_dir()
{
    return state_location().path;
}

QString hooks_dir()
{
    const QString zelmo = QStringLiteral("zelmo");
    const QString name = QStringLiteral("hooks");
    if (platform::is_windows())
        return under(state_location(), name).path;
    if (platform::is_macos())
        return under(under(under(under(home_location(), QStringLiteral("Library")), QStringLiteral("Preferences")),
                           zelmo),
                     name)
            .path;
    const EnvPath xdg = env_folder("XDG_CONFIG_HOME");
    if (xdg.state != EnvPath::State::absent)
        return under(under(from_env(xdg, QString()), zelmo), name).path;
    return under(under(under(home_location(), QStringLiteral(".config")), zelmo), name).path;
}

QString legacy_data_dir()
{
    if (legacy_dir_override())
        return QFileInfo(*legacy_dir_override()).absoluteFilePath();
    QString dir;
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    const QString resolved = QFileInfo(dir).canonicalFilePath();
    if (!resolved.isEmpty())
        dir = resolved;
    return QFileInfo(_join(dir, QStringLiteral("data"))).absoluteFilePath();
}

QString legacy_config_path()
{
    return _join(legacy_data_dir(), QStringLiteral("config.json"));
}

QString legacy_history_path()
{
    return _join(legacy_data_dir(), QStringLiteral("history.csv"));
}

void remove_own_temporary_files()
{
    const QString dir = data_dir();
    zelmo::remove_own_temporary_files(dir);
    // The journals' folder, unless a link has taken its place.
    if (!dir.isEmpty()) {
        const QString journals = _join(dir, QLatin1String(synced_history::JOURNAL_DIR));
        if (!QFileInfo(journals).isSymLink())
            zelmo::remove_own_temporary_files(journals);
    }
    zelmo::remove_own_temporary_files(state_dir());
}

QString _join(const QString &base, const QString &name)
{
    if (base.isEmpty())
        return name;
    if (base.endsWith(QLatin1Char('/')) || base.endsWith(QLatin1Char('\\')))
        return base + name;
    return base + QLatin1Char('/') + name;
}

QString _xdg_data_dir()
{
    return xdg_location().path;
}

QString _macos_app_support_dir()
{
    return macos_location().path;
}

QString _expand_path_value(const QString &value)
{
    QString out;
    const qsizetype n = value.size();
    qsizetype i = 0;
    // The reference at i, ending before `ref_end`, names the variable in
    // [name_begin, name_end); an unset variable leaves the reference as written.
    bool faithful = true;
    const auto substitute = [&](qsizetype name_begin, qsizetype name_end, qsizetype ref_end) {
        const QString name = value.mid(name_begin, name_end - name_begin);
        const std::optional<platform::EnvironmentText> env = env_value(name);
        faithful = faithful && (!env || env->faithful);
        out.append(env ? env->text : value.mid(i, ref_end - i));
        i = ref_end;
    };
    while (i < n) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('%')) {
            const qsizetype close = value.indexOf(QLatin1Char('%'), i + 1);
            if (close > i + 1) {
                substitute(i + 1, close, close + 1);
                continue;
            }
        } else if (c == QLatin1Char('$') && i + 1 < n && value.at(i + 1) == QLatin1Char('{')) {
            const qsizetype close = value.indexOf(QLatin1Char('}'), i + 2);
            if (close > i + 2) {
                substitute(i + 2, close, close + 1);
                continue;
            }
        } else if (c == QLatin1Char('$')) {
            qsizetype end = i + 1;
            while (end < n && is_ascii_word_char(value.at(end), u"_"))
                ++end;
            if (end > i + 1) {
                substitute(i + 1, end, end);
                continue;
            }
        }
        out.append(c);
        ++i;
    }
    if (!faithful)
        return QString();
    if (out.startsWith(QLatin1Char('~'))
        && (out.size() == 1 || out.at(1) == QLatin1Char('/') || out.at(1) == QLatin1Char('\\'))) {
        const QString h = home();
        if (h.isEmpty())
            return QString();
        out = h + out.mid(1);
    }
    return out;
}

void set_legacy_data_dir_for_testing(std::optional<QString> dir)
{
    legacy_dir_override() = std::move(dir);
}

void set_windows_home_for_testing(std::optional<QString> dir)
{
    windows_home_override() = std::move(dir);
}

} // namespace zelmo::paths