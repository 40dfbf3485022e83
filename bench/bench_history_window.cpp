// SPDX-License-Identifier: MIT
// The History window over long histories, each figure beside its goal in the same run:
//
// - Opening the window on 50,000 rows (a decade of daily use) as the user does, and
//   a refresh with the range holding them all, read + fill, each beside
//   read_all + aggregate_daily alone on the same file. Goals: at most 250 ms; the
//   window's part (less the reading) at most 2 times the reading.
// - The memory a refresh leaves: a window opened over 1,000,000 rows, showing its
//   initial eight days (128 rows), then closed; resident memory before opening and
//   after closing. Goal: back within a few MiB of where it was.
// - The floor of any plain fill of all 50,000 rows: one table item per cell made and
//   deleted, alone.
//
// The files are written oldest first, as the program appends them. Times are the
// best CPU time of several runs, as wall time on a shared machine also counts others.

#include <QApplication>
#include <QDateEdit>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>

#include "zelmo_app/core/history_records.h"
#include "zelmo_app/storage/csv_format.h"
#include "zelmo_app/storage/storage_csv.h"
#include "zelmo_app/ui/history_window.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

using namespace zelmo;

namespace {

constexpr int ROWS = 50000;
constexpr int ROWS_PER_DAY = 14;
constexpr int MEMORY_ROWS = 1000000;
constexpr double GOAL_REFRESH_MS = 250;
constexpr double GOAL_WINDOW_VS_READING = 2;
constexpr double GOAL_RSS_GROWTH_MIB = 8;

// `rows` rows of `per_day` phases a day, the last day today, oldest first.
bool write_history(const QString &path, int rows, int per_day)
{
    QByteArray out = csv_format::format_row(CSV_HEADER);
    out.reserve(qsizetype(rows) * 64);
    const QDate today = QDate::currentDate();
    const int days = (rows + per_day - 1) / per_day;
    for (int i = 0; i < rows; ++i) {
        const QDate day = today.addDays(i / per_day - (days - 1));
        const QByteArray date = day.toString(Qt::ISODate).toLatin1();
        const int slot = i % per_day;
        const QByteArray hour = QByteArray::number(6 + slot).rightJustified(2, '0');
        QByteArray minutes;
        if (slot % 2 == 0)
            minutes = "25,,";
        else if (slot % 8 == 7)
            minutes = ",,15";
        else
            minutes = ",5,";
        out += date + ',' + minutes + ',' + date + ' ' + hour + ":00:00," + date + ' ' + hour + ":25:00\r\n";
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

double cpu_millis()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double best_time(int runs, const std::function<void()> &run)
{
    run();
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double start = cpu_millis();
        run();
        best = std::min(best, cpu_millis() - start);
    }
    return best;
}

// Resident memory in MiB, from /proc; negative where there is none.
double rss_mib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

QTableWidget *records_table(const HistoryWindow &window)
{
    return window.findChild<QTableWidget *>(QStringLiteral("records_table"));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString big_path = dir.filePath(QStringLiteral("history-1m.csv"));
    const QString path = dir.filePath(QStringLiteral("history.csv"));
    if (!dir.isValid() || !write_history(big_path, MEMORY_ROWS, 16) || !write_history(path, ROWS, ROWS_PER_DAY)) {
        std::fprintf(stderr, "cannot write the history fixtures\n");
        return 1;
    }

    // Memory first, while the heap is as a fresh program's. A window over an empty
    // history is opened and closed before, so that what the toolkit keeps of its first
    // window (style, fonts) is not counted against the refresh.
    {
        CsvStorage empty(dir.filePath(QStringLiteral("none.csv")));
        auto window = std::make_unique<HistoryWindow>(&empty);
        window->show();
        QCoreApplication::processEvents();
        window->close();
        QCoreApplication::processEvents();
    }
    {
        CsvStorage storage(big_path);
        const double before = rss_mib();
        auto window = std::make_unique<HistoryWindow>(&storage);
        window->show();
        QCoreApplication::processEvents();
        const double open = rss_mib();
        const qsizetype shown = records_table(*window)->rowCount();
        window->close();
        QCoreApplication::processEvents();
        const double after = rss_mib();
        std::printf("%d rows, %lld shown: RSS before opening %.1f MiB, open %.1f MiB, after "
                    "closing %.1f MiB (+%.1f MiB; goal at most +%.0f): %s\n",
                    MEMORY_ROWS, static_cast<long long>(shown), before, open, after, after - before,
                    GOAL_RSS_GROWTH_MIB, verdict(after - before <= GOAL_RSS_GROWTH_MIB));
    }

    CsvStorage storage(path);
    // Opening as the user does: the window made, filled for its initial eight days, shown.
    const double opening = best_time(5, [&storage] {
        HistoryWindow window(&storage);
        window.show();
        QCoreApplication::processEvents();
    });
    HistoryWindow window(&storage);
    // A range that holds every row.
    window.findChild<QDateEdit *>(QStringLiteral("from_date"))->setDate(QDate(2000, 1, 1));
    window.show();
    window.refresh();
    QCoreApplication::processEvents();
    QTableWidget *const table = records_table(window);
    if (table->rowCount() != ROWS) {
        std::fprintf(stderr, "the window shows %lld rows, not %d\n", static_cast<long long>(table->rowCount()), ROWS);
        return 1;
    }

    const double reading = best_time(10, [&storage] {
        const QList<SessionRecord> records = storage.read_all();
        (void)storage.aggregate_daily(records);
    });
    const double refresh = best_time(10, [&window] {
        window.refresh();
        QCoreApplication::processEvents();
    });
    // What no plain fill can go below: one table item per cell, made and deleted.
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column)
        cells << table->item(0, column)->text();
    const double items = best_time(10, [&cells] {
        for (int i = 0; i < ROWS * int(cells.size()); ++i)
            delete new QTableWidgetItem(cells[i % cells.size()]);
    });
    const double window_part = refresh - reading;
    const double opening_part = opening - reading;
    std::printf("%d rows: read_all + aggregate_daily %.1f ms\n", ROWS, reading);
    std::printf("opening (initial eight days shown): %.1f ms (goal at most %.0f): %s; window's part "
                "%.1f ms = %.2fx the reading (goal at most %.0fx): %s\n",
                opening, GOAL_REFRESH_MS, verdict(opening <= GOAL_REFRESH_MS), opening_part, opening_part / reading,
                GOAL_WINDOW_VS_READING, verdict(opening_part <= GOAL_WINDOW_VS_READING * reading));
    std::printf("refresh with all %d rows shown: %.1f ms (goal at most %.0f): %s; window's part "
                "(filter + fill) %.1f ms = %.2fx the reading (goal at most %.0fx): %s\n",
                ROWS, refresh, GOAL_REFRESH_MS, verdict(refresh <= GOAL_REFRESH_MS), window_part, window_part / reading,
                GOAL_WINDOW_VS_READING, verdict(window_part <= GOAL_WINDOW_VS_READING * reading));
    std::printf("  of which one table item per cell, made and deleted alone: %.1f ms = %.2fx the reading\n", items,
                items / reading);
    return 0;
}
