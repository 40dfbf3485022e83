// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>

#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/core/today_count.h"

namespace zelmo::status_report {

// The state as one object that a panel module (waybar's return-type json)
// reads as it is; with `today`, its figures under "today" and as the
// tooltip's last line.
QJsonObject to_json(const TimerEngine &engine, const TodayCount *today = nullptr);

} // namespace zelmo::status_report
