#include "zelmo_app/platform/sleep_clock.h"

#include <limits>

#include <time.h>

namespace zelmo::platform {

namespace {
std::optional<qint64> read_ns(clockid_t clock)
{
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0 || ts.tv_sec < 0 || ts.tv_nsec < 0 || ts.tv_nsec >= 1'000'000'000)
        return std::nullopt;
    // Past about 292 years the nanoseconds no longer fit: they stay at the largest value.
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    if (qint64(ts.tv_sec) > (max - ts.tv_nsec) / 1'000'000'000)
        return max;
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
} // namespace

// CLOCK_BOOTTIME is CLOCK_MONOTONIC plus the time spent suspended.
std::optional<SleepClocks> read_sleep_clocks()
{
#ifdef CLOCK_BOOTTIME
    const std::optional<qint64> awake = read_ns(CLOCK_MONOTONIC);
    const std::optional<qint64> with_sleep = read_ns(CLOCK_BOOTTIME);
    if (!awake || !with_sleep)
        return std::nullopt;
    return SleepClocks{*with_sleep, *awake};
#else
    return std::nullopt;
#endif
}

} // namespace zelmo::platform
