// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include "zelmo_app/core/timer_types.h"

#include <functional>
#include <optional>

class QTimer;

namespace zelmo {

// How long the computer has been suspended, in milliseconds from an arbitrary
// origin; std::nullopt when it cannot be told.
using SleepSource = std::function<std::optional<qint64>()>;

// Milliseconds on a monotonic clock that stands still while the computer
// sleeps, from an arbitrary origin: the clock a running phase's deadline is on.
using AwakeClock = std::function<qint64()>;

// Owns the timer state: runs one phase at a time against a deadline, looked at
// once a second, suggests the next phase when one ends, and reports every
// change by signal.
class TimerEngine : public QObject
{
    Q_OBJECT

public:
    // A shorter sleep between two steps changes nothing, nor does a shorter lock.
    static constexpr qint64 SHORTEST_SLEEP_SECONDS = 60;
    static constexpr qint64 SHORTEST_LOCK_SECONDS = 60;
    // A sleep clock that leaps further ahead than this is taken to be wrong.
    static constexpr qint64 LONGEST_SLEEP_MS = 366LL * 24 * 3600 * 1000;
    // What extend() takes: whole minutes in this range, the default when none are named.
    static constexpr int EXTEND_MIN_MINUTES = 1;
    static constexpr int EXTEND_MAX_MINUTES = 60;
    static constexpr int EXTEND_DEFAULT_MINUTES = 5;
    // The focus count never grows past this, which no real cycle reaches.
    static constexpr int MAX_FOCUS_COMPLETED_IN_CYCLE = 10000;

    // `count` as a focus count: within 0 to MAX_FOCUS_COMPLETED_IN_CYCLE, and
    // past that at the same place in a cycle of `long_break_every_focus`, so
    // the long break still follows at its multiple.
    static int bounded_focus_count(qint64 count, int long_break_every_focus);

    explicit TimerEngine(const TimerConfig &config = TimerConfig(), QObject *parent = nullptr);
    explicit TimerEngine(QObject *parent);

    TimerConfig config() const { return _config; }
    Phase phase() const { return _phase; }
    std::optional<Phase> pending_phase() const { return _pending_phase; }
    bool is_paused() const { return _phase != Phase::idle && _paused; }
    bool is_running() const { return _phase != Phase::idle && !_paused; }
    PhaseRun phase_run() const;
    int focus_completed_in_cycle() const { return _focus_completed_in_cycle; }
    // Why the phase is paused; std::nullopt unless it is.
    std::optional<PauseReason> pause_reason() const;

    void start_focus();
    void start_short_break();
    void start_long_break();
    void start_pending();
    void pause();
    void resume();
    void toggle_pause();
    void stop();
    void restart_cycle();
    // Force the current phase to finish immediately. Intended for testing only.
    void force_finish_phase();
    // Adds `minutes` (EXTEND_MIN_MINUTES to EXTEND_MAX_MINUTES) to the current
    // phase, running or paused, and emits tick; false, changing nothing, while
    // idle or for minutes out of range.
    bool extend(int minutes = EXTEND_DEFAULT_MINUTES);
    // Where the time asleep is read; without one, a sleep goes unnoticed.
    void set_sleep_source(SleepSource source);
    // The clock that deadlines are on; without one, Qt's monotonic clock. It
    // should stand still in a sleep, as the sleep source's awake clock does.
    void set_awake_clock(AwakeClock clock);
    // The screen locked or unlocked. Time locked is time away: a running focus
    // waits from the lock on, a break goes on.
    void set_screen_locked(bool locked);
    // The phase under way, to keep across a restart; its phase is idle while none runs.
    RunState run_state(const QDateTime &now = _now_local()) const;
    // Takes up a phase kept from an earlier run, while idle. A running focus
    // comes back paused; a running break counts the time since `state` was
    // taken and ends now when that used it up.
    void restore(const RunState &state, const QDateTime &now = _now_local());
    // Throws std::invalid_argument (and changes nothing) when the result is invalid.
    void update_config(const TimerConfigOverrides &overrides);
    Phase next_suggested_phase() const;
    // The phase that follows: the pending one while there is one (what a click
    // starts), else the suggested one.
    Phase next_phase() const { return _pending_phase.value_or(next_suggested_phase()); }

Q_SIGNALS:
    void tick(const zelmo::PhaseRun &run);
    void phase_changed(const zelmo::PhaseRun &run);
    void phase_finished(const zelmo::PhaseFinished &finished);
    void paused_changed(bool paused);
    void stopped();
    // A phase began: started anew, not taken up after a restart.
    void phase_started(const zelmo::PhaseRun &run);
    // The user or an unlock went on with a paused phase.
    void resumed();
    // extend() added `minutes` to the current phase.
    void extended(int minutes);
    // Stop dropped this phase, as it stood; just before stopped.
    void phase_dropped(const zelmo::PhaseRun &run);
    // A running focus phase was paused at wake, after the computer slept.
    void paused_by_sleep();
    // The screen was unlocked after a lock that paused the running focus phase.
    void paused_by_lock();
    void language_changed(const QString &language);
    // The durations changed, whatever the phase.
    void config_changed(const zelmo::TimerConfig &config);

private:
    // Tests drive the countdown steps through timer_engine_p.h.
    friend struct TimerEngineInternals;

    // One step, run on each timeout of the timer: a wake from sleep, or a look at the deadline.
    void _on_timeout();
    // Reads the deadline afresh, reports the time left and ends the phase when it is up.
    void _count_down();
    // Emits the end of the running phase and goes idle.
    void _finish();
    // Milliseconds until the running phase's deadline; the kept time left while paused.
    qint64 _remaining_ms_now() const;
    // Starts the timer for the next whole second of the countdown.
    void _arm_timer();
    // Whole seconds slept since the last reading of the sleep source.
    qint64 _take_time_asleep();
    // Reads the sleep source afresh, as the phase's timer starts.
    void _reset_sleep_reading();
    void _pause(PauseReason reason);
    // Milliseconds on a clock that runs while awake and asleep alike.
    qint64 _away_clock_ms() const;
    void _start_phase(Phase phase);
    Phase _suggest_next(Phase phase, int focus_completed_in_cycle) const;
    qint64 _planned_seconds_for(Phase phase) const;
    int _planned_minutes_for(Phase phase) const;
    // Stops the timer and clears the paused flag; returns whether it was set.
    bool _halt();

    TimerConfig _config;
    QTimer *_timer = nullptr;
    Phase _phase = Phase::idle;
    std::optional<Phase> _pending_phase;
    std::optional<QDateTime> _started_at;
    qint64 _total_seconds = 0;
    // Seconds added to the current phase by extend(), kept over a change of durations.
    qint64 _extended_seconds = 0;
    // The time left at the last step, or the kept time while paused.
    qint64 _remaining_ms = 0;
    // Where the running phase ends, on the awake clock.
    qint64 _deadline_ms = 0;
    int _focus_completed_in_cycle = 0;
    bool _paused = false;
    SleepSource _sleep_source;
    std::optional<qint64> _asleep_ms;
    AwakeClock _awake_clock;
    PauseReason _pause_reason = PauseReason::user;
    bool _screen_locked = false;
    qint64 _locked_at_ms = 0;
};

} // namespace zelmo
