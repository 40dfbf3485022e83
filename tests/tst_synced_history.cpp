// SPDX-License-Identifier: MIT
// Two machines over one folder that a sync tool keeps equal: each machine has
// its own copy of the folder, and a fake sync step copies files between the two
// as Syncthing does, conflict copies included.
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/storage/config_store.h"
#include "zelmo_app/storage/conflict_copies.h"
#include "zelmo_app/storage/folder_watcher.h"
#include "zelmo_app/storage/storage_csv.h"
#include "zelmo_app/storage/synced_history.h"

#include "temp_home.h"
#include "test_files.h"
#include "warning_log.h"

#include <optional>

using namespace zelmo;

namespace {

// Merged histories and journals are both expected to begin with exactly these bytes, so expected
// files are built as HEADER plus rows.
const QByteArray HEADER = "日期,集中精力,短暂休息,长休息,开始时间,结束时间\r\n";

// The row of a focus phase that started `minute` minutes after 08:00 on 1 Jan 2026.
QByteArray row(int minute, int planned = 25)
{
    const QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(8, 0)).addSecs(minute * 60);
    return QStringLiteral("%1,%2,,,%3,%4\r\n")
        .arg(start.toString(QStringLiteral("yyyy-MM-dd")))
        .arg(planned)
        .arg(start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
             start.addSecs(planned * 60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .toUtf8();
}

// Uses the same clock as row(), so appending record(m, p) must write exactly the bytes of row(m,
// p). A change to one needs the same change in the other.
SessionRecord record(int minute, int planned = 25)
{
    const QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(8, 0)).addSecs(minute * 60);
    return SessionRecord::from_phase_finished(
        PhaseFinished(Phase::focus, planned, planned * 60, start, start.addSecs(planned * 60), 1));
}

// The files below `root` (folders left out), each as "path=bytes".
QMap<QString, QByteArray> files_below(const QString &root)
{
    QMap<QString, QByteArray> files;
    // Hidden files are included, so a leftover temporary file would show as a difference between
    // the two machines. Paths are kept relative to `root` so that both sides use equal keys.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), read_file(path));
    }
    return files;
}

// Keeps two folders equal the way Syncthing does: a change on one side goes to
// the other, a deletion too; a file changed on both sides since the last step
// keeps the newer version (the second side's at a tie), and the other becomes
// "<name>.sync-conflict-<date>-<time>-<device>.<ext>" on both sides.
class FakeSync
{
public:
    FakeSync(QString a, QString b)
        : _sides{std::move(a), std::move(b)}
    {
    }

    void step()
    {
        const QMap<QString, QByteArray> a = files_below(_sides[0]);
        const QMap<QString, QByteArray> b = files_below(_sides[1]);
        QStringList names = a.keys() + b.keys() + _last.keys();
        names.removeDuplicates();
        for (const QString &name : std::as_const(names)) {
            const std::optional<QByteArray> in_a = a.contains(name) ? std::optional(a[name]) : std::nullopt;
            const std::optional<QByteArray> in_b = b.contains(name) ? std::optional(b[name]) : std::nullopt;
            const std::optional<QByteArray> base = _last.contains(name) ? std::optional(_last[name]) : std::nullopt;
            if (in_a == in_b) {
                remember(name, in_a);
            } else if (in_a == base) {
                put(0, name, in_b);
            } else if (in_b == base) {
                put(1, name, in_a);
            } else {
                const int winner = mtime(0, name) > mtime(1, name) ? 0 : 1;
                const std::optional<QByteArray> loser = winner == 0 ? in_b : in_a;
                put(1 - winner, name, winner == 0 ? in_a : in_b);
                if (loser) {
                    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
                    const QString copy = name.left(dot)
                                         + QStringLiteral(".sync-conflict-20261221-0946%1-5YOIZ7O")
                                               .arg(_conflicts++, 2, 10, QLatin1Char('0'))
                                         + name.mid(dot);
                    put(0, copy, loser);
                    put(1, copy, loser);
                }
            }
        }
    }

private:
    qint64 mtime(int side, const QString &name) const
    {
        return QFileInfo(_sides[side] + "/" + name).lastModified().toMSecsSinceEpoch();
    }
    // Writes or deletes on one side and records the result as common to both. Callers must
    // therefore make sure that the other side holds the same version or is about to get it.
    void put(int side, const QString &name, const std::optional<QByteArray> &bytes)
    {
        const QString path = _sides[side] + "/" + name;
        if (bytes)
            write_file(path, *bytes);
        else
            QFile::remove(path);
        remember(name, bytes);
    }
    void remember(const QString &name, const std::optional<QByteArray> &bytes)
    {
        if (bytes)
            _last.insert(name, *bytes);
        else
            _last.remove(name);
    }

    QString _sides[2];
    // What both sides agreed on after the last step. It starts empty, so a file that differs
    // between the sides at the first step counts as changed on both.
    QMap<QString, QByteArray> _last;
    // Supplies the two digits at the end of the time in a copy's name, which keeps repeated
    // conflicts over one file from overwriting each other.
    int _conflicts = 0;
};

// One machine: its copy of the shared folder, its store and its synced history.
struct Machine
{
    Machine(const QString &dir, const QString &id)
        : storage(dir + QStringLiteral("/history.csv"))
        , synced(storage, id)
    {
    }
    QByteArray history() const { return read_file(storage.path()); }

    // Must stay declared before `synced`: members are built in declaration order, and `synced` is
    // constructed from this one.
    CsvStorage storage;
    SyncedHistory synced;
};

// Lists files only, so the journal folder history.d does not appear in these lists and has to be
// looked at separately.
QStringList names_in(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class TestSyncedHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void two_machines_keep_every_phase_data();
    void two_machines_keep_every_phase();
    void merge_is_the_same_bytes_whatever_the_order();
    void phase_end_appends_when_only_its_row_is_new();
    void conflict_copies_are_merged_then_removed_data();
    void conflict_copies_are_merged_then_removed();
    void look_alike_files_are_untouched_data();
    void look_alike_files_are_untouched();
    void links_in_the_folder_are_not_followed();
    void unreadable_history_is_left_as_it_is();
    void peer_rows_that_are_not_history_rows_stay_out_data();
    void peer_rows_that_are_not_history_rows_stay_out();
    void doubled_rows_become_one();
    void files_too_large_are_skipped_once();
    void a_row_lands_in_history_csv_without_a_journal_data();
    void a_row_lands_in_history_csv_without_a_journal();
    void two_processes_on_one_folder_keep_one_row_per_phase();
    void machine_id_data();
    void machine_id();
    void config_conflicts_keep_the_last_save_data();
    void config_conflicts_keep_the_last_save();
    void watcher_tells_once_per_burst();

private:
    // Keeps the legacy history that the first merge could take over out of the way.
    std::optional<TempHome> _home;
    // Holds both machines' folders, and in one test a folder outside them, so everything a test
    // creates goes away together.
    std::optional<QTemporaryDir> _root;
    QString _a;
    QString _b;
};

// Runs before every data row, so each starts with two empty folders and no journal or conflict
// copy from the row before.
void TestSyncedHistory::init()
{
    _home.reset();
    _home.emplace();
    _root.emplace();
    QVERIFY(_root->isValid());
    _a = _root->filePath(QStringLiteral("laptop"));
    _b = _root->filePath(QStringLiteral("desktop"));
    QVERIFY(QDir().mkpath(_a) && QDir().mkpath(_b));
}

// What each machine finishes before one sync step, in the minutes of its rows,
// and how many steps and merges follow.
void TestSyncedHistory::two_machines_keep_every_phase_data()
{
    QTest::addColumn<QList<int>>("on_a");
    QTest::addColumn<QList<int>>("on_b");
    QTest::addColumn<QByteArray>("old_history");

    // Both phases start at 08:00 but last 25 and 5 minutes, so the rows differ and both must
    // survive.
    QTest::newRow("same moment on both") << QList<int>{0} << QList<int>{0, 30} << QByteArray();
    QTest::newRow("one after the other") << QList<int>{0, 60} << QList<int>{30, 90} << QByteArray();
    // The old rows start 60 and 30 minutes before 08:00, ahead of the new ones, and are in no
    // journal.
    QTest::newRow("an older history.csv with rows of its own")
        << QList<int>{100} << QList<int>{100} << QByteArray(HEADER + row(-60) + row(-30));
    // The first line here is a phase and not a header; it must be kept as a row, and the merged
    // file must gain a header.
    QTest::newRow("an older history.csv without a header")
        << QList<int>{0} << QList<int>{30} << QByteArray(row(-60) + row(-30));
}

void TestSyncedHistory::two_machines_keep_every_phase()
{
    QFETCH(QList<int>, on_a);
    QFETCH(QList<int>, on_b);
    QFETCH(QByteArray, old_history);
    FakeSync sync(_a, _b);
    if (!old_history.isEmpty()) {
        write_file(_a + "/history.csv", old_history);
        // Makes the old history common to both sides before either machine adds to it; otherwise
        // the file would merely be new on one side.
        sync.step();
    }
    Machine a(_a, QStringLiteral("laptop"));
    Machine b(_b, QStringLiteral("desktop"));
    QList<std::pair<int, QByteArray>> lines;
    if (!old_history.isEmpty())
        lines << std::pair(-60, row(-60)) << std::pair(-30, row(-30));
    // Each machine's phases end between two sync steps: their history.csv both change.
    for (const int minute : std::as_const(on_a))
        a.synced.append(record(minute));
    // Five-minute phases mark the rows as coming from the second machine.
    for (const int minute : std::as_const(on_b))
        b.synced.append(record(minute, 5));
    // Both history.csv files have changed since the last common state, so this step leaves a
    // conflict copy. The journals have different names and simply cross over.
    sync.step();
    // What the watcher does on each side once the sync tool has written.
    a.synced.merge_if_changed();
    b.synced.merge_if_changed();
    // Carries over what the merges did. Both sides should now hold equal histories and have
    // removed the copy, so no new conflict may arise here.
    sync.step();
    a.synced.merge_if_changed();
    b.synced.merge_if_changed();
    sync.step();

    // Every phase once, by start time.
    for (const int m : std::as_const(on_a))
        lines << std::pair(m, row(m));
    for (const int m : std::as_const(on_b))
        lines << std::pair(m, row(m, 5));
    // Pairs sort by minute and then by row bytes. At an equal start, "25" comes before "5" as
    // text, which is the order expected of the merge too.
    std::sort(lines.begin(), lines.end());
    QByteArray want = HEADER;
    for (const auto &line : std::as_const(lines))
        want += line.second;
    QCOMPARE(a.history(), want);
    QCOMPARE(b.history(), want);
    // Nothing is left over: no conflict copy, one journal per machine.
    QCOMPARE(names_in(_a), QStringList{QStringLiteral("history.csv")});
    QCOMPARE(names_in(_a + "/history.d"), (QStringList{"desktop.csv", "laptop.csv"}));
    // Compares the whole trees, journals included, to show that the two machines have settled on
    // the same state.
    QCOMPARE(files_below(_a), files_below(_b));
}

void TestSyncedHistory::merge_is_the_same_bytes_whatever_the_order()
{
    using synced_history::Source;
    const QByteArray one = HEADER + row(30) + row(0);
    // Another program's column order, a BOM, a quoted cell and a row cut short.
    const QByteArray two = "\xEF\xBB\xBF开始时间,日期,集中精力,短暂休息,长休息,结束时间\r\n"
                           "2026-01-01 08:00:00,2026-01-01,\"25\",,,2026-01-01 08:25:00\n"
                           "2026-01-01 09:00:00,2026-01-01,x,,,2026-01-01 09:25:00";
    const QByteArray journal = HEADER + row(0) + row(0) + row(60);
    const QByteArray merged = *synced_history::merged_bytes({Source{one}, Source{two}, Source{journal, true, true}});
    // Equal rows in one file are one phase: one machine cannot start two phases in one second.
    QCOMPARE(merged,
             HEADER + row(0) + row(30) + row(60) + "2026-01-01,x,,,2026-01-01 09:00:00,2026-01-01 09:25:00\r\n");
    QCOMPARE(*synced_history::merged_bytes({Source{journal, true, true}, Source{two}, Source{one}}), merged);
    QCOMPARE(*synced_history::merged_bytes({Source{HEADER + row(0) + row(30) + row(0) + row(30)}}),
             HEADER + row(0) + row(30));
    // The same phase in a second machine's journal is a second phase.
    QCOMPARE(*synced_history::merged_bytes(
                 {Source{HEADER + row(0), true, true}, Source{HEADER + row(0), true, true}, Source{HEADER + row(0)}}),
             HEADER + row(0) + row(0));
    QCOMPARE(synced_history::merged_bytes({Source{"\xFF"}}), std::nullopt);
    // A file as this program writes it is read apart, without decoding; its odd
    // lines come out as the full reader (made to read it by a BOM) has them.
    const QByteArray odd = HEADER
                           + "2026-01-01,25,,,2026-01-01 08:00:00,2026-01-01 08:25:00\n"
                             "2026-01-01,,5\r\n,,,,,\r\n\r\n"
                             "2026-01-01,25,,,2026-01-01 10:00:00,2026-01-01 10:25:00,more\r\n"
                             "2026-01-01,25,,,2026-01-01 11:00:00,2026-01-01 11:25:00";
    QCOMPARE(*synced_history::merged_bytes({Source{odd}}),
             HEADER + "2026-01-01,,5,,,\r\n" + row(0) + row(120) + row(180));
    QCOMPARE(synced_history::merged_bytes({Source{odd}}), synced_history::merged_bytes({Source{"\xEF\xBB\xBF" + odd}}));
}

void TestSyncedHistory::phase_end_appends_when_only_its_row_is_new()
{
    Machine a(_a, QStringLiteral("laptop"));
    write_file(_a + "/history.csv", HEADER + row(0));
    // The row is already in history.csv, so only the journal gains it; a second copy in the
    // history would count the phase twice.
    a.synced.append(record(0));
    QCOMPARE(a.history(), HEADER + row(0));
    // Only history.csv, no journal: left as an older version or the user wrote it.
    write_file(_b + "/history.csv", HEADER + row(30) + row(0) + row(0));
    Machine b(_b, QStringLiteral("desktop"));
    QCOMPARE(b.synced.merge(), SyncedHistory::Merge::unchanged);
    // The rows are out of order and one is doubled, yet without a journal or a conflict copy there
    // is nothing to merge, so the file is not tidied.
    QCOMPARE(b.history(), HEADER + row(30) + row(0) + row(0));

    QCOMPARE(a.synced.merge(), SyncedHistory::Merge::unchanged);
    // Plays the part of a journal arriving from the other machine. Its row starts after the last
    // one in the history, so appending keeps the order.
    write_file(_a + "/history.d/desktop.csv", HEADER + row(60));
    QCOMPARE(a.synced.merge(), SyncedHistory::Merge::appended);
    QCOMPARE(a.history(), HEADER + row(0) + row(60));
    // The added row starts before everything in the history, so it cannot be appended and the file
    // has to be written anew.
    write_file(_a + "/history.d/desktop.csv", HEADER + row(60) + row(-30));
    QCOMPARE(a.synced.merge(), SyncedHistory::Merge::rewritten);
    QCOMPARE(a.history(), HEADER + row(-30) + row(0) + row(60));
    // The rewrite just made must not count as a change from outside, or the merge would keep
    // setting itself off.
    QCOMPARE(a.synced.merge_if_changed(), SyncedHistory::Merge::unchanged);
    // The journal holds this machine's rows alone.
    QCOMPARE(read_file(a.synced.journal_path()), HEADER + row(0));
}

void TestSyncedHistory::conflict_copies_are_merged_then_removed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("copy");
    QTest::addColumn<QByteArray>("merged");

    const QByteArray history = HEADER + row(0) + row(60);
    const QByteArray subset = HEADER + row(60);
    const QByteArray more = HEADER + row(0) + row(30);
    QTest::newRow("Syncthing") << "history.sync-conflict-20261221-094631-5YOIZ7O.csv" << more
                               << QByteArray(HEADER + row(0) + row(30) + row(60));
    QTest::newRow("Syncthing, twice") << "history.sync-conflict-20261221-094631-5YOIZ7O.sync-conflict-20261221-"
                                         "101010-ABCDEF1.csv"
                                      << subset << history;
    QTest::newRow("Nextcloud") << "history (conflicted copy 2026-12-21 094631).csv" << subset << history;
    QTest::newRow("Nextcloud, with the user") << "history (conflicted copy alice 2026-12-21 094631).csv" << more
                                              << QByteArray(HEADER + row(0) + row(30) + row(60));
    QTest::newRow("ownCloud") << "history_conflict-20261221-094631.csv" << subset << history;
    QTest::newRow("Dropbox") << "history (laptop's conflicted copy 2026-12-21).csv" << subset << history;
    QTest::newRow("Dropbox, a second one") << "history (laptop's conflicted copy 2026-12-21 (1)).csv" << more
                                           << QByteArray(HEADER + row(0) + row(30) + row(60));
    QTest::newRow("OneDrive") << "history-DESKTOP-7QX2ABC.csv" << more
                              << QByteArray(HEADER + row(0) + row(30) + row(60));
}

// A copy's rows all end up in history.csv, a row that nowhere else has too, and
// the copy, which then holds nothing more, goes.
void TestSyncedHistory::conflict_copies_are_merged_then_removed()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, copy);
    QFETCH(QByteArray, merged);
    // Checked apart from the merge, so that a failure tells an unrecognised name from a merge that
    // went wrong.
    QVERIFY(conflict_copies::is_conflict_copy(name, QStringLiteral("history.csv")));
    write_file(_a + "/history.csv", HEADER + row(0) + row(60));
    write_file(_a + "/" + name, copy);
    write_file(_a + "/notes.txt", "mine");
    Machine a(_a, QStringLiteral("laptop"));
    // The outcome depends on the data row, as a copy may or may not bring new rows, so only
    // failure is ruled out.
    QVERIFY(a.synced.merge() != SyncedHistory::Merge::failed);
    QCOMPARE(a.history(), merged);
    QCOMPARE(names_in(_a), (QStringList{"history.csv", "notes.txt"}));
}

void TestSyncedHistory::look_alike_files_are_untouched_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray ours = HEADER + row(30);
    QTest::newRow("a conflict copy of another file") << "notes.sync-conflict-20261221-094631-5YOIZ7O.csv" << ours;
    QTest::newRow("of a history file elsewhere") << "myhistory (conflicted copy 2026-12-21 094631).csv" << ours;
    QTest::newRow("another kind of file") << "history.sync-conflict-20261221-094631-5YOIZ7O.txt" << ours;
    QTest::newRow("a year, not a computer") << "history-2024.csv" << ours;
    QTest::newRow("a word, not a computer") << "history-backup.csv" << ours;
    QTest::newRow("a user's backup") << "history.csv.backup" << ours;
    QTest::newRow("a copy's name, not its content") << "history-LAPTOP.csv" << QByteArray("name,amount\r\nx,1\r\n");
    QTest::newRow("not UTF-8") << "history (conflicted copy 2026-12-21 094631).csv" << QByteArray(HEADER + "\xFF\r\n");
}

void TestSyncedHistory::look_alike_files_are_untouched()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    write_file(_a + "/history.csv", HEADER + row(0));
    // Gives the merge real work, so "appended" proves that it ran. The 08:30 row of a look-alike
    // taken in by mistake would show between the two expected rows.
    write_file(_a + "/history.d/desktop.csv", HEADER + row(60));
    write_file(_a + "/" + name, bytes);
    Machine a(_a, QStringLiteral("laptop"));
    WarningLog warnings;
    QCOMPARE(a.synced.merge(), SyncedHistory::Merge::appended);
    QCOMPARE(a.history(), HEADER + row(0) + row(60));
    QCOMPARE(read_file(_a + "/" + name), bytes);
    // Passing over such a file is a normal outcome and must not be logged as a failure.
    QCOMPARE(warnings.take(), QStringList());
}

// A sync tool carries links: one a peer planted must not take rows out of the
// folder, nor bring the bytes of an outside file in.
void TestSyncedHistory::links_in_the_folder_are_not_followed()
{
#ifdef Q_OS_WIN
    QSKIP("QFile::link makes shortcut files on Windows, not links");
#endif
    const QString outside = _root->filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    write_file(outside + "/secret.csv", HEADER + row(999));
    QVERIFY(QFile::link(outside + "/secret.csv", _a + "/history.sync-conflict-20261221-094631-5YOIZ7O.csv"));
    QVERIFY(QFile::link(outside, _a + "/history.d"));
    Machine a(_a, QStringLiteral("laptop"));
    // The row goes to history.csv instead of the journal.
    a.synced.append(record(0));
    QCOMPARE(a.synced.merge(), SyncedHistory::Merge::unchanged);
    QCOMPARE(a.history(), HEADER + row(0));
    QCOMPARE(names_in(outside), QStringList{QStringLiteral("secret.csv")});
    QCOMPARE(read_file(outside + "/secret.csv"), HEADER + row(999));

    // history.csv a link to an outside file: rows still go through it the way
    // they always went, appended, but nothing is rewritten there.
    QVERIFY(QFile::remove(_a + "/history.d"));
    QVERIFY(QFile::remove(_a + "/history.csv"));
    QVERIFY(QDir().mkpath(_a + "/history.d"));
    write_file(outside + "/history.csv", HEADER + row(0));
    QVERIFY(QFile::link(outside + "/history.csv", _a + "/history.csv"));
    a.synced.append(record(60));
    QCOMPARE(read_file(outside + "/history.csv"), HEADER + row(0) + row(60));
    WarningLog warnings;
    a.synced.append(record(-60));
    QCOMPARE(read_file(outside + "/history.csv"), HEADER + row(0) + row(60));
    QCOMPARE(warnings.take().size(), 1);
    // And config.json a link: a newer conflict copy is not written where it points.
    write_file(outside + "/config.json", "{}");
    QVERIFY(QFile::link(outside + "/config.json", _a + "/config.json"));
    write_file(_a + "/config.sync-conflict-20261221-094631-5YOIZ7O.json", R"({"focus_minutes": 50})");
    resolve_config_conflicts(_a + "/config.json");
    QCOMPARE(read_file(outside + "/config.json"), QByteArray("{}"));

    // The journal itself a link: the row goes to history.csv, which is the
    // user's own link here.
    QVERIFY(QFile::remove(a.synced.journal_path()));
    QVERIFY(QFile::link(outside + "/secret.csv", a.synced.journal_path()));
    a.synced.append(record(120));
    QCOMPARE(read_file(outside + "/secret.csv"), HEADER + row(999));
    QCOMPARE(read_file(outside + "/history.csv"), HEADER + row(0) + row(60) + row(120));
}

void TestSyncedHistory::unreadable_history_is_left_as_it_is()
{
    const QByteArray broken = HEADER + "\xFF\xFE\r\n";
    write_file(_a + "/history.csv", broken);
    Machine a(_a, QStringLiteral("laptop"));
    WarningLog warnings;
    // append() does not throw although the merge fails, since the journal is written independently
    // of a readable history.csv.
    a.synced.append(record(0)); // the row is safe in the journal
    QCOMPARE(read_file(_a + "/history.csv"), broken);
    QCOMPARE(read_file(a.synced.journal_path()), HEADER + row(0));
    // One warning names the history in the platform's notation, and the file's bytes were shown
    // above to be unchanged.
    QCOMPARE(warnings.take(), QStringList{"zelmo_app.storage_csv: failed to merge the history into "
                                          + QDir::toNativeSeparators(_a + "/history.csv")});
}

void TestSyncedHistory::peer_rows_that_are_not_history_rows_stay_out_data()
{
    QTest::addColumn<QByteArray>("bad");

    const QByteArray times = ",2026-01-01 09:00:00,2026-01-01 09:25:00\r\n";
    QTest::newRow("junk") << QByteArray("lorem ipsum\r\n");
    QTest::newRow("a formula") << QByteArray("=cmd|' /C calc'!A0,25,,," + times.mid(1));
    QTest::newRow("a formula for minutes") << QByteArray("2026-01-01,=cmd|calc!A1,,") + times;
    QTest::newRow("a formula for an end") << QByteArray("2026-01-01,25,,,2026-01-01 09:00:00,@SUM(A1)\r\n");
    QTest::newRow("year 9999") << QByteArray("9999-01-01,25,,,9999-01-01 09:00:00,9999-01-01 09:25:00\r\n");
    QTest::newRow("before 1970") << QByteArray("1969-12-31,25,,,1969-12-31 09:00:00,1969-12-31 09:25:00\r\n");
    QTest::newRow("negative minutes") << QByteArray("2026-01-01,-25,,") + times;
    QTest::newRow("no minutes") << QByteArray("2026-01-01,0,,") + times;
    QTest::newRow("minutes past an int") << QByteArray("2026-01-01,2147483648,,") + times;
    QTest::newRow("two phases") << QByteArray("2026-01-01,25,5,") + times;
    QTest::newRow("no phase") << QByteArray("2026-01-01,,,") + times;
    QTest::newRow("no day") << QByteArray("2026-02-30,25,,") + times;
    QTest::newRow("no time") << QByteArray("2026-01-01,25,,,2026-01-01 24:00:00,2026-01-01 09:25:00\r\n");
    QTest::newRow("a date of another form") << QByteArray("01/01/2026,25,,") + times;
    QTest::newRow("quoted, a formula") << QByteArray("2026-01-01,\"+25\",,") + times;
    QTest::newRow("minutes with a space") << QByteArray("2026-01-01, 25,,") + times;
}

// A peer's journal or conflict copy brings only rows that History reads as
// phases; the others stay where they are and are warned of once.
void TestSyncedHistory::peer_rows_that_are_not_history_rows_stay_out()
{
    QFETCH(QByteArray, bad);
    const QString journal = _a + "/history.d/desktop.csv";
    const QString copy = _a + "/history.sync-conflict-20261221-094631-5YOIZ7O.csv";
    write_file(_a + "/history.csv", HEADER + row(0));
    write_file(journal, HEADER + row(60) + bad);
    write_file(copy, HEADER + row(0) + bad + row(90));
    Machine a(_a, QStringLiteral("laptop"));
    WarningLog warnings;
    QCOMPARE(a.synced.merge(), SyncedHistory::Merge::appended);
    QCOMPARE(a.history(), HEADER + row(0) + row(60) + row(90));
    QCOMPARE(read_file(journal), HEADER + row(60) + bad);
    // The copy holds a row that history.csv lacks: it stays.
    QCOMPARE(read_file(copy), HEADER + row(0) + bad + row(90));
    QCOMPARE(warnings.take(), QStringList{"zelmo_app.storage_csv: leaving out 2 rows of the history journals and "
                                          "conflict copies in "
                                          + QDir::toNativeSeparators(_a) + " that are not history rows"});
    // Once: the next phase's merge leaves the same rows out without a word.
    a.synced.append(record(120));
    QCOMPARE(a.history(), HEADER + row(0) + row(60) + row(90) + row(120));
    QCOMPARE(warnings.take(), QStringList());
    // A row that history.csv holds already, as a user may have put it there, is
    // not lost with the copy.
    write_file(_a + "/history.csv", a.history() + bad);
    QVERIFY(a.synced.merge() != SyncedHistory::Merge::failed);
    QVERIFY(!QFileInfo::exists(copy));
    QCOMPARE(read_file(journal), HEADER + row(60) + bad);
}

// Two zelmos once appended the same rows: a merge keeps each phase once.
void TestSyncedHistory::doubled_rows_become_one()
{
    write_file(_a + "/history.csv", HEADER + row(0) + row(0) + row(30) + row(30));
    write_file(_a + "/history.d/desktop.csv", HEADER + row(0) + row(60));
    Machine a(_a, QStringLiteral("laptop"));
    QCOMPARE(a.synced.merge(), SyncedHistory::Merge::rewritten);
    QCOMPARE(a.history(), HEADER + row(0) + row(30) + row(60));
}

// A file past the limit is never read: the merge takes no longer for it and
// warns once for each size it has.
void TestSyncedHistory::files_too_large_are_skipped_once()
{
    const QString journal = _a + "/history.d/desktop.csv";
    const QString copy = _a + "/history (conflicted copy 2026-12-21 094631).csv";
    write_file(_a + "/history.csv", HEADER + row(0));
    write_file(_a + "/history.d/tablet.csv", HEADER + row(30));
    for (const QString &path : {journal, copy}) {
        write_file(path, HEADER + row(60));
        QFile file(path);
        QVERIFY(file.resize(synced_history::MAX_FILE_BYTES + 1));
    }
    Machine a(_a, QStringLiteral("laptop"));
    WarningLog warnings;
    QElapsedTimer took;
    took.start();
    QCOMPARE(a.synced.merge(), SyncedHistory::Merge::appended);
    QVERIFY(took.elapsed() < 1000);
    QCOMPARE(a.history(), HEADER + row(0) + row(30));
    QCOMPARE(warnings.take().size(), 2);
    QVERIFY(QFileInfo::exists(copy));
    write_file(_a + "/history.d/tablet.csv", HEADER + row(30) + row(90));
    QCOMPARE(a.synced.merge_if_changed(), SyncedHistory::Merge::appended);
    QCOMPARE(warnings.take(), QStringList());
    {
        QFile file(journal);
        QVERIFY(file.resize(synced_history::MAX_FILE_BYTES + 2));
    }
    QCOMPARE(a.synced.merge_if_changed(), SyncedHistory::Merge::unchanged);
    QCOMPARE(warnings.take(), QStringList{"zelmo_app.storage_csv: skipping the history file "
                                          + QDir::toNativeSeparators(journal) + ": it is larger than 64 MiB"});

    // Just below the limit, junk a peer wrote is read and left out, and the
    // merge still ends soon.
    QVERIFY(QFile::remove(journal));
    QByteArray junk = HEADER;
    const QByteArray line = "2026-01-01,25,,,junk junk junk junk junk junk junk junk junk junk,x\r\n";
    junk.reserve(synced_history::MAX_FILE_BYTES);
    while (junk.size() + line.size() <= synced_history::MAX_FILE_BYTES)
        junk += line;
    write_file(journal, junk);
    junk.clear();
    const QByteArray before = a.history();
    took.restart();
    QCOMPARE(a.synced.merge(), SyncedHistory::Merge::unchanged);
    QVERIFY2(took.elapsed() < 3000, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(a.history(), before);
    QCOMPARE(warnings.take().size(), 1);
    QVERIFY(QFile::remove(journal));
}

void TestSyncedHistory::a_row_lands_in_history_csv_without_a_journal_data()
{
    QTest::addColumn<QString>("blocked"); // what stands in the journal's way
    QTest::addColumn<bool>("history_writable");

    QTest::newRow("a folder at the journal's temporary name") << "temporary" << true;
    QTest::newRow("a folder at the journal's name") << "journal" << true;
#ifndef Q_OS_WIN
    QTest::newRow("history.d a link") << "link" << true;
#endif
    QTest::newRow("and history.csv a folder") << "temporary" << false;
}

void TestSyncedHistory::a_row_lands_in_history_csv_without_a_journal()
{
    QFETCH(QString, blocked);
    QFETCH(bool, history_writable);
    Machine a(_a, QStringLiteral("laptop"));
    const QString journal = a.synced.journal_path();
    if (blocked == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(_root->filePath("elsewhere")));
        QVERIFY(QFile::link(_root->filePath("elsewhere"), _a + "/history.d"));
    } else if (blocked == QLatin1String("journal")) {
        QVERIFY(QDir().mkpath(journal));
    } else {
        QVERIFY(QDir().mkpath(QFileInfo(journal).dir().filePath(".zelmo-tmp-laptop.csv")));
    }
    write_file(_a + "/history.d/desktop.csv", HEADER + row(60));
    if (history_writable) {
        write_file(_a + "/history.csv", HEADER + row(0));
    } else {
        QVERIFY(QDir().mkpath(_a + "/history.csv"));
    }
    WarningLog warnings;
    if (!history_writable) {
        QVERIFY_THROWS_EXCEPTION(FileError, a.synced.append(record(30)));
        return;
    }
    a.synced.append(record(30));
    QCOMPARE(a.history(),
             blocked == QLatin1String("link") ? HEADER + row(0) + row(30) : HEADER + row(0) + row(30) + row(60));
    QCOMPARE(warnings.take().first(), "zelmo_app.storage_csv: failed to write the history journal "
                                          + QDir::toNativeSeparators(journal) + "; the row goes to "
                                          + QDir::toNativeSeparators(_a + "/history.csv"));
    if (blocked != QLatin1String("link"))
        QCOMPARE(names_in(_root->filePath("elsewhere")), QStringList());
}

// Two zelmos on one folder (one folder shared over a network, or a sync as
// fast as the disk) finish their phases at the same moments: each phase is
// one row, never two.
void TestSyncedHistory::two_processes_on_one_folder_keep_one_row_per_phase()
{
    constexpr int ROUNDS = 200;
    write_file(_a + "/history.csv", HEADER);
    const QString start = QString::number(QDateTime::currentMSecsSinceEpoch() + 500);
    QProcess one;
    QProcess two;
    one.start(QStringLiteral(HISTORY_APPEND_HELPER), {_a, "a", QString::number(ROUNDS), start});
    two.start(QStringLiteral(HISTORY_APPEND_HELPER), {_a, "b", QString::number(ROUNDS), start});
    QVERIFY(one.waitForFinished(60000) && two.waitForFinished(60000));
    QCOMPARE(one.exitCode(), 0);
    QCOMPARE(two.exitCode(), 0);
    const QList<SessionRecord> records = CsvStorage(_a + "/history.csv").read_all();
    QCOMPARE(records.size(), 2 * ROUNDS);
    QSet<QStringList> distinct;
    for (const SessionRecord &record : records)
        distinct.insert(record.cells());
    QCOMPARE(distinct.size(), 2 * ROUNDS);
}

// The id becomes the journal's file name, as in laptop.csv, so values with path separators or dots
// are refused with a warning and the hash is used instead. An empty value in this table means that
// the variable is unset.
void TestSyncedHistory::machine_id_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("id"); // "<hash>" for 16 hexadecimal digits
    QTest::addColumn<bool>("warns");

    QTest::newRow("the machine's own") << QByteArray() << "<hash>" << false;
    QTest::newRow("a plain name") << QByteArray("laptop-vm_2") << "laptop-vm_2" << false;
    QTest::newRow("a way out of the folder") << QByteArray("../../.bashrc") << "<hash>" << true;
    QTest::newRow("a name with a dot") << QByteArray("a.sync-conflict") << "<hash>" << true;
    // A length of 65 is refused even though every character is allowed.
    QTest::newRow("too long") << QByteArray(65, 'a') << "<hash>" << true;
}

void TestSyncedHistory::machine_id()
{
    QFETCH(QByteArray, variable);
    QFETCH(QString, id);
    QFETCH(bool, warns);
    const QByteArray saved = qgetenv(synced_history::MACHINE_ID_VARIABLE);
    variable.isEmpty() ? qunsetenv(synced_history::MACHINE_ID_VARIABLE)
                       : qputenv(synced_history::MACHINE_ID_VARIABLE, variable);
    WarningLog warnings;
    const QString got = synced_history::machine_id();
    const QStringList logged = warnings.take();
    // Asked for a second time while the variable is still in place, to show that the id is stable;
    // a changing id would start a new journal on each run.
    const QString again = synced_history::machine_id();
    // The environment is put back before the first check, because a failing check returns from the
    // test at once and would leave the variable altered for later tests.
    saved.isEmpty() ? qunsetenv(synced_history::MACHINE_ID_VARIABLE)
                    : qputenv(synced_history::MACHINE_ID_VARIABLE, saved);
    if (id == QLatin1String("<hash>"))
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(got).hasMatch(), qPrintable(got));
    else
        QCOMPARE(got, id);
    QCOMPARE(again, got);
    QCOMPARE(logged.size(), warns ? 1 : 0);
}

void TestSyncedHistory::config_conflicts_keep_the_last_save_data()
{
    QTest::addColumn<QByteArray>("config"); // empty: none
    QTest::addColumn<int>("config_age");    // seconds before now
    QTest::addColumn<QByteArray>("copy");
    QTest::addColumn<int>("copy_age");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<bool>("copy_stays");

    const QByteArray mine = R"({"focus_minutes": 30, "short_break_minutes": 5, "long_break_minutes": 15})";
    const QByteArray theirs = R"({"focus_minutes": 50, "short_break_minutes": 10, "long_break_minutes": 20})";
    QTest::newRow("the copy saved last") << mine << 60 << theirs << 10 << theirs << false;
    QTest::newRow("the copy saved first") << mine << 10 << theirs << 60 << mine << false;
    QTest::newRow("no config.json left") << QByteArray() << 0 << theirs << 60 << theirs << false;
    QTest::newRow("a copy that does not read") << mine << 60 << QByteArray("{oops") << 10 << mine << true;
    QTest::newRow("a config.json that does not read")
        << QByteArray("{oops") << 60 << theirs << 10 << QByteArray("{oops") << true;
}

void TestSyncedHistory::config_conflicts_keep_the_last_save()
{
    QFETCH(QByteArray, config);
    QFETCH(int, config_age);
    QFETCH(QByteArray, copy);
    QFETCH(int, copy_age);
    QFETCH(QByteArray, result);
    QFETCH(bool, copy_stays);
    const QString path = _a + "/config.json";
    const QDateTime now = QDateTime::currentDateTime();
    // Sets the modification time, which decides which save is the last. The checks inside return
    // only from this lambda, so after a failure the test is marked as failed but goes on.
    const auto age = [&](const QString &file, int seconds) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(now.addSecs(-seconds), QFileDevice::FileModificationTime));
    };
    if (!config.isEmpty()) {
        write_file(path, config);
        age(path, config_age);
    }
    const QStringList names = {"config.sync-conflict-20261221-094631-5YOIZ7O.json",
                               "config (laptop's conflicted copy 2026-12-21).json"};
    // Two copies of the same save, as two tools would leave; an older one too.
    for (const QString &name : names) {
        write_file(_a + "/" + name, copy);
        age(_a + "/" + name, copy_age);
    }
    // An hour old and so older than everything else, this copy must never win; its single setting
    // would show in the result if it did.
    write_file(_a + "/config-LAPTOP.json", R"({"focus_minutes": 1})");
    age(_a + "/config-LAPTOP.json", 3600);
    write_file(_a + "/config.json.backup", "mine");

    resolve_config_conflicts(path);
    QCOMPARE(read_file(path), result);
    QStringList expected = {"config.json.backup"};
    // config.json exists afterwards if it was there before or if a readable copy was put in its
    // place.
    if (!config.isEmpty() || !copy_stays)
        expected << "config.json";
    if (copy_stays)
        expected << names;
    // With an unreadable config.json nothing is resolved at all, so even the oldest copy stays. In
    // the other rows it is removed, also when the two newer copies cannot be read.
    if (config == "{oops")
        expected << "config-LAPTOP.json";
    // names_in() returns its list by name, so the expected one has to be in the same order.
    expected.sort();
    QCOMPARE(names_in(_a), expected);
}

void TestSyncedHistory::watcher_tells_once_per_burst()
{
    // history.d does not exist yet when the watcher starts, so the watcher also has to notice the
    // folder appearing.
    DataFolderWatcher watcher(_a, {QStringLiteral("history.d")}, 100);
    QSignalSpy changed(&watcher, &DataFolderWatcher::changed);
    write_file(_a + "/history.csv", HEADER);
    write_file(_a + "/history.d/desktop.csv", HEADER);
    QVERIFY(changed.wait(2000));
    // A new folder and two files give several file system events, but they must be gathered into a
    // single signal.
    QCOMPARE(changed.count(), 1);
    // The folder made in the burst is watched from then on.
    write_file(_a + "/history.d/desktop.csv", HEADER + row(0));
    QVERIFY(changed.wait(2000));
    QCOMPARE(changed.count(), 2);
}

// The main() made here starts a QCoreApplication, whose event loop the watcher test needs for its
// signals to arrive.
QTEST_GUILESS_MAIN(TestSyncedHistory)
#include "tst_synced_history.moc"
