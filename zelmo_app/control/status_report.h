#pragma once

#include <QJsonObject>

#include "zelmo_app/core/timer_engine.h"

namespace zelmo::status_report {

// The state as one object that a panel module (waybar's return-type json)
// reads as it is.
QJsonObject to_json(const TimerEngine &engine);

} // namespace zelmo::status_report
