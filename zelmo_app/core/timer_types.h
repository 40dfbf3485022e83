// SPDX-License-Identifier: MIT
#pragma once

// The values the timer engine and everything around it exchange.

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <optional>

namespace zelmo {

enum class Phase { idle, focus, short_break, long_break };

// The phase's text value: "idle", "focus", "short_break" or "long_break".
QString phase_value(Phase phase);

// New values for any subset of the four durations; unset fields keep theirs.
struct TimerConfigOverrides
{
    std::optional<int> focus_minutes;
    std::optional<int> short_break_minutes;
    std::optional<int> long_break_minutes;
    std::optional<int> long_break_every_focus;
};

// The four timer durations. Immutable: a change is a new record.
class TimerConfig
{
public:
    TimerConfig() = default;
    TimerConfig(int focus_minutes, int short_break_minutes, int long_break_minutes, int long_break_every_focus);

    int focus_minutes() const { return _focus_minutes; }
    int short_break_minutes() const { return _short_break_minutes; }
    int long_break_minutes() const { return _long_break_minutes; }
    int long_break_every_focus() const { return _long_break_every_focus; }

    // A copy with the given fields replaced; not validated.
    TimerConfig with(const TimerConfigOverrides &overrides) const;

    // Throws std::invalid_argument naming the first field that is not a positive integer.
    void validate() const;

    friend bool operator==(const TimerConfig &a, const TimerConfig &b);
    friend bool operator!=(const TimerConfig &a, const TimerConfig &b) { return !(a == b); }

private:
    int _focus_minutes = 25;
    int _short_break_minutes = 5;
    int _long_break_minutes = 15;
    int _long_break_every_focus = 4;
};

// Snapshot of the engine's current phase.
class PhaseRun
{
public:
    PhaseRun() = default;
    PhaseRun(Phase phase, qint64 total_seconds, qint64 remaining_seconds, std::optional<QDateTime> started_at);

    Phase phase() const { return _phase; }
    qint64 total_seconds() const { return _total_seconds; }
    qint64 remaining_seconds() const { return _remaining_seconds; }
    const std::optional<QDateTime> &started_at() const { return _started_at; }

    friend bool operator==(const PhaseRun &a, const PhaseRun &b);
    friend bool operator!=(const PhaseRun &a, const PhaseRun &b) { return !(a == b); }

private:
    Phase _phase = Phase::idle;
    qint64 _total_seconds = 0;
    qint64 _remaining_seconds = 0;
    std::optional<QDateTime> _started_at;
};

// A phase that ran to its end.
class PhaseFinished
{
public:
    PhaseFinished() = default;
    PhaseFinished(Phase phase, int planned_minutes, qint64 actual_seconds, QDateTime started_at, QDateTime finished_at,
                  int focus_index);

    Phase phase() const { return _phase; }
    int planned_minutes() const { return _planned_minutes; }
    qint64 actual_seconds() const { return _actual_seconds; }
    const QDateTime &started_at() const { return _started_at; }
    const QDateTime &finished_at() const { return _finished_at; }
    int focus_index() const { return _focus_index; }

    friend bool operator==(const PhaseFinished &a, const PhaseFinished &b);
    friend bool operator!=(const PhaseFinished &a, const PhaseFinished &b) { return !(a == b); }

private:
    Phase _phase = Phase::focus;
    int _planned_minutes = 0;
    qint64 _actual_seconds = 0;
    QDateTime _started_at;
    QDateTime _finished_at;
    int _focus_index = 0;
};

// Why a phase is paused: the user paused it, or it waits after time away
// (the computer slept, the screen was locked, zelmo was not running).
enum class PauseReason { user, sleep, lock, restart };

// The reason's text value: "user", "sleep", "lock" or "restart".
QString pause_reason_value(PauseReason reason);
// The reason a text value names; std::nullopt for any other text.
std::optional<PauseReason> pause_reason_from_value(const QString &value);

// A phase under way as it is kept across a restart of the program.
struct RunState
{
    Phase phase = Phase::idle;
    QDateTime started_at;
    qint64 total_seconds = 0;
    qint64 elapsed_seconds = 0;
    // Set while paused.
    std::optional<PauseReason> pause_reason;
    int focus_completed_in_cycle = 0;
    std::optional<Phase> pending_phase;
    // When the state was taken: the time after it counts as time away.
    QDateTime saved_at;

    friend bool operator==(const RunState &a, const RunState &b);
    friend bool operator!=(const RunState &a, const RunState &b) { return !(a == b); }
};

// The whole minutes left in a run, rounded up, as the icon and the tooltip
// show them; absent while idle.
std::optional<int> _minutes_remaining(const PhaseRun &run);

// The current instant in the local time zone, with its UTC offset fixed.
QDateTime _now_local();

} // namespace zelmo

Q_DECLARE_METATYPE(zelmo::Phase)
Q_DECLARE_METATYPE(zelmo::PhaseRun)
Q_DECLARE_METATYPE(zelmo::PhaseFinished)
Q_DECLARE_METATYPE(zelmo::PauseReason)
Q_DECLARE_METATYPE(zelmo::RunState)
