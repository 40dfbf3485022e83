// SPDX-License-Identifier: MIT
#pragma once

// Test-only access to the engine's internals; not part of its interface.

#include "zelmo_app/core/timer_engine.h"

namespace zelmo {

struct TimerEngineInternals
{
    // One countdown step, as the engine's timer runs it, so tests need not wait.
    static void on_timeout(TimerEngine &engine) { engine._on_timeout(); }
    // Moves a running phase's deadline `ms` nearer, as if that much time had passed.
    static void pass(TimerEngine &engine, qint64 ms)
    {
        if (engine.is_running())
            engine._deadline_ms -= ms;
    }
};

} // namespace zelmo
