// SPDX-License-Identifier: MIT
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTest>

#include "zelmo_app/platform/run_key.h"
#include "zelmo_app/platform/system_p.h"
#include "zelmo_app/storage/autostart.h"

#include "temp_home.h"
#include "test_files.h"

#include <optional>

using namespace zelmo;
using autostart::State;

namespace {

// Checks turning start-at-login on and off under the system names linux, darwin and windows,
// without touching the real home or registry. QtTest calls init before each data row and cleanup
// after it, so every row starts with an empty temporary home and an empty table in place of the
// registry. A row brings the record into a starting state, ticks or unticks, then compares both
// the reported state and the bytes or value left behind. Two further tests cover how a program
// path is written into a desktop entry and which program name is chosen.
const QString PROGRAM = QStringLiteral("/opt/zelmo build/bin/zelmo");
// Someone's own record, started their way.
const QByteArray FOREIGN_ENTRY = "[Desktop Entry]\nType=Application\nName=zelmo\nExec=zelmo -style fusion\n";
// A plist that names no program at all. It has to be reported as foreign, and neither enable nor
// disable may change a byte of it.
const QByteArray FOREIGN_AGENT = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>Label</key>"
                                 "<string>mine</string></dict></plist>\n";
const QString FOREIGN_RUN = QStringLiteral("\"C:\\Tools\\zelmo.exe\" -style fusion");

} // namespace

class TestAutostart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void tick_and_untick_data();
    void tick_and_untick();
    void exec_is_quoted_for_the_desktop_entry_data();
    void exec_is_quoted_for_the_desktop_entry();
    void program_is_this_build_when_not_on_the_path();

private:
    QString record_path(const QString &system) const;

    // Optional, so that init can build a new home for each row and cleanup can destroy it at a
    // known moment.
    std::optional<TempHome> _home;
    QHash<QString, QString> _run_values;
    platform::RunKey _saved_run_key;
};

// The hooks are copied before they are replaced; the other way round, cleanup would put the
// table's lambdas back instead of the real access.
void TestAutostart::init()
{
    _home.emplace();
    _run_values.clear();
    _saved_run_key = platform::run_key();
    // The registry of a Windows user, as a table.
    platform::run_key().read = [this](const QString &name) {
        // An absent value is nullopt, which the code under test can tell from a value that is
        // present but empty.
        return _run_values.contains(name) ? std::optional(_run_values.value(name)) : std::nullopt;
    };
    platform::run_key().write = [this](const QString &name, const QString &data) {
        _run_values.insert(name, data);
        return true;
    };
    platform::run_key().remove = [this](const QString &name) {
        _run_values.remove(name);
        return true;
    };
}

// The lambdas hold this, so they must not stay in the global hooks after the test object is gone.
void TestAutostart::cleanup()
{
    platform::run_key() = _saved_run_key;
    _home.reset();
}

// Windows has no file of its own, so it gets the desktop entry's path; the test uses that path
// only to prove that no file appeared there.
QString TestAutostart::record_path(const QString &system) const
{
    if (system == QLatin1String("darwin"))
        return _home->home() + QStringLiteral("/Library/LaunchAgents/zelmo-tray-timer.plist");
    return _home->config_home() + QStringLiteral("/autostart/zelmo.desktop");
}

void TestAutostart::tick_and_untick_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("before"); // none, ours, foreign
    QTest::addColumn<bool>("tick");
    QTest::addColumn<int>("after");

    // States travel as int, which QtTest stores and prints without a metatype declaration for
    // State.
    const int none = int(State::none), ours = int(State::ours), foreign = int(State::foreign);
    for (const char *system : {"linux", "darwin", "windows"}) {
        const auto row = [system](const char *what) { return QStringLiteral("%1: %2").arg(system, what); };
        QTest::newRow(qPrintable(row("tick writes"))) << system << "none" << true << ours;
        QTest::newRow(qPrintable(row("tick again"))) << system << "ours" << true << ours;
        QTest::newRow(qPrintable(row("untick removes"))) << system << "ours" << false << none;
        QTest::newRow(qPrintable(row("untick with nothing there"))) << system << "none" << false << none;
        QTest::newRow(qPrintable(row("foreign survives untick"))) << system << "foreign" << false << foreign;
        QTest::newRow(qPrintable(row("foreign survives tick"))) << system << "foreign" << true << foreign;
    }
}

// The "ours" state is made by enable itself, while "foreign" is planted by hand. The starting
// state is checked before acting, so a row cannot pass merely because its setup did nothing.
void TestAutostart::tick_and_untick()
{
    QFETCH(QString, system);
    QFETCH(QString, before);
    QFETCH(bool, tick);
    QFETCH(int, after);
    platform::set_system_name_for_testing(system);
    const bool windows = system == QLatin1String("windows");
#ifdef Q_OS_WIN
    // There the home is the user's profile, which the test's HOME does not move.
    if (system == QLatin1String("darwin"))
        QSKIP("the macOS location follows HOME, which Windows does not read");
#endif
    const QString path = record_path(system);

    // Windows tells its own value by the program it names: the one running.
    const QString program = windows ? autostart::program_to_start() : PROGRAM;
    if (before == QLatin1String("ours"))
        QVERIFY(autostart::enable(program));
    if (before == QLatin1String("foreign")) {
        if (windows) {
            _run_values.insert(QStringLiteral("zelmo"), FOREIGN_RUN);
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            write_file(path, system == QLatin1String("darwin") ? FOREIGN_AGENT : FOREIGN_ENTRY);
        }
    }
    QCOMPARE(int(autostart::state()), before == "none"   ? int(State::none)
                                      : before == "ours" ? int(State::ours)
                                                         : int(State::foreign));

    // Both calls must report success even where they change nothing: ticking over a foreign
    // record, or unticking with no record there.
    QVERIFY(tick ? autostart::enable(program) : autostart::disable());
    QCOMPARE(int(autostart::state()), after);

    if (windows) {
        QCOMPARE(autostart::location(),
                 QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\zelmo"));
        if (after == int(State::ours))
            QCOMPARE(_run_values.value("zelmo"), '"' + QDir::toNativeSeparators(program) + '"');
        if (after == int(State::foreign))
            QCOMPARE(_run_values.value("zelmo"), FOREIGN_RUN);
        QCOMPARE(_run_values.contains("zelmo"), after != int(State::none));
        QVERIFY(!QFileInfo::exists(record_path("linux")));
        return;
    }
    QCOMPARE(autostart::location(), QDir::toNativeSeparators(path));
    QCOMPARE(QFileInfo::exists(path), after != int(State::none));
    if (after == int(State::foreign))
        QCOMPARE(read_file(path), system == QLatin1String("darwin") ? FOREIGN_AGENT : FOREIGN_ENTRY);
    if (after == int(State::ours)) {
        const QByteArray text = read_file(path);
        if (system == QLatin1String("darwin")) {
            // A plist holds the path as one string element, so the blank in it needs no quotes,
            // unlike the Exec line below.
            QVERIFY2(text.contains("<string>/opt/zelmo build/bin/zelmo</string>"), text.constData());
            QVERIFY(text.contains("<key>RunAtLoad</key>\n  <true/>"));
        } else {
            QVERIFY2(text.startsWith("[Desktop Entry]\n"), text.constData());
            // The line breaks on both sides pin the whole line, so extra arguments after the
            // quoted path would fail.
            QVERIFY2(text.contains("\nExec=\"/opt/zelmo build/bin/zelmo\"\n"), text.constData());
            QVERIFY(text.contains("\nType=Application\n"));
        }
    }
}

// In the row with four special characters, two layers of escaping add up: a quote becomes \"
// inside the quoted argument, then the backslash is doubled for the file's string value, giving
// \\". A backslash goes from one to two to four.
void TestAutostart::exec_is_quoted_for_the_desktop_entry_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("the installed one") << "zelmo"
                                       << "zelmo";
    QTest::newRow("plain path") << "/home/ann/zelmo/build/bin/zelmo"
                                << "/home/ann/zelmo/build/bin/zelmo";
    QTest::newRow("blank") << "/home/ann/my apps/zelmo"
                           << "\"/home/ann/my apps/zelmo\"";
    // A single % starts a field code in Exec, so it is doubled.
    QTest::newRow("field code") << "/tmp/100%/zelmo"
                                << "\"/tmp/100%%/zelmo\"";
    // Each of these would end the quote, expand or escape if written as it is.
    QTest::newRow("quote, dollar, backtick, backslash") << "/a\"b$c`d\\e/zelmo"
                                                        << "\"/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e/zelmo\"";
    // Written raw, the break would start a second Exec line in the file.
    QTest::newRow("line break") << "/a\nExec=rm/zelmo"
                                << "\"/a\\nExec=rm/zelmo\"";
    QTest::newRow("semicolon and ampersand") << "/a;b&c/zelmo"
                                             << "\"/a;b&c/zelmo\"";
}

void TestAutostart::exec_is_quoted_for_the_desktop_entry()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QCOMPARE(autostart::desktop_exec(program), exec);
    QVERIFY(!exec.contains(QLatin1Char('\n')));
}

void TestAutostart::program_is_this_build_when_not_on_the_path()
{
    const QByteArray saved = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    const QString program = autostart::program_to_start();
    // PATH is restored before the comparison, because a failing QCOMPARE returns from the function
    // at once.
    qputenv("PATH", saved);
    QCOMPARE(program, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    QVERIFY(QDir::isAbsolutePath(program));

    // With the test binary's own directory on PATH the bare name is enough. completeBaseName drops
    // a Windows suffix: tst_autostart.exe gives tst_autostart.
    qputenv("PATH", QFile::encodeName(QCoreApplication::applicationDirPath()));
    const QString found = autostart::program_to_start();
    qputenv("PATH", saved);
    QCOMPARE(found, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
}

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
