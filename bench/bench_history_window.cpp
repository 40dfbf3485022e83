// Refreshing the History window over a long history, beside reading and
// summarising the same file alone. The window's own share (filtering and
// filling both tables) should cost less than the reading itself.

#include <QApplication>
#include <QDateEdit>
#include <QFile>
#include <QTemporaryDir>

#include "zelmo_app/history_window.h"
#include "zelmo_app/models.h"
#include "zelmo_app/storage_csv.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace zelmo;

namespace {

constexpr int ROWS = 100000;

CsvStorage *g_storage = nullptr;
HistoryWindow *g_window = nullptr;
QDateEdit *g_to_date = nullptr;

// A realistic mix: a dozen phases a day, focus and breaks alternating.
bool write_history(const QString &path)
{
    QByteArray out = CSV_HEADER.join(QLatin1Char(',')).toUtf8() + "\r\n";
    out.reserve(ROWS * 64);
    const QDate last = QDate::currentDate();
    for (int i = 0; i < ROWS; ++i) {
        const QDate day = last.addDays(-(i / 12));
        const QByteArray date = day.toString(Qt::ISODate).toLatin1();
        const int slot = i % 12;
        const QByteArray start = date + ' ' + QByteArray::number(8 + slot).rightJustified(2, '0') + ":00:00";
        const QByteArray end = date + ' ' + QByteArray::number(8 + slot).rightJustified(2, '0') + ":25:00";
        QByteArray minutes;
        if (slot % 2 == 0)
            minutes = "25,,";
        else if (slot % 8 == 7)
            minutes = ",,15";
        else
            minutes = ",5,";
        out += date + ',' + minutes + ',' + start + ',' + end + "\r\n";
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

void BM_read_all_and_aggregate(benchmark::State &state)
{
    for (auto _ : state) {
        const QList<SessionRecord> records = g_storage->read_all();
        benchmark::DoNotOptimize(g_storage->aggregate_daily(records));
    }
}
BENCHMARK(BM_read_all_and_aggregate)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_history_window_refresh(benchmark::State &state)
{
    for (auto _ : state)
        g_window->refresh();
}
BENCHMARK(BM_history_window_refresh)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same refresh into empty tables, as after a range that held nothing:
// every cell object is made anew.
void BM_history_window_refresh_into_empty_tables(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        g_to_date->setDate(QDate(1999, 1, 1));
        g_window->refresh();
        g_to_date->setDate(QDate::currentDate());
        state.ResumeTiming();
        g_window->refresh();
    }
}
BENCHMARK(BM_history_window_refresh_into_empty_tables)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the medians so the ratio can be printed after the runs.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.csv"));
    if (!dir.isValid() || !write_history(path)) {
        std::fprintf(stderr, "cannot write the history fixture\n");
        return 1;
    }
    CsvStorage storage(path);
    auto window = std::make_unique<HistoryWindow>(&storage);
    // A range that holds every row.
    window->findChild<QDateEdit *>(QStringLiteral("from_date"))->setDate(QDate(2000, 1, 1));
    g_to_date = window->findChild<QDateEdit *>(QStringLiteral("to_date"));
    g_to_date->setDate(QDate::currentDate());
    window->show();
    window->refresh();
    QCoreApplication::processEvents();
    g_storage = &storage;
    g_window = window.get();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto read = reporter.medians.find("BM_read_all_and_aggregate");
    const auto refresh = reporter.medians.find("BM_history_window_refresh");
    if (read == reporter.medians.end() || refresh == reporter.medians.end())
        return 0; // a filter left one of them out
    const double window_part = refresh->second - read->second;
    std::printf("\n%d rows: read_all + aggregate_daily %.1f ms, refresh %.1f ms\n", ROWS,
                read->second, refresh->second);
    std::printf("window's part (filter + fill) %.1f ms = %.2f x the reading (goal < 1): %s\n",
                window_part, window_part / read->second, window_part < read->second ? "met" : "MISSED");
    const auto fresh = reporter.medians.find("BM_history_window_refresh_into_empty_tables");
    if (fresh != reporter.medians.end()) {
        const double fresh_part = fresh->second - read->second;
        std::printf("into empty tables: refresh %.1f ms, window's part %.1f ms = %.2f x the reading\n",
                    fresh->second, fresh_part, fresh_part / read->second);
    }
    return 0;
}
