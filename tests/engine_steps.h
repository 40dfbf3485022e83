#pragma once

#include <QMetaObject>

#include "zelmo_app/timer_engine.h"

// Runs `times` steps of the engine's one-second timer at once, without waiting.
inline void step(zelmo::TimerEngine &engine, int times = 1)
{
    for (int i = 0; i < times; ++i)
        QMetaObject::invokeMethod(&engine, "_on_timeout", Qt::DirectConnection);
}
