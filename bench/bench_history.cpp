// Times reading a long history (read_all plus aggregate_daily) beside reading the
// same file's bytes and splitting them into lines, in the same run, and prints the
// ratio per size. Build in Release for figures worth comparing.
//
// Each is timed in blocks of its own, taking the best time over all blocks: runs of
// one kind then meet the heap as that kind leaves it, not as the other one does (the
// allocator's state moves either figure by up to a factor of two), and blocks taken
// in turn spread the noise of a busy machine over both.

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
#include <vector>

using namespace zelmo;

namespace {

// A day of work: focus and short breaks in turn, a long break after every 4th focus,
// 16 phases from 08:00 with a pause of up to five minutes before each, then the next day.
QByteArray make_history(int rows)
{
    QByteArray out = storage_csv::format_row(CSV_HEADER);
    out.reserve(qsizetype(rows) * 60);
    QDate day(2019, 1, 1);
    int in_day = 0;
    QDateTime at(day, QTime(8, 0), Qt::UTC);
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
        const QString fmt = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        out += storage_csv::format_row({day.toString(Qt::ISODate), kind == 0 ? m : QString(),
                                        kind == 1 ? m : QString(), kind == 2 ? m : QString(),
                                        at.toString(fmt), end.toString(fmt)});
        random = random * 1103515245u + 12345u;
        at = end.addSecs((random >> 16) % 300);
        ++in_day;
    }
    return out;
}

// The baseline: the file's bytes, split into lines.
qsizetype read_and_split(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    const QList<QByteArray> lines = bytes.split('\n');
    return lines.size();
}

qsizetype read_and_aggregate(const QString &path)
{
    const CsvStorage storage(path);
    const QList<SessionRecord> records = storage.read_all();
    const QList<DailyStats> days = storage.aggregate_daily(records);
    return records.size() + days.size();
}

double cpu_millis()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

template <typename F>
double millis(F &&f, qsizetype &sink)
{
    static const bool cpu = qEnvironmentVariableIsSet("CPU");
    if (cpu) {
        const double start = cpu_millis();
        sink += f();
        return cpu_millis() - start;
    }
    QElapsedTimer timer;
    timer.start();
    sink += f();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    qsizetype sink = 0;
    std::printf("%10s %14s %14s %8s %12s\n", "rows", "lines (ms)", "history (ms)", "ratio", "ns per row");
    for (const int rows : {10000, 100000, 1000000}) {
        const QString path = dir.filePath(QStringLiteral("history-%1.csv").arg(rows));
        {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(make_history(rows)) < 0)
                return 1;
        }
        const int blocks = 4;
        const int runs = rows >= 1000000 ? 3 : 10;
        std::vector<double> baseline;
        std::vector<double> history;
        for (int block = 0; block < blocks; ++block) {
            // The first run of a block is not timed: it meets the heap the other left.
            sink += read_and_split(path);
            for (int i = 0; i < runs; ++i)
                baseline.push_back(millis([&] { return read_and_split(path); }, sink));
            sink += read_and_aggregate(path);
            for (int i = 0; i < runs; ++i)
                history.push_back(millis([&] { return read_and_aggregate(path); }, sink));
        }
        const double b = *std::min_element(baseline.begin(), baseline.end());
        const double h = *std::min_element(history.begin(), history.end());
        std::printf("%10d %14.2f %14.2f %7.2fx %12.1f\n", rows, b, h, h / b, h * 1e6 / rows);
    }
    return sink > 0 ? 0 : 1;
}
