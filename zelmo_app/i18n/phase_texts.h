// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/core/today_count.h"

// The texts that tell the timer's state, in the interface language: built here
// once from the engine's state, and shown by the tray, the status report and
// the notifications alike.
namespace zelmo {

// The translated name of a phase, as the tooltip shows it.
QString _phase_label(Phase phase);
// The translated menu entry that starts `phase` ("开始短暂休息", ...); a
// focus phase for idle.
QString _start_phase_label(Phase phase);

// Seconds as M:SS.
QString clock_text(qint64 seconds);

// Today's finished focus phases and their minutes, as one line.
QString today_text(const TodayCount &today);

// The tray icon's tooltip for `run`, a state of `engine`, with today's line
// last when `today` is given.
QString tooltip_text(const TimerEngine &engine, const PhaseRun &run, const TodayCount *today = nullptr);
// The tooltip for the engine's state now.
QString tooltip_text(const TimerEngine &engine, const TodayCount *today = nullptr);

// The tray menu's first line: the tooltip's state in one line (the phase and
// its minutes left, or idle and the next phase), today's count last when
// `today` is given.
QString menu_state_text(const TimerEngine &engine, const PhaseRun &run, const TodayCount *today = nullptr);

// The state as one line.
QString status_line(const TimerEngine &engine);

// The title of the notification for a finished phase.
QString phase_finished_title(const PhaseFinished &finished, int long_break_every_focus);
// Its message, naming the phase offered now.
QString next_phase_message(Phase next);

} // namespace zelmo
