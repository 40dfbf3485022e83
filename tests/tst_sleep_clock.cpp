// SPDX-License-Identifier: MIT
// The sleep clocks of Linux and Windows against the system's real clocks.

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include "zelmo_app/platform/sleep_clock.h"

#include <limits>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace zelmo;
using platform::SleepClocks;

namespace {
// The two clocks are read one after the other; a preemption in between shifts their
// difference by its length. Far below the shortest sleep the engine takes.
constexpr qint64 READ_GAP_NS = 50'000'000;

#ifdef Q_OS_LINUX
// Seconds since boot, suspended time included, as the kernel reports it.
double proc_uptime_seconds()
{
    QFile f(QStringLiteral("/proc/uptime"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).toDouble();
}
#endif
} // namespace

class TestSleepClock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clocks_are_the_ones_with_and_without_sleep();
    void both_advance_and_their_difference_never_shrinks();
    void readings_of_a_faulty_clock_saturate_data();
    void readings_of_a_faulty_clock_saturate();
};

#ifdef Q_OS_WIN
void TestSleepClock::clocks_are_the_ones_with_and_without_sleep()
{
    // GetTickCount64 counts from boot with the time suspended, as the interrupt
    // time does, to its tick of about 16 ms.
    const qint64 ticks_before = qint64(GetTickCount64());
    const std::optional<SleepClocks> clocks = platform::read_sleep_clocks();
    const qint64 ticks_after = qint64(GetTickCount64());
    if (!clocks && !GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "QueryInterruptTime"))
        QSKIP("this Windows has no QueryInterruptTime (Wine 8 has none): no sleep is told, as intended");
    QVERIFY(clocks);
    QVERIFY(clocks->with_sleep_ns / 1'000'000 >= ticks_before - 100);
    QVERIFY(clocks->with_sleep_ns / 1'000'000 <= ticks_after + 100);
    QVERIFY(clocks->awake_ns > 0);
    QVERIFY(clocks->awake_ns <= clocks->with_sleep_ns + READ_GAP_NS);
    const std::optional<qint64> asleep = platform::time_asleep_ms();
    QVERIFY(asleep);
    QVERIFY(*asleep >= -READ_GAP_NS / 1'000'000);
    qInfo("asleep since boot: %lld ms", static_cast<long long>(*asleep));
}
#else
void TestSleepClock::clocks_are_the_ones_with_and_without_sleep()
{
    const double uptime_before = proc_uptime_seconds();
    const std::optional<SleepClocks> clocks = platform::read_sleep_clocks();
    const double uptime_after = proc_uptime_seconds();
    QVERIFY(clocks);
    // The clock that counts sleep is the one /proc/uptime reads (to its 10 ms).
    QVERIFY(uptime_before >= 0);
    QVERIFY(clocks->with_sleep_ns / 1e9 >= uptime_before - 0.02);
    QVERIFY(clocks->with_sleep_ns / 1e9 <= uptime_after + 0.02);
    // The awake clock is Qt's monotonic clock, which stands still in suspend.
    QElapsedTimer monotonic;
    monotonic.start();
    QCOMPARE(QElapsedTimer::clockType(), QElapsedTimer::MonotonicClock);
    QVERIFY(qAbs(monotonic.msecsSinceReference() - clocks->awake_ns / 1'000'000) < 1000);

    // The time asleep is their difference, never negative.
    const std::optional<qint64> asleep = platform::time_asleep_ms();
    QVERIFY(asleep);
    QVERIFY(*asleep >= 0);
    QVERIFY(qAbs(*asleep - (clocks->with_sleep_ns - clocks->awake_ns) / 1'000'000) <= READ_GAP_NS / 1'000'000);
}
#endif

void TestSleepClock::both_advance_and_their_difference_never_shrinks()
{
    if (!platform::read_sleep_clocks())
        QSKIP("no pair of clocks here");
    const SleepClocks first = *platform::read_sleep_clocks();
    SleepClocks last = first;
    qint64 largest_difference = first.with_sleep_ns - first.awake_ns;
    QElapsedTimer waited;
    waited.start();
    int readings = 0;
    while (waited.elapsed() < 200) {
        const std::optional<SleepClocks> now = platform::read_sleep_clocks();
        QVERIFY(now);
        QVERIFY(now->with_sleep_ns >= last.with_sleep_ns);
        QVERIFY(now->awake_ns >= last.awake_ns);
        const qint64 difference = now->with_sleep_ns - now->awake_ns;
        QVERIFY2(difference >= largest_difference - READ_GAP_NS,
                 qPrintable(QStringLiteral("shrank by %1 ns").arg(largest_difference - difference)));
        largest_difference = std::max(largest_difference, difference);
        last = *now;
        ++readings;
        if (readings % 1000 == 0)
            QTest::qSleep(5);
    }
    QVERIFY(readings > 1000);
    // Read once more, now that 200 ms have surely passed.
    last = *platform::read_sleep_clocks();
    QVERIFY(last.with_sleep_ns - first.with_sleep_ns >= 200'000'000);
    QVERIFY(last.awake_ns - first.awake_ns >= 200'000'000);
}

// What a clock shim can report: the arithmetic saturates instead of wrapping.
void TestSleepClock::readings_of_a_faulty_clock_saturate_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<qint64>("nanoseconds");
    QTest::addColumn<qint64>("expected_ns");
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    QTest::newRow("an ordinary reading") << qint64(12) << qint64(5) << qint64(12'000'000'005);
    QTest::newRow("292 years fit") << qint64(9'223'372'035) << qint64(999'999'999) << qint64(9'223'372'035'999'999'999);
    QTest::newRow("the last second that fits, overfull") << qint64(9'223'372'036) << qint64(999'999'999) << max;
    QTest::newRow("the largest seconds") << max << qint64(0) << max;
    QTest::newRow("the lowest seconds") << min << qint64(0) << min;
}

void TestSleepClock::readings_of_a_faulty_clock_saturate()
{
    QFETCH(qint64, seconds);
    QFETCH(qint64, nanoseconds);
    QFETCH(qint64, expected_ns);
    QCOMPARE(platform::to_nanoseconds(seconds, nanoseconds), expected_ns);

    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    QCOMPARE(platform::asleep_ms(SleepClocks{expected_ns, 0}), expected_ns / 1'000'000);
    QCOMPARE(platform::asleep_ms(SleepClocks{max, min}), max / 1'000'000);
    QCOMPARE(platform::asleep_ms(SleepClocks{min, max}), min / 1'000'000);
}

QTEST_GUILESS_MAIN(TestSleepClock)
#include "tst_sleep_clock.moc"
