// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/sleep_clock.h"

#include "zelmo_app/platform/windows_headers.h"

namespace zelmo::platform {

namespace {

using QueryTime = VOID(WINAPI *)(PULONGLONG);

// QueryInterruptTime, looked up at run time: not every tool chain's import
// libraries carry it, and Windows before 10 (and Wine) lack it.
QueryTime query_interrupt_time()
{
    static const QueryTime function = [] {
        // The API set where Windows documents it, else KernelBase.
        for (const wchar_t *name : {L"api-ms-win-core-realtime-l1-1-1.dll", L"kernelbase.dll"}) {
            const HMODULE module = LoadLibraryW(name);
            if (!module)
                continue;
            // Through a generic function pointer, as GetProcAddress's type differs.
            if (const auto address = GetProcAddress(module, "QueryInterruptTime"))
                return reinterpret_cast<QueryTime>(reinterpret_cast<void (*)()>(address));
        }
        return QueryTime(nullptr);
    }();
    return function;
}

} // namespace

// The interrupt time counts the time suspended, the unbiased one does not;
// both count 100 ns units.
std::optional<SleepClocks> read_sleep_clocks()
{
    // Without it there is no pair: the copy of the interrupt time in the shared
    // user page is not kept current everywhere (not under Wine), and a stale
    // clock would read as sleep once it catches up.
    const QueryTime query = query_interrupt_time();
    if (!query)
        return std::nullopt;
    ULONGLONG awake = 0;
    if (!QueryUnbiasedInterruptTime(&awake))
        return std::nullopt;
    ULONGLONG with_sleep = 0;
    query(&with_sleep);
    // 100 ns units, split into seconds so that a huge reading saturates.
    const auto ns = [](ULONGLONG units) {
        return to_nanoseconds(qint64(units / 10'000'000), qint64(units % 10'000'000) * 100);
    };
    return SleepClocks{ns(with_sleep), ns(awake)};
}

} // namespace zelmo::platform
