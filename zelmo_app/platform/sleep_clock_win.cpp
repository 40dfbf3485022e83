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
        // The API set where Windows documents it, else KernelBase, which holds it
        // on systems (and Wine) without that set.
        for (const wchar_t *name : {L"api-ms-win-core-realtime-l1-1-1.dll", L"kernelbase.dll"}) {
            const HMODULE module = LoadLibraryW(name);
            if (!module)
                continue;
            // The cast goes through a generic function pointer, as GetProcAddress's type differs.
            if (const auto address = GetProcAddress(module, "QueryInterruptTime"))
                return reinterpret_cast<QueryTime>(reinterpret_cast<void (*)()>(address));
        }
        return QueryTime(nullptr);
    }();
    if (!query_interrupt_time)
        return std::nullopt;
    ULONGLONG awake = 0;
    if (!QueryUnbiasedInterruptTime(&awake))
        return std::nullopt;
    ULONGLONG with_sleep = 0;
    query_interrupt_time(&with_sleep);
    return SleepClocks{qint64(with_sleep) * 100, qint64(awake) * 100};
}

} // namespace zelmo::platform
