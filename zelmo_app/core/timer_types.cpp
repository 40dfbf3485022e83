// SPDX-License-Identifier: MIT
#include "zelmo_app/core/timer_types.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace zelmo {

// Turns phases and pause reasons into fixed text and back, compares the timer's value records
// field by field, and derives two values: the whole minutes left in a run and the current local
// time. Configurations are built freely, also by overriding single fields, and are checked only
// when validate() is called. Nothing here keeps state between calls, so the functions can be
// called in any order.
QString phase_value(Phase phase)
{
    switch (phase) {
    case Phase::idle:
        return QStringLiteral("idle");
    case Phase::focus:
        return QStringLiteral("focus");
    case Phase::short_break:
        return QStringLiteral("short_break");
    case Phase::long_break:
        return QStringLiteral("long_break");
    }
    // Reached only by a value outside the enumerators, which then reads as idle.
    return QStringLiteral("idle");
}

QString pause_reason_value(PauseReason reason)
{
    switch (reason) {
    case PauseReason::user:
        // Leaves the switch for the shared return at the end, so a value outside the enumerators
        // also reads as "user".
        break;
    case PauseReason::sleep:
        return QStringLiteral("sleep");
    case PauseReason::lock:
        return QStringLiteral("lock");
    case PauseReason::restart:
        return QStringLiteral("restart");
    }
    return QStringLiteral("user");
}

// Inverts pause_reason_value by trying each listed reason, so the texts are spelled in one place.
// The match is exact and case-sensitive: "Sleep" gives no reason.
std::optional<PauseReason> pause_reason_from_value(const QString &value)
{
    // A new reason must join this list too, or its text would not be recognised.
    for (const PauseReason reason : {PauseReason::user, PauseReason::sleep, PauseReason::lock, PauseReason::restart}) {
        if (value == pause_reason_value(reason))
            return reason;
    }
    return std::nullopt;
}

bool operator==(const RunState &a, const RunState &b)
{
    // QDateTime compares instants, so 10:00 at +02:00 equals 08:00 UTC. A field added to RunState
    // must be added here by hand.
    return a.phase == b.phase && a.started_at == b.started_at && a.total_seconds == b.total_seconds
           && a.elapsed_seconds == b.elapsed_seconds && a.pause_reason == b.pause_reason
           && a.focus_completed_in_cycle == b.focus_completed_in_cycle && a.pending_phase == b.pending_phase
           && a.saved_at == b.saved_at;
}

TimerConfig::TimerConfig(int focus_minutes, int short_break_minutes, int long_break_minutes, int long_break_every_focus)
    : _focus_minutes(focus_minutes)
    , _short_break_minutes(short_break_minutes)
    , _long_break_minutes(long_break_minutes)
    , _long_break_every_focus(long_break_every_focus)
{
}

TimerConfig TimerConfig::with(const TimerConfigOverrides &o) const
{
    // An override counts when it is set, whatever its value: a focus_minutes of 0 replaces 25 with
    // 0, and only validate() rejects it.
    return TimerConfig(o.focus_minutes.value_or(_focus_minutes), o.short_break_minutes.value_or(_short_break_minutes),
                       o.long_break_minutes.value_or(_long_break_minutes),
                       o.long_break_every_focus.value_or(_long_break_every_focus));
}

void TimerConfig::validate() const
{
    // The order decides which field is reported: with 25, 0, -1, 4 the exception names
    // short_break_minutes and the value 0.
    const std::pair<const char *, int> fields[] = {
        {"focus_minutes", _focus_minutes},
        {"short_break_minutes", _short_break_minutes},
        {"long_break_minutes", _long_break_minutes},
        {"long_break_every_focus", _long_break_every_focus},
    };
    for (const auto &[name, value] : fields) {
        if (value <= 0) {
            const QString message =
                QString::fromLatin1(name) + QStringLiteral(" 必须是正整数，当前为 ") + QString::number(value);
            throw std::invalid_argument(message.toStdString());
        }
    }
}

bool operator==(const TimerConfig &a, const TimerConfig &b)
{
    return a._focus_minutes == b._focus_minutes && a._short_break_minutes == b._short_break_minutes
           && a._long_break_minutes == b._long_break_minutes && a._long_break_every_focus == b._long_break_every_focus;
}

PhaseRun::PhaseRun(Phase phase, qint64 total_seconds, qint64 remaining_seconds, std::optional<QDateTime> started_at)
    : _phase(phase)
    , _total_seconds(total_seconds)
    , _remaining_seconds(remaining_seconds)
    , _started_at(std::move(started_at))
{
}

bool operator==(const PhaseRun &a, const PhaseRun &b)
{
    // Two absent start times are equal; an absent one differs from any that is set.
    return a._phase == b._phase && a._total_seconds == b._total_seconds && a._remaining_seconds == b._remaining_seconds
           && a._started_at == b._started_at;
}

PhaseFinished::PhaseFinished(Phase phase, int planned_minutes, qint64 actual_seconds, QDateTime started_at,
                             QDateTime finished_at, int focus_index)
    : _phase(phase)
    , _planned_minutes(planned_minutes)
    , _actual_seconds(actual_seconds)
    , _started_at(std::move(started_at))
    , _finished_at(std::move(finished_at))
    , _focus_index(focus_index)
{
}

bool operator==(const PhaseFinished &a, const PhaseFinished &b)
{
    return a._phase == b._phase && a._planned_minutes == b._planned_minutes && a._actual_seconds == b._actual_seconds
           && a._started_at == b._started_at && a._finished_at == b._finished_at && a._focus_index == b._focus_index;
}

// Idle gives no value, which keeps it distinct from a run with 0 minutes left.
std::optional<int> _minutes_remaining(const PhaseRun &run)
{
    if (run.phase() == Phase::idle)
        return std::nullopt;
    // A run past its end counts as 0, not as negative time.
    const qint64 seconds = std::max<qint64>(0, run.remaining_seconds());
    qint64 minutes = seconds / 60;
    // Any started minute counts whole: 60 seconds give 1, 61 give 2, and 1 gives 1.
    if (seconds % 60 != 0)
        minutes += 1;
    return int(std::max<qint64>(0, minutes));
}

QDateTime _now_local()
{
    const QDateTime now = QDateTime::currentDateTime();
    // The offset is the one in force at this very instant, so the moment is unchanged and later
    // zone changes do not alter how it reads.
    return now.toOffsetFromUtc(now.offsetFromUtc());
}

} // namespace zelmo
