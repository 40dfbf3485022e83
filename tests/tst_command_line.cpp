#include <QTest>

#include "zelmo_app/command_line.h"

using namespace zelmo;
using command_line::Mode;

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parses_data();
    void parses();
    void help_and_version_name_the_program();
};

void TestCommandLine::parses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("plain");
    QTest::addColumn<QString>("problem");

    const int tray = int(Mode::tray), command = int(Mode::command), usage = int(Mode::usage_error);
    QTest::newRow("no arguments starts the tray") << QStringList{} << tray << "" << "" << false << "";
    for (const char *verb : {"toggle", "pause", "resume", "stop", "restart-cycle", "settings", "history", "quit",
                             "status", "watch"})
        QTest::newRow(verb) << QStringList{verb} << command << verb << "" << false << "";
    for (const char *phase : {"focus", "short-break", "long-break"})
        QTest::newRow(qPrintable(QStringLiteral("start %1").arg(phase)))
            << QStringList{"start", phase} << command << "start" << phase << false << "";
    QTest::newRow("status --json") << QStringList{"status", "--json"} << command << "status" << "json" << false << "";
    QTest::newRow("--json before the command") << QStringList{"--json", "status"} << command << "status" << "json"
                                               << false << "";
    QTest::newRow("watch --plain") << QStringList{"watch", "--plain"} << command << "watch" << "" << true << "";
    QTest::newRow("help") << QStringList{"--help"} << int(Mode::help) << "" << "" << false << "";
    QTest::newRow("help wins over a command") << QStringList{"status", "-h"} << int(Mode::help) << "" << "" << false
                                              << "";
    QTest::newRow("version") << QStringList{"--version"} << int(Mode::version) << "" << "" << false << "";

    QTest::newRow("unknown command") << QStringList{"sleep"} << usage << "" << "" << false << "unknown command: sleep";
    QTest::newRow("missing phase") << QStringList{"start"} << usage << "" << "" << false << "start needs a phase";
    QTest::newRow("unknown phase") << QStringList{"start", "nap"} << usage << "" << "" << false
                                   << "unknown phase: nap";
    QTest::newRow("phase with underscore") << QStringList{"start", "short_break"} << usage << "" << "" << false
                                           << "unknown phase: short_break";
    QTest::newRow("extra word") << QStringList{"pause", "now"} << usage << "" << "" << false << "too many arguments";
    QTest::newRow("extra word after start") << QStringList{"start", "focus", "now"} << usage << "" << "" << false
                                            << "too many arguments";
    QTest::newRow("--json elsewhere") << QStringList{"watch", "--json"} << usage << "" << "" << false
                                      << "--json goes with status";
    QTest::newRow("--plain elsewhere") << QStringList{"status", "--plain"} << usage << "" << "" << false
                                       << "--plain goes with watch";
    QTest::newRow("unknown option after a command") << QStringList{"status", "--loud"} << usage << "" << ""
                                                    << false << "Unknown option 'loud'";
    // The tray program's arguments stay Qt's, as they always were.
    QTest::newRow("Qt's platform option") << QStringList{"-platform", "offscreen"} << tray << "" << "" << false
                                          << "";
    QTest::newRow("Qt's style option") << QStringList{"-style=fusion"} << tray << "" << "" << false << "";
    QTest::newRow("option without command") << QStringList{"--json"} << usage << "" << "" << false
                                            << "no command given";
}

void TestCommandLine::parses()
{
    QFETCH(QStringList, args);
    QFETCH(int, mode);
    QFETCH(QString, verb);
    QFETCH(QString, argument);
    QFETCH(bool, plain);
    QFETCH(QString, problem);

    const command_line::Parsed parsed = command_line::parse(QStringList{"zelmo"} + args);
    QCOMPARE(int(parsed.mode), mode);
    if (parsed.mode == Mode::command) {
        QCOMPARE(parsed.request.verb, verb);
        QCOMPARE(parsed.request.argument, argument);
        QCOMPARE(parsed.plain, plain);
    }
    if (parsed.mode == Mode::usage_error) {
        QVERIFY2(parsed.text.startsWith("zelmo: " + problem), qPrintable(parsed.text));
        QVERIFY2(parsed.text.contains("Usage: zelmo"), "a usage error shows the usage");
    }
}

void TestCommandLine::help_and_version_name_the_program()
{
    const QString help = command_line::parse({"zelmo", "--help"}).text;
    QVERIFY(help.startsWith("Usage: zelmo [options]"));
    for (const char *word : {"toggle", "short-break", "restart-cycle", "--json", "--plain", "64 usage error"})
        QVERIFY2(help.contains(word), word);
    QCOMPARE(command_line::parse({"zelmo", "-v"}).text, QStringLiteral("zelmo " ZELMO_VERSION "\n"));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
