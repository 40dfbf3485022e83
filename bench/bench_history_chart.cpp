// SPDX-License-Identifier: MIT
// Drawing a year of the chart tab at the History window's size, beside filling
// and drawing the daily table for the same year. Goal: the chart costs no
// more than the table.

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include "zelmo_app/core/history_records.h"
#include "zelmo_app/core/history_summary.h"
#include "zelmo_app/storage/storage_csv.h"
#include "zelmo_app/ui/history_chart.h"
#include "zelmo_app/ui/history_chart_p.h"
#include "zelmo_app/ui/history_window.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace zelmo;

namespace {

constexpr int DAYS = 365;

QList<SessionRecord> g_records;
QList<DailyStats> g_stats;
DateRange g_range;
CsvStorage *g_storage = nullptr;
HistoryChartPage *g_page = nullptr;
QTableWidget *g_table = nullptr;

// A dozen phases a day, focus and breaks alternating, as a busy year holds.
QList<SessionRecord> year_of_records(const QDate &last)
{
    QList<SessionRecord> records;
    for (int back = 0; back < DAYS; ++back) {
        const QString date = last.addDays(-back).toString(Qt::ISODate);
        for (int slot = 11; slot >= 0; --slot) {
            const QString start = date + QStringLiteral(" %1:00:00").arg(8 + slot, 2, 10, QLatin1Char('0'));
            const QString end = date + QStringLiteral(" %1:25:00").arg(8 + slot, 2, 10, QLatin1Char('0'));
            std::optional<int> focus, short_break, long_break;
            if (slot % 2 == 0)
                focus = 25;
            else if (slot % 8 == 7)
                long_break = 15;
            else
                short_break = 5;
            records.append(SessionRecord(date, focus, short_break, long_break, start, end));
        }
    }
    return records;
}

// What a refresh costs the chart tab: days and summary from the daily rows the
// window aggregates once for its table and the chart, then one paint.
void BM_chart_year(benchmark::State &state)
{
    HistoryChart *chart = HistoryChartInternals::chart(*g_page);
    QImage image(chart->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        g_page->set_stats(g_stats, g_range);
        chart->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_chart_year)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The daily table as the window fills it: the day totals, one item per cell,
// one column resize, then one paint of the same area.
void BM_daily_table_year(benchmark::State &state)
{
    QImage image(g_table->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const QList<DailyStats> stats = g_storage->aggregate_daily(g_records);
        g_table->setRowCount(int(stats.size()));
        for (int row = 0; row < stats.size(); ++row) {
            const DailyStats &s = stats[row];
            g_table->setItem(row, 0, new QTableWidgetItem(s.date()));
            g_table->setItem(row, 1, new QTableWidgetItem(QString::number(s.focus_count())));
            g_table->setItem(row, 2, new QTableWidgetItem(QString::number(s.focus_minutes())));
        }
        g_table->resizeColumnsToContents();
        g_table->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_daily_table_year)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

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
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" ZELMO_LAPTOP_SCREEN);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    const QDate today = QDate::currentDate();
    g_records = year_of_records(today);
    g_range = DateRange(today.addDays(-(DAYS - 1)), today);

    // The real window at its minimum size gives the chart and the table their sizes.
    QTemporaryDir dir;
    CsvStorage storage(dir.filePath(QStringLiteral("history.csv")));
    g_storage = &storage;
    g_stats = storage.aggregate_daily(g_records);
    auto window = std::make_unique<HistoryWindow>(&storage);
    window->resize(window->minimumSize());
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabs"));
    tabs->setCurrentIndex(2);
    window->show();
    QCoreApplication::processEvents();
    g_page = window->findChild<HistoryChartPage *>(QStringLiteral("chart_page"));

    QTableWidget table(0, 3);
    table.setHorizontalHeaderLabels(
        {QStringLiteral("日期"), QStringLiteral("专注时钟数"), QStringLiteral("专注总分钟")});
    table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    table.horizontalHeader()->setStretchLastSection(true);
    table.resize(g_page->size());
    table.show();
    QCoreApplication::processEvents();
    g_table = &table;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto chart = reporter.medians.find("BM_chart_year");
    const auto daily = reporter.medians.find("BM_daily_table_year");
    if (chart == reporter.medians.end() || daily == reporter.medians.end())
        return 0; // a filter left one of them out
    std::printf("\n%d days at %dx%d: chart %.2f ms, daily table %.2f ms\n", DAYS,
                HistoryChartInternals::chart(*g_page)->width(), HistoryChartInternals::chart(*g_page)->height(),
                chart->second, daily->second);
    std::printf("chart = %.2f x the table (goal <= 1): %s\n", chart->second / daily->second,
                chart->second <= daily->second ? "met" : "MISSED");
    return 0;
}
