#pragma once

// Test-only access to the engine's internals; not part of its interface.

#include "zelmo_app/timer_engine.h"

namespace zelmo {

struct TimerEngineInternals
{
    // One countdown step, as the engine's timer runs it, so tests need not wait.
    static void on_timeout(TimerEngine &engine) { engine._on_timeout(); }
    // Replaces the system's sleep clock, so tests can let the computer sleep.
    static void set_sleep_source(TimerEngine &engine, SleepSource source)
    {
        engine._sleep_source = std::move(source);
        engine._reset_sleep_reading();
    }
};

} // namespace zelmo
