// SPDX-License-Identifier: MIT
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "zelmo_app/core/logging.h"
#include "zelmo_app/hooks/hook_runner.h"
#include "zelmo_app/hooks/hook_runner_p.h"
#include "zelmo_app/platform/system_p.h"

#include "warning_log.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace zelmo;

namespace {

// A hook script of `body` at `dir/name`, with `mode`.
QString write_hook(const QString &dir, const QString &name, const QByteArray &body, int mode = 0700)
{
    // Returns the full path so tests can build the expected warning text from it, or an empty
    // string if the file cannot be opened.
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n" + body + "\n");
    // Closing writes out the buffer, and Linux refuses to execute a file that is still open for
    // writing. The mode is set afterwards with chmod because a newly created file gets no execute
    // bit, and chmod ignores the umask.
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

// The common sample event: tests vary the name and the remaining seconds and override single
// fields after that. `reason` and `ended_at` stay unset here, which variables_per_event relies on.
HookFacts facts(const QString &event, qint64 remaining = 100)
{
    HookFacts f;
    f.event = event;
    f.phase = Phase::focus;
    f.next = Phase::short_break;
    f.planned_minutes = 25;
    f.remaining_seconds = remaining;
    // A fixed offset of 3600 seconds makes the text 2026-03-01T09:00:00+01:00 whatever time zone
    // the machine is in.
    f.started_at = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::OffsetFromUTC, 3600);
    f.today_focus_count = 2;
    f.today_focus_minutes = 50;
    f.language = QStringLiteral("de");
    return f;
}

bool wait_idle(HookRunner &runner, int ms = 10000)
{
    // qWaitFor keeps the event loop running while it polls, so process and timer events still
    // arrive; a plain sleep would hold them back. It gives false if the runner is still busy after
    // `ms`.
    return QTest::qWaitFor([&] { return runner.is_idle(); }, ms);
}

QStringList lines_of(const QString &path)
{
    QFile file(path);
    // A file that was never created reads as an empty list, so a test can compare with {} to show
    // that no hook wrote to it.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Skipping empty parts drops the one that follows the last newline.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestHookRunner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init and cleanup around every test function and, for data-driven ones, around
    // every row, so no hook or mode carries over to the next case.
    void init();
    void cleanup();

    void variables_per_event();
    void runs_in_event_order_with_its_environment();
    void a_missing_hook_or_folder_runs_nothing();
    void failure_warns_with_first_line_of_stderr();
    void time_limit_ends_a_hook_and_the_next_runs();
    void full_queue_drops_the_oldest();
    void safety_data();
    void safety();
    void windows_interpreters_data();
    void windows_interpreters();
    void quit_waits_briefly_and_runs_nothing_more();

private:
    // Held by pointer so that init can replace it; destroying it deletes the folder with all its
    // contents.
    std::unique_ptr<QTemporaryDir> _tmp;
    // The hooks folder sits one level below `_tmp`, which leaves room beside it for logs, marks
    // and link targets that are not hooks themselves.
    QString _dir;
};

void TestHookRunner::init()
{
    _tmp = std::make_unique<QTemporaryDir>();
    _dir = _tmp->filePath(QStringLiteral("hooks"));
    // mkdir leaves the mode to the umask, so it is then set to exactly 0700. A group-writable
    // folder would be refused, as a row of safety_data shows.
    QVERIFY(QDir().mkdir(_dir));
    ::chmod(QFile::encodeName(_dir).constData(), 0700);
}

void TestHookRunner::cleanup()
{
    // The posed system name outlives the test that set it. It is cleared here because a failed
    // QCOMPARE returns from the test function at once and would skip a reset at its end.
    platform::set_system_name_for_testing(std::nullopt);
    _tmp.reset();
}

void TestHookRunner::variables_per_event()
{
    HookFacts paused = facts(QStringLiteral("paused"));
    paused.reason = PauseReason::lock;
    // Comparing the whole list also fixes the order and shows that ZELMO_ENDED_AT is left out
    // while no end time is set.
    QCOMPARE(hook_variables(paused), (QList<QPair<QString, QString>>{{"ZELMO_EVENT", "paused"},
                                                                     {"ZELMO_PHASE", "focus"},
                                                                     {"ZELMO_NEXT", "short_break"},
                                                                     {"ZELMO_PLANNED_MINUTES", "25"},
                                                                     {"ZELMO_REMAINING_SECONDS", "100"},
                                                                     {"ZELMO_STARTED_AT", "2026-03-01T09:00:00+01:00"},
                                                                     {"ZELMO_REASON", "lock"},
                                                                     {"ZELMO_TODAY_FOCUS_COUNT", "2"},
                                                                     {"ZELMO_TODAY_FOCUS_MINUTES", "50"},
                                                                     {"ZELMO_LANGUAGE", "de"}}));
    HookFacts ended = facts(QStringLiteral("ended"), 0);
    ended.phase = Phase::long_break;
    ended.next = Phase::focus;
    // A UTC time is written with Z, where the start time above carries a numeric offset.
    ended.ended_at = QDateTime(QDate(2026, 3, 1), QTime(9, 15), Qt::UTC);
    const auto vars = hook_variables(ended);
    QVERIFY(vars.contains(QPair<QString, QString>("ZELMO_PHASE", "long_break")));
    QVERIFY(vars.contains(QPair<QString, QString>("ZELMO_ENDED_AT", "2026-03-01T09:15:00Z")));
    // Without a reason the variable must be missing altogether, not present with an empty value.
    for (const auto &var : vars)
        QVERIFY(var.first != QLatin1String("ZELMO_REASON"));
}

// A slow first hook does not let the next overtake it; each gets no arguments,
// empty input, the hooks folder to work in, and zelmo's own environment besides.
void TestHookRunner::runs_in_event_order_with_its_environment()
{
    const QString log = _tmp->filePath(QStringLiteral("log"));
    // One line per run: event, argument count, working folder, standard input in brackets,
    // remaining seconds and the inherited mark. `cat` ends only when its input does, so an input
    // left open would hang the hook.
    const QByteArray line = "echo \"$ZELMO_EVENT $# $(pwd) [$(cat)] $ZELMO_REMAINING_SECONDS $HOOK_TEST_MARK\" >> "
                            + QFile::encodeName(log);
    // If the hooks ran side by side, this 0.3 s sleep would let the other two write their lines
    // first.
    write_hook(_dir, QStringLiteral("started"), "sleep 0.3\n" + line);
    write_hook(_dir, QStringLiteral("paused"), line);
    write_hook(_dir, QStringLiteral("resumed"), line);
    qputenv("HOOK_TEST_MARK", "inherited");
    WarningLog warnings("zelmo_app.hooks");
    HookRunner runner(_dir);
    // An on_event that waited for the first hook would take at least 300 ms and so break the 200
    // ms bound below.
    QElapsedTimer clock;
    clock.start();
    runner.on_event(facts(QStringLiteral("started"), 1500));
    runner.on_event(facts(QStringLiteral("paused"), 1400));
    runner.on_event(facts(QStringLiteral("resumed"), 1400));
    // The caller is never held up by the hook it queued.
    QVERIFY(clock.elapsed() < 200);
    QVERIFY(wait_idle(runner));
    qunsetenv("HOOK_TEST_MARK");
    // The shell may print the folder with links resolved, for instance when the temporary folder
    // is reached through one, so the expected path is the canonical one.
    const QString where = QFileInfo(_dir).canonicalFilePath();
    QCOMPARE(lines_of(log),
             (QStringList{"started 0 " + where + " [] 1500 inherited", "paused 0 " + where + " [] 1400 inherited",
                          "resumed 0 " + where + " [] 1400 inherited"}));
    QCOMPARE(warnings.take(), QStringList{});
}

void TestHookRunner::a_missing_hook_or_folder_runs_nothing()
{
    WarningLog warnings("zelmo_app.hooks");
    HookRunner runner(_dir);
    runner.on_event(facts(QStringLiteral("ended")));
    QVERIFY(wait_idle(runner));
    // This folder is never created; like a missing hook, that must pass without a warning.
    HookRunner nowhere(_tmp->filePath(QStringLiteral("none")));
    nowhere.on_event(facts(QStringLiteral("ended")));
    QVERIFY(wait_idle(nowhere));
    QCOMPARE(warnings.take(), QStringList{});
}

void TestHookRunner::failure_warns_with_first_line_of_stderr()
{
    // Of the three lines printed, only "first" may show up in the warning: "out" goes to standard
    // output and "second" is a later line of stderr.
    const QString failing =
        write_hook(_dir, QStringLiteral("ended"), "echo out; echo first >&2; echo second >&2; exit 3");
    // With nothing on stderr, the warning ends after the exit status, with no colon.
    const QString silent = write_hook(_dir, QStringLiteral("stopped"), "exit 1");
    // Exit status 0 counts as success, so text on stderr alone brings no warning.
    write_hook(_dir, QStringLiteral("started"), "echo only on stderr >&2; exit 0");
    WarningLog warnings("zelmo_app.hooks");
    HookRunner runner(_dir);
    runner.on_event(facts(QStringLiteral("ended")));
    runner.on_event(facts(QStringLiteral("stopped")));
    runner.on_event(facts(QStringLiteral("started")));
    QVERIFY(wait_idle(runner));
    QCOMPARE(warnings.take(), (QStringList{"zelmo_app.hooks: hook " + failing + " failed with exit status 3: first",
                                           "zelmo_app.hooks: hook " + silent + " failed with exit status 1"}));
}

// One that ignores the request to end is killed; the queue goes on in order.
void TestHookRunner::time_limit_ends_a_hook_and_the_next_runs()
{
    const QString log = _tmp->filePath(QStringLiteral("log"));
    // The shell ignores SIGTERM, and the `sleep` it starts inherits that, so a polite request to
    // end has no effect.
    const QString slow = write_hook(_dir, QStringLiteral("started"), "trap '' TERM\nsleep 30");
    write_hook(_dir, QStringLiteral("paused"), "echo paused >> " + QFile::encodeName(log));
    WarningLog warnings("zelmo_app.hooks");
    HookRunner runner(_dir);
    // The limit must be a whole second here to match the "1 s" in the expected warning. With the
    // 300 ms grace the hook should be gone after about 1.3 s, far short of its 30 s sleep.
    HookRunnerInternals::set_time_limit_ms(runner, 1000);
    HookRunnerInternals::set_kill_grace_ms(runner, 300);
    QElapsedTimer clock;
    clock.start();
    runner.on_event(facts(QStringLiteral("started")));
    runner.on_event(facts(QStringLiteral("paused")));
    QVERIFY(wait_idle(runner));
    QVERIFY2(clock.elapsed() < 10000, "the hook ran on past its limit");
    QCOMPARE(lines_of(log), QStringList{"paused"});
    QCOMPARE(warnings.take(), QStringList{"zelmo_app.hooks: hook " + slow + " ran longer than 1 s and was ended"});
}

void TestHookRunner::full_queue_drops_the_oldest()
{
    const QString log = _tmp->filePath(QStringLiteral("log"));
    write_hook(_dir, QStringLiteral("extended"), "echo $ZELMO_REMAINING_SECONDS >> " + QFile::encodeName(log));
    WarningLog warnings("zelmo_app.hooks");
    HookRunner runner(_dir);
    // With a limit of 32, events 0 to 33 are sent without returning to the event loop. The result
    // counts on none having left the queue by then: 0 and 1 are dropped and 2 to 33 run. Had event
    // 0 started at once, only event 1 would be dropped.
    const int events = HookRunner::QUEUE_LIMIT + 2;
    for (int i = 0; i < events; ++i)
        runner.on_event(facts(QStringLiteral("extended"), i));
    // The wait is longer than usual because the remaining hooks run one after another, each in its
    // own process.
    QVERIFY(wait_idle(runner, 30000));
    QStringList expected;
    for (int i = 2; i < events; ++i)
        expected << QString::number(i);
    QCOMPARE(lines_of(log), expected);
    QCOMPARE(warnings.take(),
             (QStringList{"zelmo_app.hooks: more than 32 hook events wait: the oldest, extended, is dropped",
                          "zelmo_app.hooks: more than 32 hook events wait: the oldest, extended, is dropped"}));
}

// What another user could change is not run, with one warning however often
// its event comes; a link leads only to what passes the same test.
void TestHookRunner::safety_data()
{
    // `setup` is a small command that safety() interprets. In `warning`, %hook and %dir stand for
    // paths known only at run time, and an empty text means that no warning may appear.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QString>("warning");

    QTest::newRow("owned, 0700") << "plain" << true << "";
    QTest::newRow("owned, 0755") << "mode 0755" << true << "";
    QTest::newRow("group-writable hook") << "mode 0770" << false << "hook %hook is not run: its group can write to it";
    // Mode 0702 leaves the group without write access, so this row can fail only on the test for
    // other users.
    QTest::newRow("other-writable hook") << "mode 0702" << false
                                         << "hook %hook is not run: other users can write to it";
    QTest::newRow("group-writable folder")
        << "folder 0770" << false << "hooks folder %dir is not used: its group can write to it";
    QTest::newRow("not executable") << "mode 0600" << false << "hook %hook is not run: it is not executable";
    QTest::newRow("another user's hook") << "nobody" << false << "hook %hook is not run: another user owns it";
    QTest::newRow("link to a good file") << "link good" << true << "";
    QTest::newRow("link to an other-writable file")
        << "link writable" << false << "hook %hook is not run: other users can write to it";
    // The target itself has mode 0700; it is refused because whoever can write to its folder could
    // replace it.
    QTest::newRow("link into a group-writable folder")
        << "link folder" << false << "hook %hook is not run: its group can write to it";
    QTest::newRow("broken link") << "link broken" << false << "hook %hook is not run: its link leads nowhere";
    QTest::newRow("a folder") << "folder" << false << "hook %hook is not run: it is not a regular file";
}

void TestHookRunner::safety()
{
    QFETCH(QString, setup);
    QFETCH(bool, runs);
    QFETCH(QString, warning);

    // The hook's only effect is to create this file, so its existence tells whether the hook ran.
    const QString mark = _tmp->filePath(QStringLiteral("ran"));
    const QByteArray body = "touch " + QFile::encodeName(mark);
    const QString hook = _dir + QStringLiteral("/started");
    const QString elsewhere = _tmp->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkdir(elsewhere));
    ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
    const QByteArray h = QFile::encodeName(hook);

    // An exact match, because "folder 0770" is a different row that needs a real hook and is
    // handled in the last branch.
    if (setup == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(hook));
    } else if (setup.startsWith(QLatin1String("link "))) {
        QString target = elsewhere + QStringLiteral("/target");
        if (setup == QLatin1String("link broken")) {
            // A symbolic link can be made to a path that does not exist, which gives the broken
            // link.
            target += QStringLiteral("-missing");
        } else {
            write_hook(elsewhere, QStringLiteral("target"), body,
                       setup == QLatin1String("link writable") ? 0702 : 0700);
            if (setup == QLatin1String("link folder"))
                ::chmod(QFile::encodeName(elsewhere).constData(), 0770);
        }
        QVERIFY(QFile::link(target, hook));
    } else {
        write_hook(_dir, QStringLiteral("started"), body);
        // Drops the five characters of "mode " and reads the rest as octal: "mode 0702" gives
        // 0702, which is 450 in decimal.
        if (setup.startsWith(QLatin1String("mode ")))
            ::chmod(h.constData(), setup.mid(5).toInt(nullptr, 8));
        if (setup == QLatin1String("folder 0770"))
            ::chmod(QFile::encodeName(_dir).constData(), 0770);
        // Only root may give a file away, so for other users this row is skipped, not failed.
        if (setup == QLatin1String("nobody")) {
            if (::geteuid() != 0)
                QSKIP("needs root to give a file to another user");
            QVERIFY(::chown(h.constData(), 65534, 65534) == 0);
        }
    }

    WarningLog warnings("zelmo_app.hooks");
    HookRunner runner(_dir);
    runner.on_event(facts(QStringLiteral("started")));
    runner.on_event(facts(QStringLiteral("started")));
    QVERIFY(wait_idle(runner));
    QCOMPARE(QFileInfo::exists(mark), runs);
    warning.replace(QLatin1String("%hook"), hook).replace(QLatin1String("%dir"), _dir);
    QCOMPARE(warnings.take(), warning.isEmpty() ? QStringList{} : QStringList{"zelmo_app.hooks: " + warning});
}

void TestHookRunner::windows_interpreters_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("command");

    QTest::newRow("exe") << QStringList{"ended.exe"} << QStringList{"%d\\ended.exe"};
    QTest::newRow("cmd") << QStringList{"ended.cmd"} << QStringList{"cmd.exe", "/c", "%d\\ended.cmd"};
    QTest::newRow("bat") << QStringList{"ended.bat"} << QStringList{"cmd.exe", "/c", "%d\\ended.bat"};
    QTest::newRow("ps1") << QStringList{"ended.ps1"} << QStringList{"powershell.exe", "-NoProfile", "-ExecutionPolicy",
                                                                    "Bypass",         "-File",      "%d\\ended.ps1"};
    // The .cmd file is written first, so the .exe cannot win merely by being created earlier.
    QTest::newRow("exe before cmd") << QStringList{"ended.cmd", "ended.exe"} << QStringList{"%d\\ended.exe"};
    QTest::newRow("no extension runs nothing") << QStringList{"ended"} << QStringList{};
    QTest::newRow("other extension runs nothing") << QStringList{"ended.sh"} << QStringList{};
}

// Posing as Windows: the name's extension picks the interpreter, and the path
// is one argument of it, never part of a command line made of text.
void TestHookRunner::windows_interpreters()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, command);
    // Mode 0600 shows that the extension decides here, not the execute bit.
    for (const QString &name : files)
        write_hook(_dir, name, "exit 0", 0600);
    platform::set_system_name_for_testing(QStringLiteral("windows"));
    HookRunner runner(_dir);
    // "%d\ended.exe" becomes the hooks folder, a slash and "ended.exe", then takes the separators
    // of the system the test really runs on. Parts such as "cmd.exe" hold no placeholder.
    for (QString &part : command)
        part = QDir::toNativeSeparators(part.replace(QLatin1String("%d\\"), _dir + QLatin1Char('/')));
    // Only the command is asked for and nothing is started, so the test needs no Windows
    // interpreter.
    QCOMPARE(HookRunnerInternals::command_for(runner, QStringLiteral("ended")), command);
}

void TestHookRunner::quit_waits_briefly_and_runs_nothing_more()
{
    const QString log = _tmp->filePath(QStringLiteral("log"));
    const QString slow = write_hook(_dir, QStringLiteral("started"), "sleep 30");
    write_hook(_dir, QStringLiteral("paused"), "echo paused >> " + QFile::encodeName(log));
    WarningLog warnings("zelmo_app.hooks");
    HookRunner runner(_dir);
    runner.on_event(facts(QStringLiteral("started")));
    runner.on_event(facts(QStringLiteral("paused")));
    QVERIFY(QTest::qWaitFor([&] { return !runner.is_idle(); }));
    // Gives the first hook time to be really running, since the expected warning is about a hook
    // cut off in mid-run.
    QTest::qWait(100);
    QElapsedTimer clock;
    clock.start();
    runner.on_quit();
    // The 1500 ms on top leaves room for ending the process; waiting for the hook itself would
    // take 30 s.
    QVERIFY(clock.elapsed() < HookRunner::QUIT_WAIT_MS + 1500);
    // Sent after quitting, this must be ignored, just like the "paused" event still in the queue.
    runner.on_event(facts(QStringLiteral("paused")));
    // Runs the event loop a little longer, so that a hook started by mistake has time to write to
    // the log.
    QTest::qWait(200);
    QVERIFY(runner.is_idle());
    QCOMPARE(lines_of(log), QStringList{});
    QCOMPARE(warnings.take(), QStringList{"zelmo_app.hooks: hook " + slow + " still ran at quit and was ended"});
}

// The guiless main creates a QCoreApplication, which gives the runner an event loop without
// needing a display. The .moc include below is required because a Q_OBJECT class is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(TestHookRunner)
#include "tst_hook_runner.moc"
