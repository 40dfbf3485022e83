/*
 * Turns the process arguments into a Parsed value and acts on it. dispatch is the entry: it has
 * parse classify the arguments without an application object, then either hands the untouched argc
 * and argv to the run_tray callback or passes the result to run. There, help, version and usage
 * errors are only printed, while a command gets a QCoreApplication and is sent to the running
 * program. parse stops at the first check that fails, so the order of its checks decides which
 * message the user sees.
 */
#include "zelmo_app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include "zelmo_app/control_client.h"

#include <cstdio>

namespace zelmo::command_line {

namespace {

// Commands that take no phase; `start` takes one of PHASES.
const QStringList COMMANDS = {"toggle", "pause",    "resume",  "stop", "restart-cycle",
                              "settings", "history", "quit",   "status", "watch"};
// A word accepted here is sent on unchanged as the request's argument, so these spellings are part
// of what the running program receives.
const QStringList PHASES = {"focus", "short-break", "long-break"};

const char DESCRIPTION[] =
    "A focus timer in the system tray. Without a command, starts it; with one,\n"
    "tells the zelmo that is running.\n"
    "\n"
    "Commands:\n"
    "  toggle                  what a left click on the icon does\n"
    "  start focus|short-break|long-break\n"
    "                          start that phase\n"
    "  pause, resume           pause or resume the running phase\n"
    "  stop                    stop the timer\n"
    "  restart-cycle           restart the cycle with a focus phase\n"
    "  settings, history       open that window\n"
    "  quit                    quit zelmo\n"
    "  status [--json]         the state in one line, or as one JSON object\n"
    "  watch [--plain]         a JSON object per change and per second, or only its text\n"
    "\n"
    "Exit status: 0 done, 1 no zelmo is running, 3 not possible now, 64 usage error.";

// The options are members because parse later asks isSet with the same objects that the
// constructor registered.
struct Parser
{
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version.")};
    QCommandLineOption json{QStringLiteral("json"), QStringLiteral("status: print one JSON object.")};
    QCommandLineOption plain{QStringLiteral("plain"), QStringLiteral("watch: print only the text of each line.")};

    Parser()
    {
        QCoreApplication::setApplicationName(QStringLiteral("zelmo"));
        QCoreApplication::setApplicationVersion(QStringLiteral(ZELMO_VERSION));
        parser.setApplicationDescription(QString::fromUtf8(DESCRIPTION));
        parser.addOption(help);
        parser.addOption(version);
        parser.addOption(json);
        parser.addOption(plain);
        parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to tell the running zelmo."),
                                     QStringLiteral("[command [phase]]"));
    }
};

// Without an application object Qt cannot name the program itself.
QString help_text(const Parser &p)
{
    // Swaps the single word after "Usage: " at the very start of the text, so the line reads
    // "Usage: zelmo" however the program was called.
    return p.parser.helpText().replace(QRegularExpression(QStringLiteral("^Usage: \\S+")),
                                       QStringLiteral("Usage: zelmo"));
}

// Puts the problem first and the full help after it; run writes both to standard error and exits
// with EXIT_USAGE.
Parsed usage_error(const Parser &p, const QString &problem)
{
    return {Mode::usage_error, {}, false, QStringLiteral("zelmo: ") + problem + QStringLiteral("\n\n") + help_text(p)};
}

} // namespace

QStringList arguments_of(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

Parsed parse(const QStringList &arguments)
{
    // The tray program keeps its plain start, and Qt's own options (-platform,
    // -style, ...): a first argument that is an option not of ours goes to Qt.
    if (arguments.size() <= 1)
        return {};
    // Compared by exact spelling and only with the first argument: "--json" is ours, but
    // "--json=1" or "-hv" in first place starts the tray program. A lone "-" is not taken as an
    // option and ends as an unknown command.
    static const QStringList OWN_OPTIONS = {
        QStringLiteral("-h"),     QStringLiteral("--help"),   QStringLiteral("-v"),
        QStringLiteral("--version"), QStringLiteral("--json"), QStringLiteral("--plain")};
    const QString &first = arguments.at(1);
    if (first.startsWith(QLatin1Char('-')) && first.size() > 1 && !OWN_OPTIONS.contains(first))
        return {};
    Parser p;
    // Fails on an unknown option later in the line, such as "status --foo". This comes before the
    // help check, so such an option wins over --help.
    if (!p.parser.parse(arguments))
        return usage_error(p, p.parser.errorText());
    // Tested before the words are looked at, so "nonsense --help" still prints help and exits with
    // 0.
    if (p.parser.isSet(p.help))
        return {Mode::help, {}, false, help_text(p)};
    if (p.parser.isSet(p.version))
        return {Mode::version, {}, false, QStringLiteral("zelmo " ZELMO_VERSION "\n")};

    const QStringList words = p.parser.positionalArguments();
    // Reached when only our own options were given, for example "--json" alone.
    if (words.isEmpty())
        return usage_error(p, QStringLiteral("no command given"));
    const QString &command = words.first();
    Parsed parsed{Mode::command, {command, QString()}, p.parser.isSet(p.plain), QString()};
    if (command == QLatin1String("start")) {
        if (words.size() < 2)
            return usage_error(p, QStringLiteral("start needs a phase: focus, short-break or long-break"));
        if (!PHASES.contains(words[1]))
            return usage_error(p, QStringLiteral("unknown phase: %1").arg(words[1]));
        parsed.request.argument = words[1];
    } else if (!COMMANDS.contains(command)) {
        return usage_error(p, QStringLiteral("unknown command: %1").arg(command));
    }
    // The command itself counts as a word: "start focus" has 2 and passes, "pause now" has 2 where
    // 1 is allowed and is refused.
    if (words.size() > (command == QLatin1String("start") ? 2 : 1))
        return usage_error(p, QStringLiteral("too many arguments"));
    if (p.parser.isSet(p.json)) {
        if (command != QLatin1String("status"))
            return usage_error(p, QStringLiteral("--json goes with status"));
        // The argument slot is free here, because only start fills it and --json is refused with
        // start.
        parsed.request.argument = QStringLiteral("json");
    }
    if (parsed.plain && command != QLatin1String("watch"))
        return usage_error(p, QStringLiteral("--plain goes with watch"));
    return parsed;
}

int run(const Parsed &parsed, int argc, char *argv[])
{
    const QByteArray text = parsed.text.toUtf8();
    switch (parsed.mode) {
    case Mode::help:
    case Mode::version:
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        return EXIT_OK;
    case Mode::usage_error:
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        return EXIT_USAGE;
    // dispatch sends tray mode to run_tray instead, so what goes on from here is a command with a
    // filled request.
    case Mode::tray:
    case Mode::command:
        break;
    }
    // No GUI: a command works over SSH and in scripts, and starts fast.
    QCoreApplication app(argc, argv);
    // The application object above has to outlive this call, which does its work while that object
    // exists.
    return control::run_request(control::server_name(), parsed.request, parsed.plain, stdout, stderr);
}

int dispatch(int argc, char *argv[], int (*run_tray)(int, char **))
{
    // Warnings reach standard error as their bare text.
    qSetMessagePattern(QStringLiteral("%{message}"));
    // Qt's own options also give Mode::tray, and run_tray gets the original arguments so that Qt
    // can still read them.
    const Parsed parsed = parse(arguments_of(argc, argv));
    if (parsed.mode != Mode::tray)
        return run(parsed, argc, argv);
    return run_tray(argc, argv);
}

} // namespace zelmo::command_line
