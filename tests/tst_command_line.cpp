// SPDX-License-Identifier: MIT
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "zelmo_app/control/command_line.h"
#include "zelmo_app/control/control_client.h"
#include "zelmo_app/control/control_client_p.h"
#include "zelmo_app/platform/system_p.h"
#include "zelmo_app/platform/windows_services.h"

#include "warning_log.h"

#include <cstdio>

using namespace zelmo;
using command_line::Mode;
using control::Verb;

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void every_verb_of_the_table_is_offered();
    void ctl_parses_data();
    void ctl_parses();
    void ctl_help_and_version();
    void tray_parses_data();
    void tray_parses();
    void tray_takes_a_toasts_click_data();
    void tray_takes_a_toasts_click();
    void zelmoctl_exits_and_says_data();
    void zelmoctl_exits_and_says();
    void help_lists_the_exit_statuses_of_the_man_page_data();
    void help_lists_the_exit_statuses_of_the_man_page();
    void output_is_characters_to_a_console_and_utf8_elsewhere_data();
    void output_is_characters_to_a_console_and_utf8_elsewhere();
    void qt_messages_are_written_as_text_on_windows_data();
    void qt_messages_are_written_as_text_on_windows();
};

// Walks the verb table and builds the shortest valid command line for each entry, so a verb added
// to the table is covered without a new row. For an offered verb the request is also encoded and
// decoded again; decode_request is given the bytes without the last one, and must return an equal
// request.
void TestCommandLine::every_verb_of_the_table_is_offered()
{
    const QString help = command_line::parse_ctl({"zelmoctl", "--help"}).text;
    for (const control::VerbInfo &info : control::verbs()) {
        QStringList args{"zelmoctl", info.word};
        // For a verb that cannot do without an argument, the first one in its list stands for all
        // of them.
        if (info.argument_required)
            args << info.arguments.first();
        const command_line::Parsed parsed = command_line::parse_ctl(args);
        // An empty help text is what marks a verb as internal.
        if (!*info.help) {
            // Not a command of zelmoctl: neither accepted nor listed.
            QCOMPARE(int(parsed.mode), int(Mode::usage_error));
            // The blanks on both sides look for the word in the column of commands, so the same
            // letters inside a description or a longer word do not count.
            QVERIFY2(!help.contains(QStringLiteral("  %1 ").arg(info.word)), info.word);
            continue;
        }
        QCOMPARE(int(parsed.mode), int(Mode::run));
        QCOMPARE(int(parsed.request.verb), int(info.verb));
        QVERIFY2(help.contains(QStringLiteral("\n  %1").arg(info.word)), info.word);
        QVERIFY2(help.contains(info.help), info.help);
        // What the parser builds is what the server reads back.
        const control::DecodedRequest decoded =
            control::decode_request(control::encode_request(parsed.request).chopped(1));
        QVERIFY2(decoded.request, qPrintable(decoded.error));
        QCOMPARE(*decoded.request, parsed.request);
    }
}

// The mode decides which columns matter: verb, argument and plain are compared only for run,
// problem only for usage_error. Elsewhere 0, "" and false are fillers.
void TestCommandLine::ctl_parses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("verb");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("plain");
    QTest::addColumn<QString>("problem");

    const int run = int(Mode::run), usage = int(Mode::usage_error);
    for (const char *phase : {"focus", "short-break", "long-break"})
        QTest::newRow(qPrintable(QStringLiteral("start %1").arg(phase)))
            << QStringList{"start", phase} << run << int(Verb::start) << phase << false << "";
    QTest::newRow("status --json") << QStringList{"status", "--json"} << run << int(Verb::status) << "json" << false
                                   << "";
    // Options may stand on either side of the command, and both orders must give the same request.
    QTest::newRow("--json before the command")
        << QStringList{"--json", "status"} << run << int(Verb::status) << "json" << false << "";
    QTest::newRow("watch --plain") << QStringList{"watch", "--plain"} << run << int(Verb::watch) << "" << true << "";
    QTest::newRow("help") << QStringList{"--help"} << int(Mode::help) << 0 << "" << false << "";
    // Help is asked for here beside a command that would be valid by itself, and the command must
    // not run.
    QTest::newRow("help wins over a command")
        << QStringList{"status", "-h"} << int(Mode::help) << 0 << "" << false << "";
    QTest::newRow("version") << QStringList{"--version"} << int(Mode::version) << 0 << "" << false << "";

    QTest::newRow("nothing") << QStringList{} << usage << 0 << "" << false << "no command given";
    QTest::newRow("unknown command") << QStringList{"sleep"} << usage << 0 << "" << false << "unknown command: sleep";
    QTest::newRow("the greeting is no command")
        << QStringList{"hello"} << usage << 0 << "" << false << "unknown command: hello";
    QTest::newRow("missing phase") << QStringList{"start"} << usage << 0 << "" << false
                                   << "start needs focus, short-break or long-break";
    QTest::newRow("unknown phase") << QStringList{"start", "nap"} << usage << 0 << "" << false
                                   << "start takes focus, short-break or long-break, not nap";
    // status --json names the phases with underscores.
    QTest::newRow("start short_break") << QStringList{"start", "short_break"} << run << int(Verb::start)
                                       << "short-break" << false << "";
    // The underscore spelling is turned into the hyphen one before it reaches the request, so the
    // receiver meets only long-break.
    QTest::newRow("start long_break") << QStringList{"start", "long_break"} << run << int(Verb::start) << "long-break"
                                      << false << "";
    // Only the known phase names are translated. The message repeats the word as it was typed,
    // focus_ and not focus-.
    QTest::newRow("underscore elsewhere") << QStringList{"start", "focus_"} << usage << 0 << "" << false
                                          << "start takes focus, short-break or long-break, not focus_";
    // Without a number the argument stays empty; the parser does not fill in a default of its own.
    QTest::newRow("extend") << QStringList{"extend"} << run << int(Verb::extend) << "" << false << "";
    QTest::newRow("extend 1") << QStringList{"extend", "1"} << run << int(Verb::extend) << "1" << false << "";
    QTest::newRow("extend 60") << QStringList{"extend", "60"} << run << int(Verb::extend) << "60" << false << "";
    // 0 and 61 lie just outside the range whose ends, 1 and 60, are accepted above. "+5" and the
    // Arabic-Indic digit five are refused as well, so plain ASCII digits are the accepted form.
    for (const char *minutes : {"0", "61", "five", "1.5", "+5", "٥"})
        QTest::newRow(qPrintable(QStringLiteral("extend %1").arg(minutes)))
            << QStringList{"extend", minutes} << usage << 0 << "" << false
            << QStringLiteral("extend takes a number of minutes from 1 to 60, not %1").arg(minutes);
    // A leading dash makes the word an option before anything looks at it as a number, hence the
    // different message.
    QTest::newRow("extend -5") << QStringList{"extend", "-5"} << usage << 0 << "" << false << "unknown option: -5";
    QTest::newRow("extend twice") << QStringList{"extend", "5", "5"} << usage << 0 << "" << false
                                  << "too many arguments";
    QTest::newRow("help as a word") << QStringList{"help"} << int(Mode::help) << 0 << "" << false << "";
    QTest::newRow("version as a word") << QStringList{"version"} << int(Mode::version) << 0 << "" << false << "";
    // help as a word is a command without arguments, so a second word is an error and not a
    // request for help on start.
    QTest::newRow("help with more") << QStringList{"help", "start"} << usage << 0 << "" << false
                                    << "too many arguments";
    // The word json is what the request carries for --json, yet typing it as an argument must not
    // work.
    QTest::newRow("json as a word") << QStringList{"status", "json"} << usage << 0 << "" << false
                                    << "too many arguments";
    QTest::newRow("extra word") << QStringList{"pause", "now"} << usage << 0 << "" << false << "too many arguments";
    QTest::newRow("extra word after start")
        << QStringList{"start", "focus", "now"} << usage << 0 << "" << false << "too many arguments";
    QTest::newRow("--json elsewhere") << QStringList{"watch", "--json"} << usage << 0 << "" << false
                                      << "--json goes with status";
    QTest::newRow("--plain elsewhere") << QStringList{"status", "--plain"} << usage << 0 << "" << false
                                       << "--plain goes with watch";
    QTest::newRow("unknown option") << QStringList{"status", "--loud"} << usage << 0 << "" << false
                                    << "unknown option: --loud";
    // The message names the whole word -platform, so the parser must not take it apart into
    // single-letter options.
    QTest::newRow("Qt's options are zelmo's")
        << QStringList{"-platform", "offscreen", "status"} << usage << 0 << "" << false << "unknown option: -platform";
    // The value after the equals sign is left out of the message: --colour, not --colour=red.
    QTest::newRow("unknown option with a value")
        << QStringList{"status", "--colour=red"} << usage << 0 << "" << false << "unknown option: --colour";
    // A missing command is reported ahead of the option that has no command to go with.
    QTest::newRow("option without command") << QStringList{"--json"} << usage << 0 << "" << false << "no command given";
}

// Feeds one row to parse_ctl and compares just the fields that the resulting mode gives a meaning
// to.
void TestCommandLine::ctl_parses()
{
    QFETCH(QStringList, args);
    QFETCH(int, mode);
    QFETCH(int, verb);
    QFETCH(QString, argument);
    QFETCH(bool, plain);
    QFETCH(QString, problem);

    // The parser expects the program name first, as in argv, so it is put in front of the row's
    // words.
    const command_line::Parsed parsed = command_line::parse_ctl(QStringList{"zelmoctl"} + args);
    QCOMPARE(int(parsed.mode), mode);
    if (parsed.mode == Mode::run) {
        QCOMPARE(int(parsed.request.verb), verb);
        QCOMPARE(parsed.request.argument, argument);
        QCOMPARE(parsed.plain, plain);
    }
    if (parsed.mode == Mode::usage_error) {
        // One line: what is wrong and where help is, lower case and without a full stop.
        QCOMPARE(parsed.text, "zelmoctl: " + problem + " (see zelmoctl --help)\n");
        // A problem may begin with an option, as in "--json goes with status"; a first character
        // that is no letter passes, while a capital letter does not.
        QVERIFY(problem.front().isLower() || !problem.front().isLetter());
    }
    if (parsed.mode == Mode::help)
        QVERIFY(parsed.text.startsWith("Usage: zelmoctl"));
    if (parsed.mode == Mode::version)
        QCOMPARE(parsed.text, QStringLiteral("zelmoctl " ZELMO_VERSION "\n"));
}

void TestCommandLine::ctl_help_and_version()
{
    const QString help = command_line::parse_ctl({"zelmoctl", "--help"}).text;
    QVERIFY2(help.startsWith("Usage: zelmoctl [options] command [argument]"), qPrintable(help));
    // The blanks inside some entries matter: "  help " finds the command in its column and not the
    // word help in a sentence, and "64  usage error" ties the number to its meaning.
    for (const char *word :
         {"start focus|short-break|long-break", "extend [MINUTES]", "  help ", "  version ", "status [--json]",
          "watch [--plain]", "--json", "--plain", "0   done", "1   no zelmo is running", "3   not possible now",
          "64  usage error", "75  zelmo is running but did not answer", "76  the running zelmo"})
        QVERIFY2(help.contains(word), word);
    QCOMPARE(command_line::parse_ctl({"zelmoctl", "-v"}).text, QStringLiteral("zelmoctl " ZELMO_VERSION "\n"));
}

// For usage errors and the version the text is compared whole; for help it is only the beginning
// that has to match.
void TestCommandLine::tray_parses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");

    const int run = int(Mode::run), usage = int(Mode::usage_error);
    QTest::newRow("no arguments") << QStringList{} << run << "";
    // Qt's options stay Qt's, in each form Qt takes them.
    QTest::newRow("-platform") << QStringList{"-platform", "offscreen"} << run << "";
    QTest::newRow("--platform") << QStringList{"--platform", "xcb"} << run << "";
    QTest::newRow("-style=") << QStringList{"-style=fusion"} << run << "";
    // The parser has to know which of Qt's options take a value. -reverse takes none, so
    // -stylesheet after it is an option again and a.qss is its value.
    QTest::newRow("flag and value") << QStringList{"-reverse", "-stylesheet", "a.qss"} << run << "";
    // toggle is a command of zelmoctl, but here it belongs to -name and must not bring up the hint
    // about commands.
    QTest::newRow("a value that looks like a command") << QStringList{"-name", "toggle"} << run << "";
    QTest::newRow("help") << QStringList{"--help"} << int(Mode::help) << "Usage: zelmo [Qt options]\n";
    QTest::newRow("version") << QStringList{"-v"} << int(Mode::version) << "zelmo " ZELMO_VERSION "\n";

    QTest::newRow("unknown long option") << QStringList{"--foo"} << usage
                                         << "zelmo: unknown option: --foo (see zelmo --help)\n";
    // Case counts: -v asks for the version, -V is unknown.
    QTest::newRow("unknown short option")
        << QStringList{"-V"} << usage << "zelmo: unknown option: -V (see zelmo --help)\n";
    // The hint repeats the words given, so the line can be typed again as it stands.
    QTest::newRow("a command") << QStringList{"toggle"} << usage
                               << "zelmo: commands are given to zelmoctl: zelmoctl toggle\n";
    QTest::newRow("a command with its argument")
        << QStringList{"start", "focus"} << usage << "zelmo: commands are given to zelmoctl: zelmoctl start focus\n";
    QTest::newRow("the greeting is no command")
        << QStringList{"hello"} << usage << "zelmo: unexpected argument: hello (see zelmo --help)\n";
    QTest::newRow("a word") << QStringList{"now"} << usage << "zelmo: unexpected argument: now (see zelmo --help)\n";
    // The option is known but nothing follows it, which gets its own message without the pointer
    // to the help.
    QTest::newRow("a value missing") << QStringList{"-platform"} << usage << "zelmo: -platform needs a value\n";
}

void TestCommandLine::tray_parses()
{
    QFETCH(QStringList, args);
    QFETCH(int, mode);
    QFETCH(QString, text);
    const command_line::Parsed parsed = command_line::parse_tray(QStringList{"zelmo"} + args);
    QCOMPARE(int(parsed.mode), mode);
    // The full help text would be tedious to repeat here, so its first line and the presence of
    // status 75 stand for it.
    if (mode == int(Mode::help))
        QVERIFY2(parsed.text.startsWith(text) && parsed.text.contains("75  "), qPrintable(parsed.text));
    else
        QCOMPARE(parsed.text, text);
}

// What Windows starts zelmo with for a toast's click: the activator's command
// (with the arguments, as the hand-over is tried), or COM's -Embedding.
void TestCommandLine::tray_takes_a_toasts_click_data()
{
    // toast says whether the start came from a notification, handed_over which argument goes on to
    // the running program. The two are separate: a start can count as a toast's click and still
    // hand over nothing.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("toast");
    QTest::addColumn<QString>("handed_over");
    QTest::newRow("none") << QStringList{} << false << "";
    QTest::newRow("activator") << QStringList{"-ToastActivated"} << true << "";
    QTest::newRow("COM") << QStringList{"-Embedding"} << true << "";
    QTest::newRow("both") << QStringList{"-ToastActivated", "-Embedding"} << true << "";
    QTest::newRow("with a button's arguments")
        << QStringList{"-ToastActivated", "start-short-break"} << true << "start-short-break";
    // -Embedding may come after the button's argument and must not be taken for a second one.
    QTest::newRow("then -Embedding") << QStringList{"-ToastActivated", "start-focus", "-Embedding"} << true
                                     << "start-focus";
    // The argument is found after -Embedding too, and offscreen is not mistaken for it because it
    // is the value of -platform.
    QTest::newRow("with Qt's options") << QStringList{"-platform", "offscreen", "-Embedding", "start-long-break"}
                                       << true << "start-long-break";
    // Started all the same, but nothing of it is handed on.
    QTest::newRow("with another toast's") << QStringList{"-ToastActivated", "quit"} << true << "";
    QTest::newRow("with the old button's") << QStringList{"-ToastActivated", "start"} << true << "";
}

// Every row must end in mode run, unknown arguments included: a click must never stop the program
// with a usage error. The verb is compared only where something is handed over.
void TestCommandLine::tray_takes_a_toasts_click()
{
    QFETCH(QStringList, args);
    QFETCH(bool, toast);
    QFETCH(QString, handed_over);
    const command_line::Parsed parsed = command_line::parse_tray(QStringList{"zelmo"} + args);
    QCOMPARE(int(parsed.mode), int(Mode::run));
    QCOMPARE(parsed.toast_activation, toast);
    QCOMPARE(parsed.request.argument, handed_over);
    if (!handed_over.isEmpty())
        QCOMPARE(int(parsed.request.verb), int(control::Verb::activate));
}

void TestCommandLine::zelmoctl_exits_and_says_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("first_line"); // of standard error, or of standard output with status 0

    // The rows that end in this line got past the parser and looked for a running program, hence
    // status 1 and not 64.
    const QString none = QStringLiteral("zelmoctl: no zelmo is running");
    QTest::newRow("help") << QStringList{"help"} << 0 << "Usage: zelmoctl [options] command [argument]";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: zelmoctl [options] command [argument]";
    QTest::newRow("version") << QStringList{"version"} << 0 << "zelmoctl " ZELMO_VERSION;
    QTest::newRow("nothing") << QStringList{} << 64 << "zelmoctl: no command given (see zelmoctl --help)";
    QTest::newRow("unknown command") << QStringList{"nap"} << 64
                                     << "zelmoctl: unknown command: nap (see zelmoctl --help)";
    QTest::newRow("unknown option") << QStringList{"--loud", "status"} << 64
                                    << "zelmoctl: unknown option: --loud (see zelmoctl --help)";
    QTest::newRow("extend 61")
        << QStringList{"extend", "61"} << 64
        << "zelmoctl: extend takes a number of minutes from 1 to 60, not 61 (see zelmoctl --help)";
    QTest::newRow("status, none running") << QStringList{"status"} << 1 << none;
    QTest::newRow("extend, none running") << QStringList{"extend"} << 1 << none;
    // The underscore spelling must get as far as the search for a running program; a refusal by
    // the parser would show as 64.
    QTest::newRow("start short_break, none running") << QStringList{"start", "short_break"} << 1 << none;
}

// The real program, as people type it: its exit status and the first line it says.
void TestCommandLine::zelmoctl_exits_and_says()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, first_line);
    QTemporaryDir runtime; // private, with no zelmo in it
    QProcess ctl;
    // Starts from the full environment and changes one variable, so the child still finds its
    // libraries.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    ctl.setProcessEnvironment(env);
    ctl.start(QStringLiteral(ZELMOCTL_PATH), args);
    // Waits at most 20 seconds, so a hanging program fails the test and does not block the run.
    QVERIFY(ctl.waitForFinished(20000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ctl.exitCode(), status);
    // Asked-for text belongs on standard output, errors on standard error; reading the wrong one
    // yields an empty first line.
    QByteArray said = status == 0 ? ctl.readAllStandardOutput() : ctl.readAllStandardError();
    // A Windows console program's lines end in CR LF.
    said.replace("\r\n", "\n");
    QCOMPARE(QString::fromUtf8(said).section(QLatin1Char('\n'), 0, 0), first_line);
    // An error is one complete line: more text, or a line without its end, changes the count.
    if (status != 0)
        QCOMPARE(said.count('\n'), 1);
}

void TestCommandLine::help_lists_the_exit_statuses_of_the_man_page_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("help");
    QTest::newRow("zelmo") << "zelmo.1" << command_line::parse_tray({"zelmo", "--help"}).text;
    QTest::newRow("zelmoctl") << "zelmoctl.1" << command_line::parse_ctl({"zelmoctl", "--help"}).text;
}

// The help is what people read first; it must not know fewer statuses than the page.
void TestCommandLine::help_lists_the_exit_statuses_of_the_man_page()
{
    QFETCH(QString, page);
    QFETCH(QString, help);
    QFile file(QStringLiteral(ZELMO_SOURCE_DIR "/desktop/") + page);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Takes what follows the heading and stops at the next .SH, so numbers in other sections of
    // the page are not collected.
    const QString section = text.section(QStringLiteral(".SH EXIT STATUS"), 1).section(QStringLiteral("\n.SH "), 0, 0);
    QStringList statuses;
    // A status is a .TP line followed by a .B line holding digits only: ".TP", then ".B 64",
    // yields 64. The multiline option lets ^ and $ match at each line of the section.
    for (const QRegularExpressionMatch &m :
         QRegularExpression(QStringLiteral("^\\.TP\n\\.B (\\d+)$"), QRegularExpression::MultilineOption)
             .globalMatch(section))
        statuses << m.captured(1);
    // Were the page laid out differently, the pattern would find nothing, and two empty lists
    // would compare equal. The minimum of four rules that out.
    QVERIFY2(statuses.size() >= 4, qPrintable(statuses.join(' ')));
    QStringList in_help;
    // Matches help lines such as "  64  usage error": two blanks, the number, blanks, then text.
    for (const QRegularExpressionMatch &m :
         QRegularExpression(QStringLiteral("^  (\\d+) +\\S"), QRegularExpression::MultilineOption).globalMatch(help))
        in_help << m.captured(1);
    // Compares order as well as content, so the help must list the statuses in the page's
    // sequence.
    QCOMPARE(in_help, statuses);
}

// A console takes the text as characters; a file or pipe gets its UTF-8 bytes,
// never the console's code page.
void TestCommandLine::output_is_characters_to_a_console_and_utf8_elsewhere_data()
{
    QTest::addColumn<int>("writer"); // 0: the platform's own, 1: a console, 2: not a console
    QTest::addColumn<bool>("bytes");

    QTest::newRow("a console") << 1 << false;
    QTest::newRow("a file or pipe") << 2 << true;
    // Under Wine, the Windows function sees that a file is no console.
    QTest::newRow("a real file") << 0 << true;
}

// write_text offers the text to the console writer first. A true return means the text was shown
// and the file must stay empty; false means there is no console, and the UTF-8 bytes must land in
// the file.
void TestCommandLine::output_is_characters_to_a_console_and_utf8_elsewhere()
{
    QFETCH(int, writer);
    QFETCH(bool, bytes);
    const QString text = QStringLiteral("空闲，下一阶段：集中精力 — Простой\n");
    QList<QPair<std::FILE *, QString>> shown;
    // With 0 the platform's own writer stays in place, so the row tests its judgement of a real
    // file.
    if (writer) {
        control::set_console_writer_for_testing([&](std::FILE *stream, const QString &t) {
            if (writer == 2)
                return false;
            shown.append({stream, t});
            return true;
        });
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Binary mode keeps the C library on Windows from turning the line feed into CR LF, which
    // would spoil the byte comparison.
    std::FILE *file = std::fopen(QFile::encodeName(dir.filePath(QStringLiteral("out"))).constData(), "w+b");
    QVERIFY(file);
    QVERIFY(control::write_text(file, text));
    // The lambda refers to locals of this function, so it is taken out again here.
    control::set_console_writer_for_testing({});
    // C requires a repositioning between writing and reading on the same stream; it also moves
    // back to the start.
    std::rewind(file);
    // The text takes 56 bytes in UTF-8, so one read into this buffer gets all of it, with room to
    // show surplus output.
    char buffer[256];
    const size_t n = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    QCOMPARE(QByteArray(buffer, qsizetype(n)), bytes ? text.toUtf8() : QByteArray());
    // The console must get the whole text in a single call, together with the stream it was meant
    // for.
    if (!bytes)
        QCOMPARE(shown, (QList<QPair<std::FILE *, QString>>{{file, text}}));
}

// Qt would write its messages in the ANSI code page on Windows: they take the
// way of zelmoctl's own lines wherever standard error leads somewhere.
void TestCommandLine::qt_messages_are_written_as_text_on_windows_data()
{
    // The system name and the open standard error must both be right for Qt's messages to be
    // rerouted; each of the last two rows turns off one of them.
    QTest::addColumn<QString>("system");
    QTest::addColumn<bool>("stderr_open");
    QTest::addColumn<bool>("as_text");

    QTest::newRow("windows") << "windows" << true << true;
    QTest::newRow("windows, standard error leads nowhere") << "windows" << false << false;
    QTest::newRow("linux: Qt writes UTF-8 itself") << "linux" << true << false;
}

// Sends one Qt warning and finds out which way it went: to the console writer, or to the handler
// that was in place before. The system name and the services are set first, since
// route_messages_as_text decides by them.
void TestCommandLine::qt_messages_are_written_as_text_on_windows()
{
    QFETCH(QString, system);
    QFETCH(bool, stderr_open);
    QFETCH(bool, as_text);
    platform::set_system_name_for_testing(system);
    platform::WindowsServices &services = platform::windows_services();
    // A copy of the whole set of functions, so one assignment below undoes the change.
    const platform::WindowsServices saved = services;
    services.stderr_is_open = [stderr_open] { return stderr_open; };
    QStringList written;
    control::set_console_writer_for_testing([&](std::FILE *stream, const QString &text) {
        if (stream == stderr)
            written << text;
        return true;
    });
    QStringList before;
    {
        // The log is created before the rerouting, so it is the handler that would receive the
        // message if nothing were rerouted.
        WarningLog log;
        const QtMessageHandler previous = control::route_messages_as_text();
        qWarning("C:\\用户\\Документы cannot be read");
        // A null result is taken as nothing installed, with nothing to undo. Otherwise the handler
        // goes back to the one before it, ahead of the end of the block where the log goes away.
        if (previous)
            qInstallMessageHandler(previous);
        before = log.take();
    }
    // The three resets come before the comparisons, since a failing QCOMPARE would return and
    // leave the replacements in force for later tests.
    control::set_console_writer_for_testing({});
    services = saved;
    platform::set_system_name_for_testing(std::nullopt);
    const QString line = QStringLiteral("C:\\用户\\Документы cannot be read");
    // The line must arrive in exactly one place. Rerouted text ends in a line feed; the log shows
    // the message with its category, default, in front.
    QCOMPARE(written, as_text ? QStringList{line + QLatin1Char('\n')} : QStringList());
    QCOMPARE(before, as_text ? QStringList() : QStringList{QStringLiteral("default: ") + line});
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
