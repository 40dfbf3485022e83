#include "zelmo_app/platform/sleep_clock.h"

namespace zelmo::platform {

std::optional<qint64> time_asleep_ms()
{
    const std::optional<SleepClocks> clocks = read_sleep_clocks();
    if (!clocks)
        return std::nullopt;
    return (clocks->with_sleep_ns - clocks->awake_ns) / 1'000'000;
}

std::optional<qint64> awake_ms()
{
    const std::optional<SleepClocks> clocks = read_sleep_clocks();
    if (!clocks)
        return std::nullopt;
    return clocks->awake_ns / 1'000'000;
}

} // namespace zelmo::platform
