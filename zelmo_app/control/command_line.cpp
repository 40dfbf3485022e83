// SPDX-License-Identifier: MIT
#include "zelmo_app/control/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include "zelmo_app/control/control_client.h"

#include <cstdio>

namespace zelmo::command_line {

using control::VerbInfo;

namespace {

const char EXIT_STATUS_TEXT[] = "Exit status:\n"
                                "  0   done\n"
                                "  1   no zelmo is running, or the socket's folder is not private\n"
                                "  3   not possible now, nothing changed (such as pause while idle)\n"
                                "  64  usage error\n"
                                "  75  zelmo is running but did not answer in time, or is busy: try again\n"
                                "  76  the running zelmo did not understand the request, or its answer was too long\n";

const char TRAY_HELP[] = "Usage: zelmo [Qt options]\n"
                         "A focus timer in the system tray. Commands for the running zelmo are given\n"
                         "to zelmoctl (see zelmoctl --help).\n"
                         "\n"
                         "Options:\n"
                         "  -h, --help     Show this help.\n"
                         "  -v, --version  Show the version.\n"
                         "Qt's own options, such as -platform <name> or -style <style>, go to Qt.\n"
                         "\n"
                         "Exit status:\n"
                         "  0   quit from the menu, or another zelmo was already running\n"
                         "  1   the command socket's folder is not private to this user\n"
                         "  2   no system tray or no display is available\n"
                         "  64  usage error\n"
                         "  75  another zelmo holds the lock but does not answer\n";

// Qt's own command-line options (QCoreApplication, QGuiApplication, QApplication
// and the xcb platform), with whether the next argument is their value.
struct QtOption
{
    const char *name;
    bool takes_value;
};
// takes_value decides whether parse_tray skips the next argument. An option wrongly marked false
// would have its value read as a stray word and refused; one wrongly marked true would swallow the
// argument after it.
const QtOption QT_OPTIONS[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"geometry", true},
    {"qwindowtitle", true},    {"title", true},
    {"qwindowicon", true},     {"icon", true},
    {"display", true},         {"name", true},
    {"style", true},           {"stylesheet", true},
    {"session", true},         {"visual", true},
    {"ncols", true},           {"cmap", true},
    {"qmljsdebugger", true},   {"reverse", false},
    {"widgetcount", false},    {"nograb", false},
    {"dograb", false},         {"testability", false},
    {"sync", false},
};

// The Qt option that `argument` names (-name, --name or -name=value); null when none.
const QtOption *qt_option(const QString &argument, bool *has_inline_value)
{
    // For --platform=xcb this leaves "platform=xcb", sets has_inline_value, and then cuts the name
    // to "platform". The flag has to be read before the cut, which removes the equals sign.
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    *has_inline_value = name.contains(QLatin1Char('='));
    name = name.section(QLatin1Char('='), 0, 0);
    for (const QtOption &option : QT_OPTIONS) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

// The problem is given without prefix or line break; both are added here. The exit status comes
// later, from print_unless_run.
Parsed tray_usage_error(const QString &problem)
{
    return {Mode::usage_error, {}, false, QStringLiteral("zelmo: ") + problem + QLatin1Char('\n')};
}

// Commands as zelmoctl's help lists them: one line per row of the verb table.
QString commands_text()
{
    QString text = QStringLiteral("Commands:\n");
    // A verb with an empty help text stays out of the list. parse_ctl refuses such a verb as
    // unknown, and parse_tray does not point to zelmoctl for it, so the help text also decides
    // what users may type.
    for (const VerbInfo &info : control::verbs()) {
        if (!*info.help)
            continue;
        QString synopsis = QLatin1String(info.word);
        if (*info.synopsis)
            synopsis += QLatin1Char(' ') + QLatin1String(info.synopsis);
        // Help texts start at column 26: two spaces, then the synopsis padded to 24. One of 22
        // characters still leaves a gap of two; a longer one gets a line of its own, with its help
        // on the next line behind 26 spaces.
        if (synopsis.size() > 22)
            text += QStringLiteral("  %1\n%2").arg(synopsis, QString(26, QLatin1Char(' ')));
        else
            text += QStringLiteral("  %1").arg(synopsis, -24);
        text += QLatin1String(info.help) + QLatin1Char('\n');
    }
    text += QStringLiteral("  %1%2\n").arg(QStringLiteral("help"), -24).arg(QStringLiteral("this help, as --help"));
    text +=
        QStringLiteral("  %1%2\n").arg(QStringLiteral("version"), -24).arg(QStringLiteral("the version, as --version"));
    return text;
}

// Holds the parser and its options together, because parse_ctl asks isSet with these same option
// objects. The constructor registers them, so a new option needs both a member here and an
// addOption call there.
struct CtlParser
{
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version.")};
    QCommandLineOption json{QStringLiteral("json"), QStringLiteral("status: print one JSON object.")};
    QCommandLineOption plain{QStringLiteral("plain"), QStringLiteral("watch: print only the text of each object.")};

    CtlParser()
    {
        // Static setters, which work before any application object exists. run_ctl parses first
        // and creates its QCoreApplication afterwards, which then finds this name and version
        // already set.
        QCoreApplication::setApplicationName(QStringLiteral("zelmoctl"));
        QCoreApplication::setApplicationVersion(QStringLiteral(ZELMO_VERSION));
        // -json is --json, not -j -s -o -n.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(
            QStringLiteral("Tells the zelmo that is running what to do, or reports its state.\n\n") + commands_text()
            + QLatin1Char('\n') + QString::fromUtf8(EXIT_STATUS_TEXT)
            + QStringLiteral("\nMessages on standard error are in English; status prints in zelmo's language."));
        parser.addOption(help);
        parser.addOption(version);
        parser.addOption(json);
        parser.addOption(plain);
        parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to tell the running zelmo."),
                                     QStringLiteral("command [argument]"));
    }
};

// Without an application object Qt cannot name the program itself.
QString help_text(const CtlParser &p)
{
    // Without the multiline option, ^ matches only at the very start, so just the program name in
    // the first usage line is replaced and the rest of the text is kept.
    return p.parser.helpText().replace(QRegularExpression(QStringLiteral("^Usage: \\S+")),
                                       QStringLiteral("Usage: zelmoctl"));
}

Parsed ctl_usage_error(const QString &problem)
{
    return {Mode::usage_error, {}, false, QStringLiteral("zelmoctl: %1 (see zelmoctl --help)\n").arg(problem)};
}

QString version_text()
{
    return QStringLiteral("zelmoctl " ZELMO_VERSION "\n");
}

// What Qt's parser found wrong, in the form of zelmoctl's own messages: lower
// case, no full stop, and an unknown option named as it was typed.
QString parser_problem(const QCommandLineParser &parser, const QStringList &arguments)
{
    // Qt gives unknown names without their dashes. For --jsn=1 it reports "jsn"; the loop strips
    // the dashes and the value from each argument to find the match, then shows "--jsn". The
    // search ends at a bare --, since what follows it is not an option. If nothing matches, the
    // bare name is shown.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        QString typed = unknown.first();
        for (const QString &argument : arguments.mid(1)) {
            if (argument == QLatin1String("--"))
                break;
            QString name = argument;
            while (name.startsWith(QLatin1Char('-')))
                name.remove(0, 1);
            if (argument.startsWith(QLatin1Char('-')) && name.section(QLatin1Char('='), 0, 0) == unknown.first()) {
                typed = argument.section(QLatin1Char('='), 0, 0);
                break;
            }
        }
        return QStringLiteral("unknown option: %1").arg(typed);
    }
    // Reached when the problem is not an unknown option, such as a value given to an option that
    // takes none.
    QString problem = parser.errorText().trimmed();
    if (problem.endsWith(QLatin1Char('.')))
        problem.chop(1);
    if (!problem.isEmpty())
        problem[0] = problem[0].toLower();
    return problem;
}

} // namespace

// The program's name stays at index 0: parse_tray starts reading at 1, and
// QCommandLineParser::parse also expects the name first.
QStringList arguments_of(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Reads from left to right and stops at the first argument that settles the matter: -h before an
// unknown option gives the help, after it the usage error. Qt's options are only checked and
// stepped over, as QApplication gets the same argv later.
Parsed parse_tray(const QStringList &arguments)
{
    Parsed parsed;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // The activator's registered command, and what COM adds to a local server's.
        if (argument == QLatin1String("-ToastActivated") || argument == QLatin1String("-Embedding")) {
            parsed.toast_activation = true;
            // Arguments of no toast of ours are dropped, not refused: Windows
            // starts zelmo for them all the same.
            if (i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1Char('-'))) {
                const QString toast = arguments.at(++i);
                // With a refused toast text, toast_activation is set but the request stays as it
                // was by default; _hand_over_activation checks both the verb and the argument
                // before it sends anything.
                if (control::takes_argument(control::verb_info(control::Verb::activate), toast))
                    parsed.request = {control::Verb::activate, toast};
            }
            continue;
        }
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help"))
            return {Mode::help, {}, false, QString::fromUtf8(TRAY_HELP)};
        if (argument == QLatin1String("-v") || argument == QLatin1String("--version"))
            return {Mode::version, {}, false, QStringLiteral("zelmo " ZELMO_VERSION "\n")};
        // A lone "-" is not taken for an option and falls through to the word checks below.
        if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            bool inline_value = false;
            const QtOption *option = qt_option(argument, &inline_value);
            if (!option)
                return tray_usage_error(QStringLiteral("unknown option: %1 (see zelmo --help)").arg(argument));
            // "-style fusion" uses up two arguments and "-style=fusion" one. The value is skipped
            // unread, so it may itself begin with a dash.
            if (option->takes_value && !inline_value) {
                if (++i >= arguments.size())
                    return tray_usage_error(QStringLiteral("%1 needs a value").arg(argument));
            }
            continue;
        }
        // Repeats the rest of the line from the command on, so "zelmo status --json" is answered
        // with "zelmoctl status --json", ready to be typed.
        if (const VerbInfo *info = control::find_verb(argument); info && *info->help) {
            return tray_usage_error(QStringLiteral("commands are given to zelmoctl: zelmoctl %1")
                                        .arg(arguments.mid(i).join(QLatin1Char(' '))));
        }
        return tray_usage_error(QStringLiteral("unexpected argument: %1 (see zelmo --help)").arg(argument));
    }
    return parsed;
}

// The order of checks decides which message wins: an option error comes before --help, and --help
// and --version come before any complaint about the command. The verb table then decides which
// argument and option the command takes.
Parsed parse_ctl(const QStringList &arguments)
{
    CtlParser p;
    if (!p.parser.parse(arguments))
        return ctl_usage_error(parser_problem(p.parser, arguments));
    if (p.parser.isSet(p.help))
        return {Mode::help, {}, false, help_text(p)};
    if (p.parser.isSet(p.version))
        return {Mode::version, {}, false, version_text()};

    const QStringList words = p.parser.positionalArguments();
    if (words.isEmpty())
        return ctl_usage_error(QStringLiteral("no command given"));
    const QString &word = words.first();
    // People type the options as words too.
    if (word == QLatin1String("help") || word == QLatin1String("version")) {
        if (words.size() > 1)
            return ctl_usage_error(QStringLiteral("too many arguments"));
        return word == QLatin1String("help") ? Parsed{Mode::help, {}, false, help_text(p)}
                                             : Parsed{Mode::version, {}, false, version_text()};
    }
    const VerbInfo *info = control::find_verb(word);
    if (!info || !*info->help)
        return ctl_usage_error(QStringLiteral("unknown command: %1").arg(word));

    Parsed parsed{Mode::run, {info->verb, QString()}, false, QString()};
    // Arguments come as words only where the command has no option for them.
    const bool word_argument = (!info->arguments.isEmpty() || info->max_number > 0) && !*info->option;
    if (word_argument && words.size() < 2 && info->argument_required)
        return ctl_usage_error(QStringLiteral("%1 needs %2").arg(word, control::argument_text(*info)));
    if (word_argument && words.size() >= 2) {
        // status --json prints the phases with underscores; they name the same phases.
        QString argument = words[1];
        // An argument like short_break becomes short-break only if the command lists that
        // spelling. Otherwise it is left alone, and the error below quotes words[1] as it was
        // typed.
        if (argument.contains(QLatin1Char('_')) && info->arguments.contains(QString(argument).replace(u'_', u'-')))
            argument.replace(u'_', u'-');
        if (!control::takes_argument(*info, argument))
            return ctl_usage_error(
                QStringLiteral("%1 takes %2, not %3").arg(word, control::argument_text(*info), words[1]));
        parsed.request.argument = argument;
    }
    // The command itself counts as a word, so the limit is two with a word argument and one
    // without. A command that has an option therefore takes no further word.
    if (words.size() > (word_argument ? 2 : 1))
        return ctl_usage_error(QStringLiteral("too many arguments"));

    // An option either becomes the request's argument, which is sent, or sets plain, which stays
    // in this process and is handed to control::watch by run_ctl.
    for (const QCommandLineOption *option : {&p.json, &p.plain}) {
        if (!p.parser.isSet(*option))
            continue;
        const QString name = QStringLiteral("--") + option->names().first();
        if (name != QLatin1String(info->option)) {
            // owner is dereferenced below, so each option in this loop must be named by some row
            // of the verb table, with its leading dashes.
            const auto owner = std::find_if(control::verbs().cbegin(), control::verbs().cend(),
                                            [&](const VerbInfo &row) { return name == QLatin1String(row.option); });
            return ctl_usage_error(QStringLiteral("%1 goes with %2").arg(name, QLatin1String(owner->word)));
        }
        // An option that names one of the command's arguments is sent as it.
        if (info->arguments.contains(option->names().first()))
            parsed.request.argument = option->names().first();
        else
            parsed.plain = true;
    }
    return parsed;
}

// Shared by both programs: an exit status means that all is done and the caller should return it;
// an empty result means go on. Requested texts go to standard output, usage errors to standard
// error.
std::optional<int> print_unless_run(const Parsed &parsed)
{
    switch (parsed.mode) {
    case Mode::help:
    case Mode::version:
        control::write_text(stdout, parsed.text);
        return control::EXIT_OK;
    case Mode::usage_error:
        control::write_text(stderr, parsed.text);
        return control::EXIT_USAGE;
    case Mode::run:
        break;
    }
    return std::nullopt;
}

int run_ctl(int argc, char *argv[])
{
    // Warnings reach standard error as their bare text, readable in any console.
    qSetMessagePattern(QStringLiteral("%{message}"));
    control::route_messages_as_text();
    const Parsed parsed = parse_ctl(arguments_of(argc, argv));
    if (const std::optional<int> status = print_unless_run(parsed))
        return *status;
    // Created only once there is a request to send, so help, version and usage errors have already
    // returned without an application object.
    QCoreApplication app(argc, argv);
    const QString name = control::server_name();
    // watch has a function of its own, the only one given the plain flag; the other commands go
    // through run_request. Either result becomes the exit status.
    if (parsed.request.verb == control::Verb::watch)
        return control::watch(name, parsed.plain, stdout, stderr);
    return control::run_request(name, parsed.request, stdout, stderr);
}

} // namespace zelmo::command_line
