#pragma once

#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/core/timer_engine_p.h"

// Runs `times` steps of the engine's one-second timer at once, without waiting.
inline void step(zelmo::TimerEngine &engine, int times = 1)
{
    for (int i = 0; i < times; ++i)
        zelmo::TimerEngineInternals::on_timeout(engine);
}
