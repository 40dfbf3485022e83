// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/sleep_clock.h"

#include <mach/mach_time.h>

namespace zelmo::platform {

namespace {
// Mach ticks to nanoseconds, split so that large tick counts do not overflow.
qint64 to_ns(uint64_t ticks, const mach_timebase_info_data_t &timebase)
{
    return qint64(ticks / timebase.denom * timebase.numer + ticks % timebase.denom * timebase.numer / timebase.denom);
}
} // namespace

// mach_continuous_time counts the time asleep, mach_absolute_time does not.
std::optional<SleepClocks> read_sleep_clocks()
{
    static const mach_timebase_info_data_t timebase = [] {
        mach_timebase_info_data_t info{};
        mach_timebase_info(&info);
        return info;
    }();
    if (timebase.denom == 0)
        return std::nullopt;
    const uint64_t awake = mach_absolute_time();
    const uint64_t with_sleep = mach_continuous_time();
    return SleepClocks{to_ns(with_sleep, timebase), to_ns(awake, timebase)};
}

} // namespace zelmo::platform
