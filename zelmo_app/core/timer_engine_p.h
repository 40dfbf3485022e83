#pragma once

// Test-only access to the engine's internals; not part of its interface.

#include "zelmo_app/core/timer_engine.h"

namespace zelmo {

struct TimerEngineInternals
{
    // One countdown step, as the engine's timer runs it, so tests need not wait.
    static void on_timeout(TimerEngine &engine) { engine._on_timeout(); }
    // The clock that times a lock, so tests decide how long one lasts.
    static void set_steady_clock(TimerEngine &engine, std::function<qint64()> clock)
    {
        engine._steady_clock = std::move(clock);
    }
};

} // namespace zelmo
