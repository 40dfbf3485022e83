// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/sleep_clock.h"

#include <time.h>

namespace zelmo::platform {

namespace {
// Reads both clocks with clock_gettime() and yields a pair only when neither read fails.
std::optional<qint64> read_ns(clockid_t clock)
{
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0)
        return std::nullopt;
    return to_nanoseconds(qint64(ts.tv_sec), qint64(ts.tv_nsec));
}
} // namespace

// CLOCK_BOOTTIME is CLOCK_MONOTONIC plus the time spent suspended.
std::optional<SleepClocks> read_sleep_clocks()
{
#ifdef CLOCK_BOOTTIME
    // The awake clock is read first, so time passing between the two calls widens the difference
    // slightly instead of making it negative.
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
