#include "zelmo_app/platform/sleep_clock.h"

#include <windows.h>

namespace zelmo::platform {

// QueryInterruptTime counts the time suspended, QueryUnbiasedInterruptTime does
// not; both count 100 ns units. The first is looked up at run time, since not
// every tool chain's import libraries carry it.
std::optional<SleepClocks> read_sleep_clocks()
{
    using QueryTime = VOID(WINAPI *)(PULONGLONG);
    static const QueryTime query_interrupt_time = [] {
        const HMODULE module = LoadLibraryW(L"api-ms-win-core-realtime-l1-1-1.dll");
        return module ? reinterpret_cast<QueryTime>(GetProcAddress(module, "QueryInterruptTime"))
                      : nullptr;
    }();
    if (!query_interrupt_time)
        return std::nullopt;
    ULONGLONG awake = 0;
    if (!QueryUnbiasedInterruptTime(&awake))
        return std::nullopt;
    ULONGLONG with_sleep = 0;
    query_interrupt_time(&with_sleep);
    // 100 ns units, split into seconds so that a huge reading saturates.
    const auto ns = [](ULONGLONG units) {
        return to_nanoseconds(qint64(units / 10'000'000), qint64(units % 10'000'000) * 100);
    };
    return SleepClocks{ns(with_sleep), ns(awake)};
}

} // namespace zelmo::platform
