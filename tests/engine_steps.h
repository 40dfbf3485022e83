// SPDX-License-Identifier: MIT
#pragma once

#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/core/timer_engine_p.h"

// Runs `times` steps of the engine's one-second timer at once, without waiting:
// each moves the deadline a second nearer and looks at it.
inline void step(zelmo::TimerEngine &engine, int times = 1)
{
    for (int i = 0; i < times; ++i) {
        zelmo::TimerEngineInternals::pass(engine, 1000);
        zelmo::TimerEngineInternals::on_timeout(engine);
    }
}
