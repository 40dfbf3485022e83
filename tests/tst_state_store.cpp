// SPDX-License-Identifier: MIT
// state.json: what a phase under way becomes on disk, what a start accepts of
// it, and when the keeper writes it.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/storage/state_store.h"

#include "engine_steps.h"
#include "temp_home.h"
#include "test_files.h"
#include "warning_log.h"
#include "wiring.h"

using namespace zelmo;

namespace {

// A fixed current time with a +01:00 offset, the same instant as 09:00 UTC. The parsing tests pass
// it in, so their results don't depend on the wall clock.
const QDateTime NOW = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::OffsetFromUTC, 3600);

// The valid baseline that the other states and damaged files are made from. Its numbers fit
// together: started 700 s and saved 60 s before NOW leaves 640 s of wall time, of which 600 s were
// run, out of 1500 planned.
RunState running_focus()
{
    RunState state;
    state.phase = Phase::focus;
    state.started_at = NOW.addSecs(-700);
    state.total_seconds = 1500;
    state.elapsed_seconds = 600;
    state.focus_completed_in_cycle = 2;
    state.saved_at = NOW.addSecs(-60);
    return state;
}

// The bytes of a state file with the given fields changed (removed when undefined).
QByteArray with(std::initializer_list<std::pair<QString, QJsonValue>> fields)
{
    // Starting from the writer's own output keeps every field that isn't named valid, so a
    // rejected file is rejected for the changed field.
    QJsonObject object = QJsonDocument::fromJson(state_to_json(running_focus())).object();
    for (const auto &[key, value] : fields) {
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray with(const QString &key, const QJsonValue &value)
{
    return with({{key, value}});
}

// Qt::ISODate writes whole seconds and, for a time with a fixed offset, the offset too: NOW
// becomes 2026-03-01T10:00:00+01:00.
QString iso(const QDateTime &at)
{
    return at.toString(Qt::ISODate);
}

} // namespace

// The tests go from the pure conversions (state to bytes and back) to loading from disk, then to
// the keeper driven by a real engine, and last to the history lookup and the takeover of the old
// file. Those that touch disk work in a temporary folder or home of their own.
class TestStateStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void round_trip_data();
    void round_trip();
    void unusable_files_data();
    void unusable_files();
    void an_unusable_file_is_kept_as_bad_with_one_warning();
    void the_keeper_writes_at_each_change_and_each_minute();
    void a_huge_focus_count_keeps_its_place_in_the_cycle();
    void kept_rows_round_trip_and_others_are_left_out();
    void history_holds_reads_the_end_of_each_file();
    void the_old_state_file_is_taken_over_once_data();
    void the_old_state_file_is_taken_over_once();
};

void TestStateStore::round_trip_data()
{
    QTest::addColumn<RunState>("state");
    QTest::newRow("running focus") << running_focus();
    // The 600 s already run stay within the shorter plan of 900 s; a state that has run longer
    // than planned would be refused on reading.
    RunState paused = running_focus();
    paused.phase = Phase::long_break;
    paused.total_seconds = 900;
    paused.pause_reason = PauseReason::lock;
    QTest::newRow("long break paused by a lock") << paused;
    RunState utc = running_focus();
    utc.started_at = utc.started_at.toUTC();
    utc.saved_at = utc.saved_at.toUTC();
    QTest::newRow("times in UTC") << utc;
    // No phase, start or length is set here: the state carries just the count, the break on offer
    // and the time it was saved.
    RunState between;
    between.focus_completed_in_cycle = 3;
    between.pending_phase = Phase::short_break;
    between.saved_at = NOW;
    QTest::newRow("between phases: the cycle") << between;
}

void TestStateStore::round_trip()
{
    QFETCH(RunState, state);
    const QByteArray bytes = state_to_json(state);
    QVERIFY(bytes.endsWith('\n'));
    const std::optional<RunState> back = state_from_json(bytes, NOW, TimerConfig());
    QVERIFY2(back, bytes.constData());
    QCOMPARE(*back, state);
    // QDateTime's == compares instants, so 10:00+01:00 equals 09:00Z. The offset needs its own
    // check, or a start time rewritten in another zone would pass unnoticed.
    QCOMPARE(back->started_at.offsetFromUtc(), state.started_at.offsetFromUtc());
}

void TestStateStore::unusable_files_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut off") << state_to_json(running_focus()).left(40);
    QTest::newRow("not an object") << QByteArray("[1, 2]");
    QTest::newRow("unknown phase") << with("phase", "nap");
    QTest::newRow("started in the future") << with("started_at", iso(NOW.addSecs(3600)));
    QTest::newRow("saved in the future") << with("saved_at", iso(NOW.addDays(1)));
    // The baseline was saved at NOW - 60 s, so a start at NOW - 59 s is too late by a single
    // second, though it still lies in the past.
    QTest::newRow("started after it was saved") << with("started_at", iso(NOW.addSecs(-59)));
    // Without an offset the text names a different instant in each time zone, so it can't be
    // compared with NOW.
    QTest::newRow("time without an offset") << with("saved_at", "2026-03-01T09:00:00");
    // 691200 s against the 604800 s of a week. The length is refused under the default
    // configuration; the load test below shows the same file accepted when the configuration plans
    // such a phase.
    QTest::newRow("longer than a week") << with("total_seconds", 8 * 24 * 3600);
    // As a double this is a whole number, but no integer type holds it, so the range has to be
    // checked before any conversion.
    QTest::newRow("huge length") << with("total_seconds", 1e300);
    QTest::newRow("no length") << with("total_seconds", 0);
    // One second over the plan of 1500, the smallest excess.
    QTest::newRow("more run than planned") << with("elapsed_seconds", 1501);
    QTest::newRow("negative time run") << with("elapsed_seconds", -1);
    QTest::newRow("fraction of a second") << with("elapsed_seconds", 1.5);
    QTest::newRow("count as text") << with("focus_completed_in_cycle", "2");
    QTest::newRow("paused without a reason") << with("paused", true);
    QTest::newRow("unknown reason") << with({{"paused", true}, {"pause_reason", "coffee"}});
    QTest::newRow("pending idle") << with("pending_phase", "idle");
    // The check of the save time holds with no phase under way too.
    QTest::newRow("between phases, saved in the future")
        << with({{"phase", "idle"}, {"saved_at", iso(NOW.addSecs(3600))}});
    // The undefined value makes the helper remove the key. A missing field counts as damage, not
    // as false.
    QTest::newRow("no paused field") << with("paused", QJsonValue(QJsonValue::Undefined));
}

void TestStateStore::unusable_files()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(state_from_json(bytes, NOW, TimerConfig()), std::nullopt);
}

void TestStateStore::an_unusable_file_is_kept_as_bad_with_one_warning()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    WarningLog log;
    // Nothing has been written yet: a missing file gives no state and, unlike a damaged one, no
    // warning.
    QCOMPARE(load_state(path, NOW, TimerConfig()).run, std::nullopt);
    QCOMPARE(log.take(), QStringList());

    // An older .bad file is already in place, so keeping the new one has to replace it.
    // QFile::rename alone refuses to overwrite an existing target.
    write_file(path + ".bad", "an older one");
    write_file(path, "{\"phase\": ");
    QCOMPARE(load_state(path, NOW, TimerConfig()).run, std::nullopt);
    QCOMPARE(log.take(),
             QStringList{"zelmo_app.state_store: ignored the unusable state file, kept as " + path + ".bad"});
    QVERIFY(!QFile::exists(path));
    QCOMPARE(read_file(path + ".bad"), QByteArray("{\"phase\": "));

    // A phase longer than a week is fine when the configuration plans it.
    write_file(path, with("total_seconds", 8 * 24 * 3600));
    // 8 * 24 * 60 = 11520 minutes, which is exactly the 691200 s in the file.
    QVERIFY(load_state(path, NOW, TimerConfig(8 * 24 * 60, 5, 15, 4)).run);
    QCOMPARE(log.take(), QStringList());
}

void TestStateStore::the_keeper_writes_at_each_change_and_each_minute()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data/state.json"));
    // A focus lasts 2 minutes here, so 120 steps of a second finish it; the breaks last 1 minute.
    TimerEngine engine(TimerConfig(2, 1, 1, 4));
    StateKeeper keeper(&engine, path);
    testing::wire_state_keeper(engine, keeper);
    // Reads the disk afresh at each call, so every check sees what the keeper has written by then.
    // An unusable file gives nullopt just as a missing one does. The current time is moved a
    // second ahead so that a time stamped a moment ago doesn't count as in the future.
    const auto saved = [&]() -> std::optional<RunState> {
        if (!QFile::exists(path))
            return std::nullopt;
        return state_from_json(read_file(path), _now_local().addSecs(1), engine.config());
    };

    engine.start_focus();
    QVERIFY(saved());
    QCOMPARE(saved()->elapsed_seconds, 0);
    const qint64 bytes = QFileInfo(path).size();
    // The seconds inside a minute change nothing on disk; the icon's next minute does.
    step(engine, 59);
    QCOMPARE(saved()->elapsed_seconds, 0);
    // The 60th second: 59 steps left the file at 0, and this one completes the minute.
    step(engine);
    QCOMPARE(saved()->elapsed_seconds, 60);
    step(engine, 5);
    // Pausing at 65 s, off the minute, shows that a change of state is written at once and doesn't
    // wait for second 120.
    engine.pause();
    QCOMPARE(saved()->elapsed_seconds, 65);
    QCOMPARE(saved()->pause_reason, std::optional(PauseReason::user));
    engine.resume();
    QCOMPARE(saved()->pause_reason, std::nullopt);
    // Between phases the cycle is kept: its count and the break on offer.
    step(engine, 55);
    QCOMPARE(engine.phase(), Phase::idle);
    QCOMPARE(saved()->phase, Phase::idle);
    QCOMPARE(saved()->focus_completed_in_cycle, 1);
    QCOMPARE(saved()->pending_phase, std::optional(Phase::short_break));
    engine.start_pending();
    QCOMPARE(saved()->phase, Phase::short_break);
    QCOMPARE(saved()->pending_phase, std::nullopt);
    // With nothing to carry, no file.
    engine.restart_cycle();
    // The count must be reset as well as the phase stopped: a count left above 0 would still be
    // something to carry between phases.
    engine.stop();
    QCOMPARE(engine.focus_completed_in_cycle(), 0);
    QVERIFY(!QFile::exists(path));
    // Hidden files are listed too, so a temporary file left behind by a write would show up.
    QCOMPARE(QDir(dir.filePath("data")).entryList(QDir::Files | QDir::Hidden), QStringList());
    qInfo("one write of state.json: %lld bytes", bytes);
}

// A count of 2147483647 once overflowed at the next focus, and the start after
// that threw the state away.
void TestStateStore::a_huge_focus_count_keeps_its_place_in_the_cycle()
{
    const TimerConfig config(25, 5, 15, 4);
    const std::optional<RunState> read = state_from_json(with("focus_completed_in_cycle", 2147483647.0), NOW, config);
    QVERIFY(read);
    QVERIFY(read->focus_completed_in_cycle <= TimerEngine::MAX_FOCUS_COMPLETED_IN_CYCLE);
    // The count may be lowered to fit the bound, but its remainder must survive: 2147483647 % 4 =
    // 3, three focuses done and one to go before the long break.
    QCOMPARE(read->focus_completed_in_cycle % 4, 2147483647 % 4);
    TimerEngine engine(config);
    engine.restore(*read, NOW);
    engine.resume();
    engine.force_finish_phase();
    // The 2147483648th focus is a multiple of 4.
    QCOMPARE(engine.pending_phase(), std::optional(Phase::long_break));
    const std::optional<RunState> next = state_from_json(state_to_json(engine.run_state()), _now_local(), config);
    QVERIFY(next);
    QCOMPARE(next->focus_completed_in_cycle, engine.focus_completed_in_cycle());

    // The engine's own count stops at the bound too, in step with the cycle.
    RunState at_bound;
    at_bound.focus_completed_in_cycle = TimerEngine::MAX_FOCUS_COMPLETED_IN_CYCLE;
    at_bound.saved_at = NOW;
    TimerEngine counting(config);
    counting.restore(at_bound, NOW);
    // Eight focuses go through two whole cycles of 4, so the count passes the point where it has
    // to be brought back down.
    for (int focus = 1; focus <= 8; ++focus) {
        counting.start_focus();
        counting.force_finish_phase();
        QVERIFY(counting.focus_completed_in_cycle() <= TimerEngine::MAX_FOCUS_COMPLETED_IN_CYCLE);
        // The expected break comes from a count that runs on past the bound, while the engine's
        // own stays below or at it. Both must agree on which focus is a multiple of 4.
        QCOMPARE(counting.pending_phase(),
                 std::optional((TimerEngine::MAX_FOCUS_COMPLETED_IN_CYCLE + focus) % 4 == 0 ? Phase::long_break
                                                                                            : Phase::short_break));
    }
}

// Each row ends 1500 s after its start whatever its phase; the history lookup goes by phase and
// start alone.
SessionRecord finished_row(Phase phase, const QDateTime &start)
{
    return SessionRecord::from_phase_finished(PhaseFinished(phase, 25, 1500, start, start.addSecs(1500), 1));
}

// Rows that no history file could take wait in the state, as their history
// rows read; only rows a finished phase could give are taken back.
void TestStateStore::kept_rows_round_trip_and_others_are_left_out()
{
    const QList<SessionRecord> rows{finished_row(Phase::focus, NOW.addSecs(-7200)),
                                    finished_row(Phase::short_break, NOW.addSecs(-5000))};
    const QByteArray bytes = state_to_json(running_focus(), rows);
    QCOMPARE(unrecorded_from_json(bytes), rows);
    // The kept rows share the file with the state and must not disturb how it is read.
    QCOMPARE(state_from_json(bytes, NOW, TimerConfig()), std::optional(running_focus()));
    QVERIFY(!state_to_json(running_focus()).contains("unrecorded"));

    QJsonObject object = QJsonDocument::fromJson(bytes).object();
    QJsonArray kept = object.value("unrecorded_rows").toArray();
    const QJsonObject good = kept.at(0).toObject();
    // Copies the good row and alters one cell, so each row below is refused for that cell alone.
    const auto changed = [&](const QString &column, const QJsonValue &value) {
        QJsonObject row = good;
        row.insert(column, value);
        return row;
    };
    // Good rows stand at both ends: a bad row is skipped without ending the reading, and the two
    // equal rows both come back, not merged into one. The number 25 is refused although the text
    // of a cell would be accepted there.
    kept = QJsonArray{good,
                      changed(CSV_HEADER.at(1), "=cmd|calc!A1"),
                      changed(CSV_HEADER.at(1), "-25"),
                      changed(CSV_HEADER.at(1), 25),
                      changed(CSV_HEADER.at(2), "5"),
                      changed(CSV_HEADER.at(1), ""),
                      changed(CSV_HEADER.at(4), ""),
                      QJsonValue("a row"),
                      good};
    object.insert("unrecorded_rows", kept);
    QCOMPARE(unrecorded_from_json(QJsonDocument(object).toJson()), (QList<SessionRecord>{rows.at(0), rows.at(0)}));
}

// A phase's row is found by its phase column and start time at the end of
// history.csv or a journal, however the file is laid out, and never further
// back than the rows of a day before it.
void TestStateStore::history_holds_reads_the_end_of_each_file()
{
    QTemporaryDir dir;
    const QDateTime start = NOW.addSecs(-3600);
    const auto lines = [](const QList<SessionRecord> &rows) {
        QByteArray bytes;
        for (const SessionRecord &row : rows)
            bytes += row.cells().join(QLatin1Char(',')).toUtf8() + "\r\n";
        return bytes;
    };
    const QByteArray header = CSV_HEADER.join(QLatin1Char(',')).toUtf8() + "\r\n";
    const QString history = dir.filePath("history.csv");
    const QString journal = dir.filePath("history.d/laptop.csv");
    // The same phase at the same time of day, two days earlier: it must not be mistaken for the
    // row looked for.
    write_file(history, header + lines({finished_row(Phase::focus, start.addDays(-2))}));
    write_file(journal,
               header
                   + lines({finished_row(Phase::focus, start), finished_row(Phase::short_break, start.addSecs(1500))}));
    // The empty path stands for a file that isn't there and must not upset the search through the
    // others.
    const QStringList both{history, journal, QString()};
    QVERIFY(history_holds(both, Phase::focus, start));
    QVERIFY(history_holds(both, Phase::short_break, start.addSecs(1500)));
    QVERIFY(!history_holds(both, Phase::long_break, start));
    QVERIFY(!history_holds(both, Phase::focus, start.addSecs(1)));
    QVERIFY(!history_holds({history}, Phase::focus, start));

    // An older version's file without a header is read by position.
    write_file(history, lines({finished_row(Phase::focus, start)}));
    QVERIFY(history_holds({history}, Phase::focus, start));

    // Behind a long run of later rows, as another machine's may be: found
    // within the bound, not beyond it.
    QList<SessionRecord> later;
    // The starts run from 1 s to 2000 s after the wanted one, so no filler row can match by
    // itself.
    for (int n = 0; n < 2000; ++n)
        later.append(finished_row(Phase::focus, start.addSecs(n + 1)));
    write_file(history, header + lines({finished_row(Phase::focus, start)}) + lines(later));
    QVERIFY(history_holds({history}, Phase::focus, start));
    QByteArray far = header + lines({finished_row(Phase::focus, start)});
    const QByteArray block = lines(later);
    // Whole blocks are added until the file reaches 9 MiB, which pushes the wanted first row out
    // of the part that is read from the end.
    while (far.size() < 9 * 1024 * 1024)
        far += block;
    write_file(history, far);
    QVERIFY(!history_holds({history}, Phase::focus, start));

    // What is not a regular file is never opened.
    QFile::remove(history);
    // Makes a folder under the name of the history file.
    QVERIFY(QDir().mkpath(history));
    QVERIFY(!history_holds({history}, Phase::focus, start));
#ifdef Q_OS_UNIX
    const QString fifo = dir.filePath("fifo.csv");
    // Opening a fifo to read blocks until a writer comes. None ever does here, so a lookup that
    // opened it would hang the test.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(!history_holds({fifo}, Phase::focus, start));
#endif
}

void TestStateStore::the_old_state_file_is_taken_over_once_data()
{
    QTest::addColumn<QString>("old"); // what stands beside config.json: file, link, fifo
    QTest::addColumn<bool>("taken");
    QTest::newRow("a file") << "file" << true;
#ifdef Q_OS_UNIX
    QTest::newRow("a link, not followed") << "link" << false;
    QTest::newRow("a fifo, never opened") << "fifo" << false;
#endif
}

void TestStateStore::the_old_state_file_is_taken_over_once()
{
    QFETCH(QString, old);
    QFETCH(bool, taken);
    // Must come before the path calls below, which are expected to point into this home.
    TempHome home;
    const QString old_path = old_state_path();
    QCOMPARE(old_path, home.xdg_data_home() + "/zelmo-tray-timer/state.json");
    QCOMPARE(state_path(), home.state_home() + "/zelmo/state.json");
    const QByteArray bytes = state_to_json(running_focus());
    const QString elsewhere = home.filePath("elsewhere.json");
    write_file(elsewhere, "the user's");
    if (old == QLatin1String("file")) {
        write_file(old_path, bytes);
    } else if (old == QLatin1String("link")) {
        // The link and the fifo are made directly, so the folder has to exist first.
        QDir().mkpath(QFileInfo(old_path).absolutePath());
        QVERIFY(QFile::link(elsewhere, old_path));
    } else {
#ifdef Q_OS_UNIX
        QDir().mkpath(QFileInfo(old_path).absolutePath());
        QCOMPARE(mkfifo(QFile::encodeName(old_path).constData(), 0600), 0);
#endif
    }

    take_over_old_state_file();
    QCOMPARE(QFileInfo::exists(state_path()), taken);
    // exists() follows a link and is false for a dangling one, so isSymLink() is asked as well. A
    // file taken over must be gone from its old place; a link or fifo must still be there.
    QCOMPARE(QFileInfo(old_path).exists() || QFileInfo(old_path).isSymLink(), !taken);
    if (taken)
        QCOMPARE(read_file(state_path()), bytes);
    // Checked in every case, but it matters most for the link, whose target must be neither moved
    // nor changed.
    QCOMPARE(read_file(elsewhere), QByteArray("the user's"));

    if (!taken) {
        // Nothing to take, and no state folder: nothing is made.
        QVERIFY(!QFileInfo::exists(home.state_home()));
        return;
    }
    // Once: what another machine syncs in later stays where it is, unread.
    QFile::remove(state_path());
    // state.json has just been removed, so its absence alone must not bring about a second
    // takeover.
    write_file(old_path, "theirs");
    take_over_old_state_file();
    QVERIFY(!QFileInfo::exists(state_path()));
    QCOMPARE(read_file(old_path), QByteArray("theirs"));
}

QTEST_GUILESS_MAIN(TestStateStore)
#include "tst_state_store.moc"
