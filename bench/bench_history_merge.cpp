// SPDX-License-Identifier: MIT
// Times the merge that keeps history.csv whole on a synced folder, over 100,000
// rows, beside reading the same history.csv as History does (read_all plus
// aggregate_daily), and prints each figure and its ratio to that reading. Goal:
// every merge well under a second, the phase end's at most 2 times the reading.
//
//   phase end        one new row in this machine's journal, appended to history.csv
//   peer's rows      a row of the other machine's journal that sorts in the
//                    middle, and a conflict copy of history.csv: a whole rewrite,
//                    the copy removed
//   nothing new      the watcher's call when the folder changed but no history file
//   junk journal     a peer's journal just under the size limit, every row of it
//                    junk that is left out: the most a merge can be made to read
//   huge journal     a journal past the size limit, skipped unread
//
// Wall time on the file system, best of several runs. Build in Release.

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "zelmo_app/storage/csv_format.h"
#include "zelmo_app/storage/storage_csv.h"
#include "zelmo_app/storage/synced_history.h"

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace zelmo;

namespace {

constexpr int ROWS = 100000;

QByteArray row_at(const QDateTime &at, int minutes)
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QString m = QString::number(minutes);
    return csv_format::format_row({at.date().toString(Qt::ISODate), minutes == 25 ? m : QString(),
                                   minutes == 5 ? m : QString(), minutes == 15 ? m : QString(), at.toString(format),
                                   at.addSecs(minutes * 60).toString(format)});
}

// Sixteen phases a day from 08:00, in turn on the two machines.
void make_journals(QByteArray &laptop, QByteArray &desktop)
{
    laptop = desktop = csv_format::format_row(CSV_HEADER);
    QDate day(2009, 1, 1);
    for (int i = 0; i < ROWS; ++i) {
        if (i % 16 == 0 && i > 0)
            day = day.addDays(1);
        const int in_day = i % 16;
        const int minutes = in_day % 2 == 0 ? 25 : (in_day % 8 == 7 ? 15 : 5);
        const QDateTime at(day, QTime(8, 0).addSecs(in_day * 30 * 60), Qt::UTC);
        (i % 2 ? desktop : laptop) += row_at(at, minutes);
    }
}

bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

// The best wall time of `runs` runs of `run`, each after an untimed `prepare`.
double best_ms(int runs, const std::function<void()> &prepare, const std::function<void()> &run)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString history = dir.filePath(QStringLiteral("history.csv"));
    const QString laptop_path = dir.filePath(QStringLiteral("history.d/laptop.csv"));
    const QString desktop_path = dir.filePath(QStringLiteral("history.d/desktop.csv"));
    QByteArray laptop, desktop;
    make_journals(laptop, desktop);
    if (!write(laptop_path, laptop) || !write(desktop_path, desktop))
        return 1;
    const CsvStorage storage(history);
    SyncedHistory synced(storage, QStringLiteral("laptop"));
    if (synced.merge() == SyncedHistory::Merge::failed)
        return 1;
    qsizetype sink = 0;
    constexpr int RUNS = 7;

    const double reading = best_ms(
        RUNS, [] {},
        [&] {
            const QList<SessionRecord> records = storage.read_all();
            sink += records.size() + storage.aggregate_daily(records).size();
        });

    QDateTime next(QDate(2040, 1, 1), QTime(8, 0), Qt::UTC);
    SyncedHistory::Merge outcome{};
    const double phase_end = best_ms(
        RUNS,
        [&] {
            next = next.addSecs(3600);
            append(laptop_path, row_at(next, 25));
        },
        [&] { outcome = synced.merge(); });
    const bool appended = outcome == SyncedHistory::Merge::appended;

    QDateTime middle(QDate(2015, 6, 1), QTime(23, 0), Qt::UTC);
    const QString copy = dir.filePath(QStringLiteral("history.sync-conflict-20261221-094631-5YOIZ7O.csv"));
    const double peer = best_ms(
        RUNS,
        [&] {
            middle = middle.addSecs(60);
            append(desktop_path, row_at(middle, 5));
            QFile::copy(history, copy);
        },
        [&] { outcome = synced.merge(); });
    const bool rewritten = outcome == SyncedHistory::Merge::rewritten && !QFile::exists(copy);

    const double nothing = best_ms(
        RUNS, [] {}, [&] { outcome = synced.merge_if_changed(); });

    const QString junk_path = dir.filePath(QStringLiteral("history.d/peer.csv"));
    {
        QByteArray junk = csv_format::format_row(CSV_HEADER);
        const QByteArray line = "2026-01-01,25,,,not a time at all but junk of some length,x\r\n";
        junk.reserve(synced_history::MAX_FILE_BYTES);
        while (junk.size() + line.size() <= synced_history::MAX_FILE_BYTES)
            junk += line;
        if (!write(junk_path, junk))
            return 1;
    }
    const double junk = best_ms(
        3, [] {}, [&] { outcome = synced.merge(); });
    const bool junk_left_out = outcome == SyncedHistory::Merge::unchanged;
    QFile::remove(junk_path);
    {
        QFile huge(junk_path);
        if (!huge.open(QIODevice::WriteOnly) || !huge.resize(4 * synced_history::MAX_FILE_BYTES))
            return 1;
    }
    const double huge = best_ms(
        RUNS, [] {}, [&] { outcome = synced.merge(); });
    const bool huge_skipped = outcome == SyncedHistory::Merge::unchanged;
    QFile::remove(junk_path);

    std::printf("%d rows in history.csv, %d in each of two journals\n", int(storage.read_all().size()), ROWS / 2);
    std::printf("%-40s %10.2f ms\n", "baseline: read_all + aggregate_daily", reading);
    std::printf("%-40s %10.2f ms %8.2fx%s\n", "merge, phase end (append)", phase_end, phase_end / reading,
                appended ? "" : "  (did not append)");
    std::printf("%-40s %10.2f ms %8.2fx%s\n", "merge, peer's rows + conflict copy", peer, peer / reading,
                rewritten ? "" : "  (did not rewrite)");
    std::printf("%-40s %10.2f ms %8.2fx\n", "merge_if_changed, nothing new", nothing, nothing / reading);
    std::printf("%-40s %10.2f ms %8.2fx%s\n", "merge, a 64 MiB junk journal", junk, junk / reading,
                junk_left_out ? "" : "  (took some junk)");
    std::printf("%-40s %10.2f ms %8.2fx%s\n", "merge, a 256 MiB journal, skipped", huge, huge / reading,
                huge_skipped ? "" : "  (read it)");
    const bool met = appended && rewritten && junk_left_out && huge_skipped && phase_end < 1000 && peer < 1000
                     && junk < 1000 && huge < 1000 && phase_end <= 2 * reading;
    std::printf("goal: every merge well under a second, the phase end's at most 2x the reading: %s\n",
                met ? "met" : "MISSED");
    return sink > 0 ? 0 : 1;
}
