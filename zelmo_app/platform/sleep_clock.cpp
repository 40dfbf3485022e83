// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/sleep_clock.h"

#include <limits>

namespace zelmo::platform {

// Turns a pair of clock readings into milliseconds asleep or awake. time_asleep_ms() and
// awake_ms() each take a fresh pair from read_sleep_clocks() and pass its std::nullopt on.
// Conversion and subtraction both saturate, since signed overflow would be undefined.
qint64 to_nanoseconds(qint64 seconds, qint64 nanoseconds)
{
    qint64 whole = 0;
    qint64 sum = 0;
    // The sign of `seconds` picks the end: 10'000'000'000 s would be 10^19 ns, past the limit of
    // about 9.22 * 10^18, so the maximum is returned.
    if (qMulOverflow(seconds, qint64(1'000'000'000), &whole) || qAddOverflow(whole, nanoseconds, &sum))
        return seconds < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return sum;
}

qint64 asleep_ms(const SleepClocks &clocks)
{
    qint64 difference = 0;
    if (qSubOverflow(clocks.with_sleep_ns, clocks.awake_ns, &difference))
        difference = clocks.with_sleep_ns < clocks.awake_ns ? std::numeric_limits<qint64>::min()
                                                            : std::numeric_limits<qint64>::max();
    // Division truncates towards zero: 1'999'999 ns gives 1 ms.
    return difference / 1'000'000;
}

std::optional<qint64> time_asleep_ms()
{
    const std::optional<SleepClocks> clocks = read_sleep_clocks();
    if (!clocks)
        return std::nullopt;
    return asleep_ms(*clocks);
}

std::optional<qint64> awake_ms()
{
    const std::optional<SleepClocks> clocks = read_sleep_clocks();
    if (!clocks)
        return std::nullopt;
    return clocks->awake_ns / 1'000'000;
}

} // namespace zelmo::platform
