// SPDX-License-Identifier: MIT
#include "zelmo_app/storage/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "zelmo_app/platform/run_key.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/storage/file_io.h"

#include <algorithm>
#include <optional>

namespace zelmo::autostart {

namespace {

// The key that marks a desktop entry as zelmo's own; the format keeps X- keys.
const char DESKTOP_MARK[] = "X-zelmo-Autostart=true";
const char LAUNCH_AGENT_LABEL[] = "zelmo-tray-timer";
// The comment that marks a LaunchAgent as zelmo's own; launchd ignores it.
const char PLIST_MARK[] = "<!-- written by zelmo: Start at log-in -->";
const char RUN_VALUE[] = "zelmo";

// A record larger than this is no one's autostart entry: read no further.
constexpr qint64 MAX_RECORD_BYTES = 64 * 1024;

enum class Kind { desktop_entry, launch_agent, run_value };

Kind kind()
{
    if (platform::is_windows())
        return Kind::run_value;
    if (platform::is_macos())
        return Kind::launch_agent;
    return Kind::desktop_entry;
}

QString home()
{
    return QDir::homePath();
}

QString config_home()
{
    // An unset or relative value is ignored, as the XDG base directories have it.
    const QString set = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!set.isEmpty() && QDir::isAbsolutePath(set))
        return set;
    return QDir(home()).filePath(QStringLiteral(".config"));
}

QString record_file()
{
    if (kind() == Kind::launch_agent)
        return QDir(home()).filePath(QStringLiteral("Library/LaunchAgents/%1.plist").arg(LAUNCH_AGENT_LABEL));
    return QDir(config_home()).filePath(QStringLiteral("autostart/zelmo.desktop"));
}

// The record's text, or absent when there is none (or none to read).
std::optional<QByteArray> read_record(const QString &path)
{
    QFile file(path);
    if (!open_regular_file(file, QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(MAX_RECORD_BYTES);
}

QString xml_escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

QString run_value_data(const QString &program)
{
    // Quoted, so a folder with blanks is one program and not a command line.
    return QLatin1Char('"') + QDir::toNativeSeparators(program) + QLatin1Char('"');
}

QByteArray desktop_entry(const QString &program)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=zelmo\n"
                          "Comment=Focus timer in the system tray\n"
                          "Exec=%1\n"
                          "Icon=zelmo\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n"
                          "%2\n")
        .arg(desktop_exec(program), QLatin1String(DESKTOP_MARK))
        .toUtf8();
}

QByteArray launch_agent(const QString &program)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "%1\n"
                          "<plist version=\"1.0\">\n"
                          "<dict>\n"
                          "  <key>Label</key>\n"
                          "  <string>%2</string>\n"
                          "  <key>ProgramArguments</key>\n"
                          "  <array>\n"
                          "    <string>%3</string>\n"
                          "  </array>\n"
                          "  <key>RunAtLoad</key>\n"
                          "  <true/>\n"
                          "</dict>\n"
                          "</plist>\n")
        .arg(QLatin1String(PLIST_MARK), QLatin1String(LAUNCH_AGENT_LABEL), xml_escaped(program))
        .toUtf8();
}

bool is_ours(const QByteArray &record)
{
    if (kind() == Kind::launch_agent)
        return record.contains(PLIST_MARK);
    // A line of its own, not text inside another key's value.
    for (const QByteArray &line : record.split('\n')) {
        if (line.trimmed() == DESKTOP_MARK)
            return true;
    }
    return false;
}

} // namespace

QString program_to_start()
{
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString name = QFileInfo(self).completeBaseName();
    const QString on_path = QStandardPaths::findExecutable(name);
    if (!on_path.isEmpty() && QFileInfo(on_path).canonicalFilePath() == self)
        return name;
    return self;
}

QString location()
{
    if (kind() == Kind::run_value)
        return QStringLiteral("%1\\%2").arg(QLatin1String(platform::RUN_KEY_PATH), QLatin1String(RUN_VALUE));
    return QDir::toNativeSeparators(record_file());
}

QString desktop_exec(const QString &program)
{
    const bool plain = std::all_of(program.cbegin(), program.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
               || QStringView(u"/._-+").contains(c);
    });
    QString text = program;
    // A field code starts with %; a literal one is doubled, inside quotes or not.
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (plain)
        return text;
    QString quoted;
    for (const QChar c : std::as_const(text)) {
        if (QStringView(u"\"`$\\").contains(c))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // The file format unescapes its string escapes before the command line is
    // split, so backslashes are doubled once more and line breaks written as escapes.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    quoted.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    quoted.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

State state()
{
    if (kind() == Kind::run_value) {
        const std::optional<QString> data = platform::run_key().read(QLatin1String(RUN_VALUE));
        if (!data)
            return State::none;
        return *data == run_value_data(program_to_start()) ? State::ours : State::foreign;
    }
    const std::optional<QByteArray> record = read_record(record_file());
    if (!record)
        return State::none;
    return is_ours(*record) ? State::ours : State::foreign;
}

bool enable(const QString &program)
{
    if (state() == State::foreign)
        return true;
    switch (kind()) {
    case Kind::run_value:
        return platform::run_key().write(QLatin1String(RUN_VALUE), run_value_data(program));
    case Kind::launch_agent:
    case Kind::desktop_entry:
        break;
    }
    const QString path = record_file();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return write_file_atomically(path, kind() == Kind::launch_agent ? launch_agent(program) : desktop_entry(program));
}

bool disable()
{
    if (state() != State::ours)
        return true;
    if (kind() == Kind::run_value)
        return platform::run_key().remove(QLatin1String(RUN_VALUE));
    return QFile::remove(record_file()) || !QFileInfo::exists(record_file());
}

} // namespace zelmo::autostart
