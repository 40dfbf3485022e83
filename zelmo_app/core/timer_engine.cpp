// SPDX-License-Identifier: MIT
#include "zelmo_app/core/timer_engine.h"

#include <QElapsedTimer>
#include <QTimer>

#include "zelmo_app/core/logging.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace zelmo {

namespace {
// The whole seconds in `ms`, rounded up, as the countdown shows them.
qint64 whole_seconds(qint64 ms)
{
    return ms <= 0 ? 0 : (ms + 999) / 1000;
}

AwakeClock monotonic_clock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}
} // namespace

TimerEngine::TimerEngine(const TimerConfig &config, QObject *parent)
    : QObject(parent)
    , _config(config)
{
    _config.validate();
    _awake_clock = monotonic_clock();
    _timer = new QTimer(this);
    // Each step sets the time to the next whole second afresh, so a late step
    // shifts no later one; the precise timer keeps the shown second on time.
    _timer->setSingleShot(true);
    _timer->setTimerType(Qt::PreciseTimer);
    connect(_timer, &QTimer::timeout, this, &TimerEngine::_on_timeout);
}

TimerEngine::TimerEngine(QObject *parent)
    : TimerEngine(TimerConfig(), parent)
{
}

PhaseRun TimerEngine::phase_run() const
{
    return PhaseRun(_phase, _total_seconds, whole_seconds(_remaining_ms), _started_at);
}

void TimerEngine::start_focus()
{
    _start_phase(Phase::focus);
}

void TimerEngine::start_short_break()
{
    _start_phase(Phase::short_break);
}

void TimerEngine::start_long_break()
{
    _start_phase(Phase::long_break);
}

void TimerEngine::start_pending()
{
    if (!_pending_phase)
        return;
    const Phase phase = *_pending_phase;
    _pending_phase.reset();
    _start_phase(phase);
}

std::optional<PauseReason> TimerEngine::pause_reason() const
{
    if (!is_paused())
        return std::nullopt;
    return _pause_reason;
}

void TimerEngine::pause()
{
    _pause(PauseReason::user);
}

void TimerEngine::_pause(PauseReason reason)
{
    if (_phase == Phase::idle || _paused)
        return;
    // A deadline that passed unseen ends the phase rather than being kept.
    const qint64 remaining = _remaining_ms_now();
    if (remaining <= 0) {
        _on_timeout();
        return;
    }
    _timer->stop();
    _remaining_ms = remaining;
    _paused = true;
    _pause_reason = reason;
    Q_EMIT paused_changed(true);
    Q_EMIT tick(phase_run());
}

void TimerEngine::resume()
{
    if (_phase == Phase::idle || !_paused)
        return;
    _paused = false;
    _deadline_ms = _awake_clock() + _remaining_ms;
    Q_EMIT paused_changed(false);
    Q_EMIT tick(phase_run());
    Q_EMIT resumed();
    _reset_sleep_reading();
    _arm_timer();
}

void TimerEngine::toggle_pause()
{
    if (_phase == Phase::idle)
        return;
    if (_paused)
        resume();
    else
        pause();
}

void TimerEngine::stop()
{
    if (_phase == Phase::idle) {
        if (_pending_phase) {
            _pending_phase.reset();
            Q_EMIT phase_changed(phase_run());
        }
        return;
    }
    const Phase stopped_phase = _phase;
    const PhaseRun dropped = phase_run();
    const bool was_paused = _halt();
    _phase = Phase::idle;
    // A stopped break stays offered; a stopped focus leaves nothing pending.
    if (stopped_phase == Phase::short_break || stopped_phase == Phase::long_break)
        _pending_phase = stopped_phase;
    else
        _pending_phase.reset();
    _started_at.reset();
    _total_seconds = 0;
    _extended_seconds = 0;
    _remaining_ms = 0;
    Q_EMIT phase_dropped(dropped);
    Q_EMIT stopped();
    if (was_paused)
        Q_EMIT paused_changed(false);
    Q_EMIT phase_changed(phase_run());
}

void TimerEngine::restart_cycle()
{
    _focus_completed_in_cycle = 0;
    start_focus();
}

void TimerEngine::force_finish_phase()
{
    if (_phase == Phase::idle)
        return;
    _remaining_ms = 0;
    Q_EMIT tick(phase_run());
    _finish();
}

bool TimerEngine::extend(int minutes)
{
    if (_phase == Phase::idle || minutes < EXTEND_MIN_MINUTES || minutes > EXTEND_MAX_MINUTES)
        return false;
    const qint64 seconds = qint64(minutes) * 60;
    _extended_seconds += seconds;
    _total_seconds += seconds;
    // Whole minutes keep the step on its second, so the armed timer stays as it is.
    if (_paused) {
        _remaining_ms += seconds * 1000;
    } else {
        _deadline_ms += seconds * 1000;
        _remaining_ms = std::max<qint64>(0, _remaining_ms_now());
    }
    Q_EMIT tick(phase_run());
    Q_EMIT extended(minutes);
    return true;
}

void TimerEngine::update_config(const TimerConfigOverrides &overrides)
{
    const TimerConfig next = _config.with(overrides);
    next.validate();
    const bool changed = next != _config;
    _config = next;
    if (changed)
        Q_EMIT config_changed(_config);
    if (_phase == Phase::idle)
        return;
    // Keep the time already spent in the running phase, and the minutes added
    // to it; one used up ends at the next step.
    const qint64 planned = _planned_seconds_for(_phase) + _extended_seconds;
    const qint64 elapsed_ms = std::max<qint64>(0, _total_seconds * 1000 - _remaining_ms_now());
    _total_seconds = planned;
    _remaining_ms = std::max<qint64>(0, planned * 1000 - elapsed_ms);
    if (!_paused)
        _deadline_ms = _awake_clock() + _remaining_ms;
    Q_EMIT tick(phase_run());
}

Phase TimerEngine::next_suggested_phase() const
{
    // A focus still under way is predicted as if it ended now, so count it in.
    if (_phase == Phase::focus && !_pending_phase)
        return _suggest_next(_phase, _focus_completed_in_cycle + 1);
    return _suggest_next(_phase, _focus_completed_in_cycle);
}

void TimerEngine::_start_phase(Phase phase)
{
    if (phase == Phase::idle) {
        stop();
        return;
    }
    const bool was_paused = _halt();
    _pending_phase.reset();
    _phase = phase;
    _started_at = _now_local();
    _extended_seconds = 0;
    _total_seconds = _planned_seconds_for(phase);
    _remaining_ms = _total_seconds * 1000;
    _deadline_ms = _awake_clock() + _remaining_ms;
    if (was_paused)
        Q_EMIT paused_changed(false);
    // A receiver of phase_changed may change the phase's time: the tick carries its own snapshot.
    Q_EMIT phase_changed(phase_run());
    Q_EMIT tick(phase_run());
    Q_EMIT phase_started(phase_run());
    _reset_sleep_reading();
    _arm_timer();
}

// The deadline is on the awake clock, which stands still while the computer
// sleeps, so the first step after a wake looks like any other; only the sleep
// clock shows the gap. Time asleep is rest: it is no focus, so a focus waits
// where it stood, and it is taken off a break. A stalled event loop is awake
// time: the step after it finds the deadline nearer, or passed.
void TimerEngine::_on_timeout()
{
    if (_phase == Phase::idle || _paused) {
        _timer->stop();
        return;
    }
    const qint64 asleep = _take_time_asleep();
    if (asleep < SHORTEST_SLEEP_SECONDS || _remaining_ms_now() <= 0) {
        _count_down();
    } else if (_phase == Phase::focus) {
        // Where it stood: the awake clock did not move in the sleep.
        _timer->stop();
        _remaining_ms = _remaining_ms_now();
        _paused = true;
        _pause_reason = PauseReason::sleep;
        Q_EMIT paused_changed(true);
        Q_EMIT tick(phase_run());
        Q_EMIT paused_by_sleep();
    } else {
        _deadline_ms -= asleep * 1000;
        _count_down();
    }
}

// The reading is the difference of two clocks that a fault, or a shim, can set
// to anything. The highest reading so far is the baseline: a step back counts
// nothing, and neither does the return to where it stood (two clocks read one
// after the other also wobble back a little). A leap beyond any real sleep is
// taken as the new baseline without counting, so it is reported once.
qint64 TimerEngine::_take_time_asleep()
{
    const std::optional<qint64> reading = _sleep_source ? _sleep_source() : std::nullopt;
    if (!reading || !_asleep_ms) {
        _asleep_ms = reading;
        return 0;
    }
    if (*reading <= *_asleep_ms)
        return 0;
    qint64 asleep_ms = 0;
    if (qSubOverflow(*reading, *_asleep_ms, &asleep_ms))
        asleep_ms = std::numeric_limits<qint64>::max();
    _asleep_ms = reading;
    if (asleep_ms > LONGEST_SLEEP_MS) {
        qCWarning(lcTimerEngine, "the sleep clock leapt ahead by more than a year; the leap is ignored");
        return 0;
    }
    return asleep_ms / 1000;
}

qint64 TimerEngine::_away_clock_ms() const
{
    const qint64 awake = _awake_clock();
    const std::optional<qint64> asleep = _sleep_source ? _sleep_source() : std::nullopt;
    qint64 sum = awake;
    if (asleep && qAddOverflow(awake, *asleep, &sum))
        sum = *asleep > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// The lock is time away, as a sleep is: a running focus stops where it stood
// at the lock, a running break goes on (and a sleep meanwhile counts for it
// once, through the sleep rule). A lock shorter than a minute changes nothing:
// the focus goes on at the unlock as if it had never paused.
void TimerEngine::set_screen_locked(bool locked)
{
    if (locked == _screen_locked)
        return;
    _screen_locked = locked;
    if (locked) {
        _locked_at_ms = _away_clock_ms();
        if (_phase == Phase::focus && !_paused)
            _pause(PauseReason::lock);
        return;
    }
    // A pause the user made, or any other change meanwhile, stays as it is.
    if (!is_paused() || _pause_reason != PauseReason::lock)
        return;
    qint64 away_ms = 0;
    if (qSubOverflow(_away_clock_ms(), _locked_at_ms, &away_ms) || away_ms < 0)
        away_ms = 0;
    if (away_ms / 1000 >= SHORTEST_LOCK_SECONDS) {
        Q_EMIT paused_by_lock();
        return;
    }
    resume();
    if (away_ms > 0 && is_running()) {
        _deadline_ms -= away_ms;
        _count_down();
    }
}

RunState TimerEngine::run_state(const QDateTime &now) const
{
    RunState state;
    state.phase = _phase;
    state.focus_completed_in_cycle = _focus_completed_in_cycle;
    state.pending_phase = _pending_phase;
    state.saved_at = now;
    if (_phase == Phase::idle)
        return state;
    state.started_at = _started_at.value_or(now);
    state.total_seconds = _total_seconds;
    state.elapsed_seconds = std::clamp<qint64>(_total_seconds - whole_seconds(_remaining_ms_now()), 0, _total_seconds);
    state.pause_reason = pause_reason();
    return state;
}

// A focus that ran while zelmo was away waits, as after a sleep; a break
// counts that time, and one it used up ends now (its row says so) as a break
// ends at a wake. What the state names is taken as it is: the file's reader
// has checked it.
void TimerEngine::restore(const RunState &state, const QDateTime &now)
{
    if (_phase != Phase::idle || _paused)
        return;
    _focus_completed_in_cycle = bounded_focus_count(state.focus_completed_in_cycle, _config.long_break_every_focus());
    _pending_phase = state.phase == Phase::idle ? state.pending_phase : std::nullopt;
    if (state.phase == Phase::idle || state.total_seconds <= 0) {
        Q_EMIT phase_changed(phase_run());
        return;
    }
    _phase = state.phase;
    _started_at = state.started_at;
    _total_seconds = state.total_seconds;
    // Minutes added before the restart are what the saved length has beyond the planned one.
    _extended_seconds = std::max<qint64>(0, state.total_seconds - _planned_seconds_for(state.phase));
    _remaining_ms = std::clamp<qint64>(state.total_seconds - state.elapsed_seconds, 0, state.total_seconds) * 1000;
    if (state.pause_reason || state.phase == Phase::focus) {
        _paused = true;
        _pause_reason = state.pause_reason.value_or(PauseReason::restart);
        Q_EMIT phase_changed(phase_run());
        Q_EMIT paused_changed(true);
        Q_EMIT tick(phase_run());
        return;
    }
    _deadline_ms = _awake_clock() + _remaining_ms;
    Q_EMIT phase_changed(phase_run());
    Q_EMIT tick(phase_run());
    _reset_sleep_reading();
    const qint64 away = std::max<qint64>(0, state.saved_at.secsTo(now));
    if (away == 0) {
        _arm_timer();
        return;
    }
    _deadline_ms -= std::min(away, state.total_seconds) * 1000;
    _count_down();
}

void TimerEngine::set_sleep_source(SleepSource source)
{
    _sleep_source = std::move(source);
    _reset_sleep_reading();
}

void TimerEngine::_reset_sleep_reading()
{
    _asleep_ms = _sleep_source ? _sleep_source() : std::nullopt;
}

void TimerEngine::set_awake_clock(AwakeClock clock)
{
    const qint64 remaining = _remaining_ms_now();
    _awake_clock = clock ? std::move(clock) : monotonic_clock();
    _deadline_ms = _awake_clock() + remaining;
}

qint64 TimerEngine::_remaining_ms_now() const
{
    if (_phase == Phase::idle || _paused)
        return _remaining_ms;
    return _deadline_ms - _awake_clock();
}

void TimerEngine::_arm_timer()
{
    // The shown second changes when the time left crosses a whole second.
    const qint64 left = std::max<qint64>(0, _remaining_ms);
    _timer->start(left == 0 ? 0 : int(left % 1000 == 0 ? 1000 : left % 1000));
}

void TimerEngine::_count_down()
{
    _remaining_ms = std::max<qint64>(0, _remaining_ms_now());
    Q_EMIT tick(phase_run());
    if (_remaining_ms > 0) {
        // A receiver of tick may have stopped or paused the phase.
        if (is_running())
            _arm_timer();
        return;
    }
    _finish();
}

void TimerEngine::_finish()
{
    const QDateTime finished_at = _now_local();
    const QDateTime started_at = _started_at.value_or(finished_at);
    const int planned_minutes = _planned_minutes_for(_phase);
    const qint64 actual_seconds = _total_seconds;

    if (_phase == Phase::focus)
        _focus_completed_in_cycle =
            bounded_focus_count(qint64(_focus_completed_in_cycle) + 1, _config.long_break_every_focus());
    else if (_phase == Phase::long_break)
        _focus_completed_in_cycle = 0;
    _pending_phase = _suggest_next(_phase, _focus_completed_in_cycle);

    Q_EMIT phase_finished(
        PhaseFinished(_phase, planned_minutes, actual_seconds, started_at, finished_at, _focus_completed_in_cycle));

    const bool was_paused = _halt();
    _phase = Phase::idle;
    _started_at.reset();
    _total_seconds = 0;
    _extended_seconds = 0;
    _remaining_ms = 0;
    if (was_paused)
        Q_EMIT paused_changed(false);
    Q_EMIT phase_changed(phase_run());
}

int TimerEngine::bounded_focus_count(qint64 count, int long_break_every_focus)
{
    if (count <= 0)
        return 0;
    if (count <= MAX_FOCUS_COMPLETED_IN_CYCLE)
        return int(count);
    // Skipped long breaks let the count grow for good; only its place in the
    // cycle matters, for the suggestion and the title's "n/total".
    const qint64 place = (count - 1) % std::max(1, long_break_every_focus) + 1;
    return int(std::min<qint64>(place, MAX_FOCUS_COMPLETED_IN_CYCLE));
}

Phase TimerEngine::_suggest_next(Phase phase, int focus_completed_in_cycle) const
{
    if (phase == Phase::focus)
        return focus_completed_in_cycle % _config.long_break_every_focus() == 0 ? Phase::long_break
                                                                                : Phase::short_break;
    return Phase::focus;
}

qint64 TimerEngine::_planned_seconds_for(Phase phase) const
{
    return qint64(_planned_minutes_for(phase)) * 60;
}

int TimerEngine::_planned_minutes_for(Phase phase) const
{
    switch (phase) {
    case Phase::focus:
        return _config.focus_minutes();
    case Phase::short_break:
        return _config.short_break_minutes();
    case Phase::long_break:
        return _config.long_break_minutes();
    case Phase::idle:
        break;
    }
    return 0;
}

bool TimerEngine::_halt()
{
    _timer->stop();
    const bool was_paused = _paused;
    _paused = false;
    return was_paused;
}

} // namespace zelmo
