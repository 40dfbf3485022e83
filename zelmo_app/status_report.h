#pragma once

#include <QJsonObject>
#include <QString>

#include "zelmo_app/timer_engine.h"

namespace zelmo::status_report {

// The phase that follows: while idle the one a click starts, else the one
// offered when the current phase ends.
Phase next_phase(const TimerEngine &engine);
// Seconds as M:SS.
QString clock_text(qint64 seconds);
// The state as one object that a panel module (waybar's return-type json)
// reads as it is; `tooltip` is the tray's tooltip text.
QJsonObject to_json(const TimerEngine &engine, const QString &tooltip);
// The state as one line in the interface language.
QString line(const TimerEngine &engine);

} // namespace zelmo::status_report
