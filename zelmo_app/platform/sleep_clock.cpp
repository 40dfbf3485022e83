#include "zelmo_app/platform/sleep_clock.h"

#include <limits>

namespace zelmo::platform {

std::optional<qint64> time_asleep_ms()
{
    const std::optional<SleepClocks> clocks = read_sleep_clocks();
    if (!clocks)
        return std::nullopt;
    // Each clock may hold any value a faulty one reports: the difference saturates.
    qint64 difference = 0;
    if (qSubOverflow(clocks->with_sleep_ns, clocks->awake_ns, &difference))
        difference = clocks->with_sleep_ns < clocks->awake_ns ? std::numeric_limits<qint64>::min()
                                                              : std::numeric_limits<qint64>::max();
    return difference / 1'000'000;
}

} // namespace zelmo::platform
