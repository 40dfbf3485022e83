// Times reading a long history (read_all plus aggregate_daily) beside reading the
// same file's bytes and splitting them into lines, in the same run, and prints the
// ratio per size. Build in Release for figures worth comparing.
//
// A third figure shows what no reader can avoid: the file's bytes read, and the
// records that read_all must return (each with two strings of its own) built and
// freed, without any parsing.
//
// Each is timed in blocks of its own, taking the best time over all blocks: runs of
// one kind then meet the heap as that kind leaves it, not as another one does (the
// allocator's state moves a figure by up to a factor of two), and blocks taken in
// turn spread the noise of a busy machine over all. Times are the process's CPU time
// where the system offers it, as wall time on a shared machine also counts others.

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "zelmo_app/storage_csv.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace zelmo;

namespace {

// A day of work: focus and short breaks in turn, a long break after every 4th focus,
// 16 phases from 08:00 with a pause of up to five minutes before each, then the next day.
QByteArray make_history(int rows)
{
    QByteArray out = storage_csv::format_row(CSV_HEADER);
    out.reserve(qsizetype(rows) * 60);
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QDate day(2019, 1, 1);
    QDateTime at(day, QTime(8, 0), Qt::UTC);
    int in_day = 0;
    quint32 random = 12345;
    for (int i = 0; i < rows; ++i) {
        if (in_day == 16) {
            day = day.addDays(1);
            at = QDateTime(day, QTime(8, 0), Qt::UTC);
            in_day = 0;
        }
        const int kind = in_day % 2 == 0 ? 0 : (in_day % 8 == 7 ? 2 : 1);
        const int minutes = kind == 0 ? 25 : (kind == 1 ? 5 : 15);
        const QDateTime end = at.addSecs(minutes * 60);
        const QString m = QString::number(minutes);
        out += storage_csv::format_row({day.toString(Qt::ISODate), kind == 0 ? m : QString(),
                                        kind == 1 ? m : QString(), kind == 2 ? m : QString(),
                                        at.toString(format), end.toString(format)});
        random = random * 1103515245u + 12345u;
        at = end.addSecs((random >> 16) % 300);
        ++in_day;
    }
    return out;
}

QByteArray read_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The baseline: the file's bytes, split into lines.
qsizetype read_and_split(const QString &path)
{
    const QByteArray bytes = read_bytes(path);
    const QList<QByteArray> lines = bytes.split('\n');
    return lines.size();
}

// The bytes read, and one record per row built and freed, without parsing.
qsizetype read_and_build(const QString &path, int rows)
{
    const QByteArray bytes = read_bytes(path);
    static const char16_t time[] = u"2019-01-01 08:00:00";
    const QString date = QStringLiteral("2019-01-01");
    QList<SessionRecord> records;
    records.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        records.emplaceBack(date, 25, std::nullopt, std::nullopt,
                            QString(reinterpret_cast<const QChar *>(time), 19),
                            QString(reinterpret_cast<const QChar *>(time), 19));
    }
    return bytes.size() + records.size();
}

qsizetype read_and_aggregate(const QString &path)
{
    const CsvStorage storage(path);
    const QList<SessionRecord> records = storage.read_all();
    const QList<DailyStats> days = storage.aggregate_daily(records);
    return records.size() + days.size();
}

double now_millis()
{
#if defined(CLOCK_PROCESS_CPUTIME_ID)
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
#else
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return double(timer.nsecsElapsed()) / 1e6;
#endif
}

// Best time of `runs` runs in each of `blocks` blocks, the kinds taking turns.
std::vector<double> best_times(const std::vector<std::function<qsizetype()>> &kinds, int blocks,
                               int runs, qsizetype &sink)
{
    std::vector<double> best(kinds.size(), 1e300);
    for (int block = 0; block < blocks; ++block) {
        for (size_t k = 0; k < kinds.size(); ++k) {
            // The first run of a block is not timed: it meets the heap another kind left.
            sink += kinds[k]();
            for (int i = 0; i < runs; ++i) {
                const double start = now_millis();
                sink += kinds[k]();
                best[k] = std::min(best[k], now_millis() - start);
            }
        }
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
    qsizetype sink = 0;
    std::printf("%9s %11s %11s %13s %8s %10s %12s\n", "rows", "lines ms", "floor ms",
                "history ms", "ratio", "vs floor", "ns per row");
    for (const int rows : {10000, 100000, 1000000}) {
        const QString path = dir.filePath(QStringLiteral("history-%1.csv").arg(rows));
        {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(make_history(rows)) < 0)
                return 1;
        }
        const std::vector<double> best = best_times(
            {[&] { return read_and_split(path); }, [&] { return read_and_build(path, rows); },
             [&] { return read_and_aggregate(path); }},
            4, rows >= 1000000 ? 3 : 10, sink);
        std::printf("%9d %11.2f %11.2f %13.2f %7.2fx %9.2fx %12.1f\n", rows, best[0], best[1],
                    best[2], best[2] / best[0], best[2] / best[1], best[2] * 1e6 / rows);
    }
    return sink > 0 ? 0 : 1;
}
