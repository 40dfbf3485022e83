// SPDX-License-Identifier: MIT
// What the tray costs while a phase runs: one icon render, and a running
// minute (60 timer steps) with the tray attached, each beside the same 60
// steps of an engine that nothing listens to, measured in the same run.

#include <QApplication>
#include <QLoggingCategory>

#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/core/timer_engine_p.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/ui/tray.h"
#include "zelmo_app/ui/tray_icon.h"

#include "wiring.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace zelmo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int MINUTES_PER_PHASE = 24; // stop short of the end, which redraws more
constexpr int PHASES = 50;
constexpr int RENDERS = 2000;

double micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

struct Stats
{
    double median = 0;
    double mean = 0;
};

Stats stats(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (double s : samples)
        sum += s;
    return {samples[samples.size() / 2], sum / double(samples.size())};
}

// Times 60-step minutes of a focus phase, restarting it (untimed) before it ends.
void run_minutes(TimerEngine &engine, std::vector<double> &out)
{
    engine.start_focus();
    for (int m = 0; m < MINUTES_PER_PHASE; ++m) {
        const auto t0 = Clock::now();
        for (int s = 0; s < 60; ++s)
            TimerEngineInternals::on_timeout(engine);
        out.push_back(micros(Clock::now() - t0));
    }
    engine.stop();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Qt's fallback tray, used when no tray host runs, warns on every show().
    QLoggingCategory::setFilterRules(QStringLiteral("qt.core.qobject.connect.warning=false"));
    Translator::setup(QStringLiteral("zh"));

    TimerEngine bare;
    TimerEngine watched;
    TrayController tray(
        &watched, [] {}, [] {}, [] {});
    testing::wire_tray(watched, tray);
    tray.show();

    // Warm-up, then interleave the two so drift on the machine hits both alike.
    std::vector<double> warm;
    run_minutes(bare, warm);
    run_minutes(watched, warm);

    std::vector<double> baseline;
    std::vector<double> with_tray;
    for (int p = 0; p < PHASES; ++p) {
        run_minutes(bare, baseline);
        run_minutes(watched, with_tray);
    }

    std::vector<double> renders;
    int sink = 0;
    for (int i = 0; i < RENDERS; ++i) {
        const auto t0 = Clock::now();
        const QIcon icon = render_tray_icon(TrayTheme(), 128, false, i % 100, Phase::focus, (i & 1) != 0);
        renders.push_back(micros(Clock::now() - t0));
        sink += icon.isNull() ? 0 : 1;
    }

    const Stats b = stats(baseline);
    const Stats t = stats(with_tray);
    const Stats r = stats(renders);
    std::printf("bench_tray (%s, %d minutes each, %d renders)\n", qPrintable(QGuiApplication::platformName()),
                int(baseline.size()), sink);
    std::printf("  %-44s %10s %10s\n", "", "median us", "mean us");
    std::printf("  %-44s %10.2f %10.2f\n", "baseline: 60 steps, nothing connected", b.median, b.mean);
    std::printf("  %-44s %10.2f %10.2f\n", "running minute: 60 steps with the tray", t.median, t.mean);
    std::printf("  %-44s %10.2f %10.2f\n", "one render_tray_icon at 128 px", r.median, r.mean);
    std::printf("ratios (median):\n");
    std::printf("  running minute / baseline           %8.2f\n", t.median / b.median);
    std::printf("  one render / baseline               %8.2f\n", r.median / b.median);
    std::printf("  (minute - baseline) / one render    %8.2f\n", (t.median - b.median) / r.median);
    return 0;
}
