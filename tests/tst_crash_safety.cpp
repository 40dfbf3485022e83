// SPDX-License-Identifier: MIT
// Kills a writer at random moments and checks that what it leaves behind
// always reads back: the config as the old or the new content, the state file
// as a whole state or none, every history row that was confirmed as written, no file but its own marked temporary ones
// left over (which the start-up clean-up removes), and every user file intact.
#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "zelmo_app/storage/config_store.h"
#include "zelmo_app/storage/csv_format.h"
#include "zelmo_app/storage/file_io.h"
#include "zelmo_app/storage/state_store.h"
#include "zelmo_app/storage/storage_csv.h"
#include "zelmo_app/storage/synced_history.h"

#include "engine_steps.h"
#include "test_files.h"
#include "warning_log.h"
#include "wiring.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

using namespace zelmo;

namespace {

constexpr int KILLS = 100; // per kind of writer

// Runs `work` in a child process until it is killed after a random moment;
// `work` may write one confirmation byte per finished step to `confirm_fd`.
// Returns the number of confirmations the parent received.
template <typename Work>
int kill_at_random(Work work)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        qFatal("no pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        for (;;)
            work(pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    ::usleep(useconds_t(QRandomGenerator::global()->bounded(200, 15000)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    int confirmed = 0;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        confirmed += int(n);
    ::close(pipe_fds[0]);
    return confirmed;
}

SessionRecord record(int n)
{
    const QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(8, 0)).addSecs(n * 60);
    return SessionRecord::from_phase_finished(PhaseFinished(Phase::focus, 25, 1500, start, start.addSecs(1500), n + 1));
}

// Files a user keeps beside the data files, with names like leftovers of a write.
const QStringList USER_FILES = {"config.json.backup", "config.json.AbC123", "history.csv.backup",
                                "history.csv.2024q4", "history.csv.Xy9876", "state.json.old"};

void write_user_files(const QString &dir)
{
    for (const QString &name : USER_FILES)
        write_file(dir + "/" + name, name.toUtf8());
}

// The files in `dir` other than `keep` and the user's; every user file must
// still be there as it was.
QStringList leftovers(const QString &dir, const QString &keep)
{
    for (const QString &name : USER_FILES) {
        if (read_file(dir + "/" + name) != name.toUtf8())
            return {"user file changed: " + name};
    }
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(keep);
    for (const QString &name : USER_FILES)
        names.removeAll(name);
    return names;
}

// Whether every name carries the mark of the program's own temporary files.
bool all_marked(const QStringList &names)
{
    for (const QString &name : names) {
        if (!name.startsWith(QLatin1String(OWN_TEMPORARY_PREFIX)))
            return false;
    }
    return true;
}

} // namespace

class TestCrashSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void config_survives_kills_during_saves();
    void history_survives_kills_during_appends();
    void journal_and_merge_survive_kills();
    void state_survives_kills_during_saves();
    void restarts_after_kills_record_each_phase_once();
};

void TestCrashSafety::config_survives_kills_during_saves()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.json"));
    const AppConfig old_config(25, 5, 15, 4, QStringLiteral("zh"));
    const AppConfig new_config(50, 10, 30, 2, QStringLiteral("en"));
    write_user_files(dir.path());
    save_config(old_config, path);

    for (int i = 0; i < KILLS; ++i) {
        kill_at_random([&](int) {
            save_config(new_config, path);
            save_config(old_config, path);
        });
        WarningLog warnings;
        const AppConfig loaded = load_config(path);
        QVERIFY2(loaded == old_config || loaded == new_config, qPrintable(QString::number(i)));
        QCOMPARE(warnings.take(), QStringList());
        const QStringList left = leftovers(dir.path(), QStringLiteral("config.json"));
        QVERIFY2(all_marked(left), qPrintable(left.join(QLatin1Char(' '))));
    }

    // Whatever the kills left half-done is cleared by the next start, and only that.
    save_config(old_config, path);
    remove_own_temporary_files(dir.path());
    QCOMPARE(leftovers(dir.path(), QStringLiteral("config.json")), QStringList());
}

void TestCrashSafety::history_survives_kills_during_appends()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.csv"));
    const CsvStorage storage(path);
    write_user_files(dir.path());
    storage.ensure_ready();
    int written = 0;

    for (int i = 0; i < KILLS; ++i) {
        int next = written;
        const int confirmed = kill_at_random([&](int confirm_fd) {
            storage.append(record(next++));
            const char mark = 'x';
            (void)!::write(confirm_fd, &mark, 1);
        });
        // A kill inside the write of a row that crosses a page boundary leaves the
        // row's first part: a row never confirmed. Only complete rows are promised,
        // so the torn tail goes before the check (ending it is append's own test).
        const QByteArray bytes = read_file(path);
        const qsizetype complete = bytes.lastIndexOf("\r\n") + 2;
        if (complete != bytes.size())
            write_file(path, bytes.left(complete));
        WarningLog warnings;
        const QList<SessionRecord> rows = storage.read_all();
        QCOMPARE(warnings.take(), QStringList());
        // Every confirmed row is there; at most one more finished just before the kill.
        QVERIFY2(rows.size() >= written + confirmed && rows.size() <= written + confirmed + 1,
                 qPrintable(QStringLiteral("%1 rows, %2 + %3 confirmed").arg(rows.size()).arg(written).arg(confirmed)));
        written = int(rows.size());
        for (int n = 0; n < written; ++n)
            QCOMPARE(rows.at(written - 1 - n), record(n)); // newest first
        QCOMPARE(leftovers(dir.path(), QStringLiteral("history.csv")), QStringList());
    }
    QCOMPARE(leftovers(dir.path(), QStringLiteral("history.csv")), QStringList());
}

void TestCrashSafety::state_survives_kills_during_saves()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    write_user_files(dir.path());
    const TimerConfig config(1, 1, 1, 4);

    int whole_states = 0;
    for (int i = 0; i < KILLS; ++i) {
        // Every way the keeper writes: a start, each minute, a pause, a resume,
        // a phase end and a stop (which remove it).
        kill_at_random([&](int) {
            TimerEngine engine(config);
            StateKeeper keeper(&engine, path);
            testing::wire_state_keeper(engine, keeper);
            engine.start_focus();
            step(engine, 30);
            engine.pause();
            engine.resume();
            step(engine, 30);
            engine.start_pending();
            engine.stop();
        });
        WarningLog warnings;
        if (QFile::exists(path)) {
            const std::optional<RunState> state = load_state(path, _now_local(), config).run;
            QVERIFY2(state, qPrintable(QString::fromUtf8(read_file(dir.path() + "/state.json.bad"))));
            ++whole_states;
        }
        QCOMPARE(warnings.take(), QStringList());
        const QStringList left = leftovers(dir.path(), QStringLiteral("state.json"));
        QVERIFY2(all_marked(left), qPrintable(left.join(QLatin1Char(' '))));
        remove_own_temporary_files(dir.path());
    }
    QVERIFY(whole_states > 0);
    QCOMPARE(leftovers(dir.path(), QStringLiteral("state.json")), QStringList());
}

// A torn last row (a kill inside its write) goes, as in the test above.
void drop_torn_tail(const QString &path)
{
    if (!QFileInfo::exists(path))
        return;
    const QByteArray bytes = read_file(path);
    const qsizetype complete = bytes.lastIndexOf("\r\n") + 2;
    if (complete != bytes.size())
        write_file(path, bytes.left(complete));
}

// A phase end on a synced folder writes this machine's journal and then merges
// into history.csv, rewriting it whole here, since another machine's rows sort
// after every new one. Killed at any moment, the journal keeps every confirmed
// row, history.csv always reads, and the next merge brings it up to date.
void TestCrashSafety::journal_and_merge_survive_kills()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.csv"));
    const CsvStorage storage(path);
    write_user_files(dir.path());
    QList<SessionRecord> theirs;
    QByteArray desktop = csv_format::format_row(CSV_HEADER);
    for (int n = 0; n < 50; ++n) {
        theirs.append(record(100000 + n));
        desktop += theirs.last().cells().join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    write_file(dir.filePath(QStringLiteral("history.d/desktop.csv")), desktop);
    const SyncedHistory synced(storage, QStringLiteral("laptop"));
    const CsvStorage journal(synced.journal_path());
    int written = 0;

    for (int i = 0; i < KILLS; ++i) {
        int next = written;
        const int confirmed = kill_at_random([&](int confirm_fd) {
            SyncedHistory(storage, QStringLiteral("laptop")).append(record(next++));
            const char mark = 'x';
            (void)!::write(confirm_fd, &mark, 1);
        });
        drop_torn_tail(synced.journal_path());
        WarningLog warnings;
        const QList<SessionRecord> mine = journal.read_all();
        QVERIFY2(mine.size() >= written + confirmed && mine.size() <= written + confirmed + 1,
                 qPrintable(QStringLiteral("%1 rows, %2 + %3 confirmed").arg(mine.size()).arg(written).arg(confirmed)));
        written = int(mine.size());
        // history.csv is whole whenever the kill came: some of the rows, none torn.
        const QList<SessionRecord> shown = storage.read_all();
        QVERIFY(shown.size() <= written + theirs.size());
        for (const SessionRecord &r : shown)
            QVERIFY(mine.contains(r) || theirs.contains(r));
        QCOMPARE(warnings.take(), QStringList());
        QStringList left = leftovers(dir.path(), QStringLiteral("history.csv"));
        left += QDir(dir.filePath(QStringLiteral("history.d"))).entryList(QDir::Files | QDir::Hidden);
        left.removeAll(QStringLiteral("desktop.csv"));
        left.removeAll(QStringLiteral("laptop.csv"));
        QVERIFY2(all_marked(left), qPrintable(left.join(QLatin1Char(' '))));
    }
    // The next merge has every row of both machines, and the start-up clean-up
    // leaves nothing but the files themselves.
    QVERIFY(written > 0);
    SyncedHistory(storage, QStringLiteral("laptop")).merge();
    QCOMPARE(storage.read_all().size(), written + theirs.size());
    remove_own_temporary_files(dir.path());
    remove_own_temporary_files(dir.filePath(QStringLiteral("history.d")));
    QCOMPARE(leftovers(dir.path(), QStringLiteral("history.csv")), QStringList());
    QCOMPARE(QDir(dir.filePath(QStringLiteral("history.d"))).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"desktop.csv", "laptop.csv"}));
}

// A phase end writes the row, then the state that says the phase ended. Killed
// at any moment and started again, as zelmo starts (the state settled against
// the history, then taken up), each phase of a series is recorded once: a phase
// whose row is missing comes back and ends again, one whose row is there does not.
void TestCrashSafety::restarts_after_kills_record_each_phase_once()
{
    QTemporaryDir dir;
    const CsvStorage storage(dir.filePath(QStringLiteral("history.csv")));
    const QString state = dir.filePath(QStringLiteral("state/state.json"));
    const QString journal = SyncedHistory(storage, QStringLiteral("laptop")).journal_path();
    const TimerConfig config(1, 1, 1, 4);
    // Each phase of the series starts at its own minute, long enough ago.
    const QDateTime first = _now_local().addDays(-30);
    const auto rows_in = [](const QString &path) {
        return QFileInfo::exists(path) ? CsvStorage(path).read_all() : QList<SessionRecord>();
    };

    for (int i = 0; i < KILLS; ++i) {
        kill_at_random([&](int) {
            SyncedHistory history(storage, QStringLiteral("laptop"));
            const StoredState stored =
                settle_recorded(load_state(state, _now_local(), config), {storage.path(), journal}, config);
            TimerEngine engine(config);
            StateKeeper keeper(&engine, state);
            QObject::connect(&engine, &TimerEngine::phase_finished, &keeper, [&](const PhaseFinished &finished) {
                history.append(SessionRecord::from_phase_finished(finished));
            });
            testing::wire_state_keeper(engine, keeper);
            if (stored.run)
                engine.restore(*stored.run);
            if (engine.phase() == Phase::idle) {
                RunState next;
                next.phase = Phase::focus;
                next.started_at = first.addSecs(120 * rows_in(journal).size());
                next.total_seconds = 60;
                next.elapsed_seconds = 30;
                next.saved_at = next.started_at.addSecs(30);
                engine.restore(next);
            }
            engine.resume();
            engine.force_finish_phase();
        });
        drop_torn_tail(journal);
        drop_torn_tail(storage.path());
    }
    const QList<SessionRecord> rows = rows_in(journal);
    QVERIFY(rows.size() > 1);
    for (qsizetype n = 0; n < rows.size(); ++n) {
        // Newest first, one per minute of the series: none doubled, none missing.
        QCOMPARE(rows.at(rows.size() - 1 - n).start_time(),
                 first.addSecs(120 * n).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    SyncedHistory(storage, QStringLiteral("laptop")).merge();
    QCOMPARE(storage.read_all(), rows);
}

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "tst_crash_safety.moc"
