// SPDX-License-Identifier: MIT
// Times reading a long history (read_all plus aggregate_daily) beside a lean Python 3
// reference doing the same (history_reference.py beside this file: csv.reader, the
// same fields parsed, the same per-day sums), run by this program on the same file,
// and prints the ratio per size. Goal: at least 5 times faster at 100,000 rows.
// Build in Release for figures worth comparing.
//
// Both figures are the best CPU time of several runs, as wall time on a shared
// machine also counts others.

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "zelmo_app/storage/csv_format.h"
#include "zelmo_app/storage/storage_csv.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace zelmo;

namespace {

// A day of work: focus and short breaks in turn, a long break after every 4th focus,
// 16 phases from 08:00 with a pause of up to five minutes before each, then the next
// day; oldest first, as the program appends them.
QByteArray make_history(int rows)
{
    QByteArray out = csv_format::format_row(CSV_HEADER);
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
        out += csv_format::format_row({day.toString(Qt::ISODate), kind == 0 ? m : QString(), kind == 1 ? m : QString(),
                                       kind == 2 ? m : QString(), at.toString(format), end.toString(format)});
        random = random * 1103515245u + 12345u;
        at = end.addSecs((random >> 16) % 300);
        ++in_day;
    }
    return out;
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

double best_time(int runs, qsizetype &sink, const std::function<qsizetype()> &run)
{
    double best = 1e300;
    // The first run is not timed: it meets a heap and caches no reading has warmed.
    sink += run();
    for (int i = 0; i < runs; ++i) {
        const double start = now_millis();
        sink += run();
        best = std::min(best, now_millis() - start);
    }
    return best;
}

// The Python reference's best time on `path`, or a negative figure when it cannot run.
double reference_time(const QString &path, int runs)
{
    const QString script =
        QFileInfo(QString::fromUtf8(__FILE__)).dir().filePath(QStringLiteral("history_reference.py"));
    QProcess python;
    python.start(QStringLiteral("python3"), {script, path, QString::number(runs)});
    if (!python.waitForFinished(600000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return -1;
    bool ok = false;
    const double millis = python.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? millis : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    qsizetype sink = 0;
    constexpr int GOAL_ROWS = 100000;
    constexpr double GOAL_RATIO = 5.0;
    std::printf("%9s %13s %13s %15s %12s\n", "rows", "history ms", "python ms", "python/history", "ns per row");
    bool met = true;
    for (const int rows : {10000, GOAL_ROWS, 1000000}) {
        const QString path = dir.filePath(QStringLiteral("history-%1.csv").arg(rows));
        {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(make_history(rows)) < 0)
                return 1;
        }
        const int runs = rows >= 1000000 ? 3 : 10;
        const double history = best_time(runs, sink, [&] { return read_and_aggregate(path); });
        const double python = reference_time(path, runs);
        if (python < 0) {
            std::printf("%9d %13.2f %13s %15s %12.1f\n", rows, history, "not run", "-", history * 1e6 / rows);
            met = met && rows != GOAL_ROWS;
            continue;
        }
        std::printf("%9d %13.2f %13.2f %14.2fx %12.1f\n", rows, history, python, python / history,
                    history * 1e6 / rows);
        if (rows == GOAL_ROWS)
            met = python / history >= GOAL_RATIO;
    }
    std::printf("goal: read_all + aggregate_daily at %d rows at least %.0fx faster than the "
                "Python reference: %s\n",
                GOAL_ROWS, GOAL_RATIO, met ? "met" : "MISSED");
    return sink > 0 ? 0 : 1;
}
