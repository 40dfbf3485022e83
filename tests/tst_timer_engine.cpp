// SPDX-License-Identifier: MIT
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "zelmo_app/core/history_records.h"
#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/core/timer_engine_p.h"

#include "engine_steps.h"
#include "validation_message.h"
#include "warning_log.h"

#include <stdexcept>

using namespace zelmo;

namespace {

// Records every engine signal, in order, as one short word each.
class Recorder : public QObject
{
public:
    // The recorder is the context object of each connection, so the connections end with it.
    // Signals emitted before it is built are not seen, which is why tests often bring the engine
    // into its starting state first and create the recorder only then.
    explicit Recorder(TimerEngine &engine)
    {
        // tick and phase_changed both store their run in runs, and phase_finished does not. The
        // indexes of runs and events therefore drift apart: after "tick", "phase_finished",
        // "phase_changed" the run of phase_changed is runs.at(1), while its word is events.at(2).
        connect(&engine, &TimerEngine::tick, this, [this](const PhaseRun &run) {
            events << QStringLiteral("tick");
            runs << run;
        });
        connect(&engine, &TimerEngine::phase_changed, this, [this](const PhaseRun &run) {
            events << QStringLiteral("phase_changed");
            runs << run;
        });
        connect(&engine, &TimerEngine::phase_finished, this, [this](const PhaseFinished &f) {
            events << QStringLiteral("phase_finished");
            finished << f;
        });
        connect(&engine, &TimerEngine::paused_changed, this, [this](bool paused) {
            events << (paused ? QStringLiteral("paused(true)") : QStringLiteral("paused(false)"));
        });
        connect(&engine, &TimerEngine::stopped, this, [this] { events << QStringLiteral("stopped"); });
        connect(&engine, &TimerEngine::paused_by_sleep, this, [this] { events << QStringLiteral("paused_by_sleep"); });
        connect(&engine, &TimerEngine::paused_by_lock, this, [this] { events << QStringLiteral("paused_by_lock"); });
    }

    // Hands over the words so far and empties events and runs together, so that index 0 of both
    // means the first signal after this call. The list finished is kept, so a test that takes in
    // between still finds its earlier phase ends there.
    QStringList take()
    {
        QStringList out = events;
        events.clear();
        runs.clear();
        return out;
    }

    QStringList events;
    QList<PhaseRun> runs;
    QList<PhaseFinished> finished;
};

// Runs the current phase to its end through its timer steps.
void run_to_end(TimerEngine &engine)
{
    // The remaining seconds are read once, before the first step, and become the number of steps:
    // a fresh one-minute phase gets 60, the last of which ends it. A phase whose countdown already
    // stands at 0 would get none, so it needs a step of its own to end.
    step(engine, int(engine.phase_run().remaining_seconds()));
}

// Finds the engine's timer through the object tree, so it depends on the timer being a child of
// the engine. findChild returns null when there is none, and callers dereference the result
// without a check. A second QTimer child would make the match ambiguous.
QTimer *timer_of(TimerEngine &engine)
{
    return engine.findChild<QTimer *>();
}

using Action = void (*)(TimerEngine &);

} // namespace

// Lets the function pointer type travel in a QVariant, which QTest::addColumn and QFETCH need for
// the "given" and "when" columns. The macro has to stand in the global namespace, so it comes
// after the unnamed one is closed.
Q_DECLARE_METATYPE(Action)

class TestTimerEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls these private slots as test functions. A slot whose name ends in _data is not a
    // test itself: it fills the table for the slot with the same name without the suffix, which
    // then runs once per row. Renaming one of a pair breaks that link.
    void one_minute_focus_runs_to_its_end();
    void transitions_data();
    void transitions();
    void timer_runs_exactly_while_a_phase_runs_unpaused();

    void cycle_of_four_focus_phases();
    void skipped_long_break_keeps_counting();
    void long_break_after_every_focus_when_every_is_one();
    void next_suggested_phase_per_state();

    void stop_keeps_breaks_pending();
    void update_config_keeps_elapsed_time();
    void update_config_rejects_invalid_values();
    void each_run_is_a_snapshot_at_its_emission();
    void force_finish_paused_focus();
    void restart_cycle_drops_running_long_break();
    void invalid_config_is_rejected_at_construction();

    void time_asleep_is_rest_data();
    void time_asleep_is_rest();
    void sleep_clock_faults_data();
    void sleep_clock_faults();
    void time_away_data();
    void time_away();
    void restore_data();
    void restore();
    void run_state_round_trip();

    void extend_data();
    void extend();
    void extended_focus_is_recorded_with_its_added_minutes();
    void a_stall_lengthens_no_phase_data();
    void a_stall_lengthens_no_phase();
    void the_timer_looks_at_the_deadline();
    void pause_keeps_the_time_left_exactly();
    void user_changes_are_told_apart();
};

void TestTimerEngine::one_minute_focus_runs_to_its_end()
{
    TimerEngine engine(TimerConfig(1, 5, 15, 4));
    Recorder rec(engine);
    // This is the value of an idle engine: no length, no time left and no start time. The same
    // value must come back after a phase ends, with nothing left over from it.
    QCOMPARE(engine.phase_run(), PhaseRun(Phase::idle, 0, 0, std::nullopt));

    const QDateTime before = _now_local();
    engine.start_focus();
    QCOMPARE(rec.events, (QStringList{"phase_changed", "tick"}));
    QCOMPARE(rec.runs.at(0).remaining_seconds(), 60);
    QCOMPARE(rec.runs.at(1), rec.runs.at(0));
    QVERIFY(rec.runs.at(0).started_at().has_value());
    // The second of slack lets a start stamp pass that lies slightly before the moment taken
    // above, for example one without its fraction of a second.
    QVERIFY(*rec.runs.at(0).started_at() >= before.addSecs(-1));
    rec.take();

    // Takes the countdown from 60 down to 1 in 59 steps, one tick per step. The sixtieth step is
    // left for later because it ends the phase and emits more than a tick.
    for (int left = 59; left >= 1; --left) {
        step(engine);
        QCOMPARE(rec.events, QStringList{"tick"});
        QCOMPARE(rec.runs.at(0).remaining_seconds(), left);
        rec.take();
    }

    // During the end-of-phase emission the ended phase is still current.
    std::optional<Phase> phase_seen, pending_seen;
    // A remaining time of -1 and two empty optionals can't be mistaken for the expected answers,
    // so the comparisons below also fail if the handler is never called.
    qint64 remaining_seen = -1;
    connect(&engine, &TimerEngine::phase_finished, this, [&](const PhaseFinished &) {
        phase_seen = engine.phase();
        pending_seen = engine.pending_phase();
        remaining_seen = engine.phase_run().remaining_seconds();
    });

    step(engine);
    // The order matters to receivers: the tick shows the ended phase at 0 seconds, phase_finished
    // reports it while it is still current, and only phase_changed carries the idle run.
    QCOMPARE(rec.events, (QStringList{"tick", "phase_finished", "phase_changed"}));
    QCOMPARE(rec.runs.at(0).remaining_seconds(), 0);
    QCOMPARE(rec.runs.at(1), PhaseRun(Phase::idle, 0, 0, std::nullopt));
    const PhaseFinished &f = rec.finished.at(0);
    QCOMPARE(f.phase(), Phase::focus);
    QCOMPARE(f.planned_minutes(), 1);
    QCOMPARE(f.actual_seconds(), 60);
    QCOMPARE(f.focus_index(), 1);
    QVERIFY(f.finished_at() >= f.started_at());
    // Both stamps of one finished phase must carry the same UTC offset, so that start and end can
    // be read as local times of the same kind.
    QCOMPARE(f.started_at().offsetFromUtc(), f.finished_at().offsetFromUtc());
    QCOMPARE(phase_seen, std::optional<Phase>(Phase::focus));
    QCOMPARE(pending_seen, std::optional<Phase>(Phase::short_break));
    QCOMPARE(remaining_seen, 0);
    QCOMPARE(engine.pending_phase(), std::optional<Phase>(Phase::short_break));
    QVERIFY(!timer_of(engine)->isActive());

    // A stray step while idle only stops the timer.
    rec.take();
    step(engine);
    QVERIFY(rec.events.isEmpty());
}

// State-table rows: set up a state, apply an event, compare the signals and the state after.
namespace setup {
void idle(TimerEngine &) {}
void idle_pending_short(TimerEngine &e)
{
    // Only a finished focus leaves a break pending, so one is started and forced to its end. With
    // the default of four focus phases per cycle the first one leads to the short break, and the
    // completed count is already 1 in this state.
    e.start_focus();
    e.force_finish_phase();
}
void running_focus(TimerEngine &e)
{
    e.start_focus();
}
void running_short(TimerEngine &e)
{
    e.start_short_break();
}
void paused_focus(TimerEngine &e)
{
    e.start_focus();
    e.pause();
}
void paused_long(TimerEngine &e)
{
    // A long break can be started directly, without four focus phases before it, so the completed
    // count is still 0 here.
    e.start_long_break();
    e.pause();
}
} // namespace setup

namespace event {
// Action is a plain function pointer taking the engine, and a member function pointer doesn't
// convert to it, hence one small wrapper per call. The address of a wrapper also identifies the
// event: transitions() compares "when" with the one for restart.
void start_focus(TimerEngine &e)
{
    e.start_focus();
}
void start_short(TimerEngine &e)
{
    e.start_short_break();
}
void start_pending(TimerEngine &e)
{
    e.start_pending();
}
void pause(TimerEngine &e)
{
    e.pause();
}
void resume(TimerEngine &e)
{
    e.resume();
}
void toggle(TimerEngine &e)
{
    e.toggle_pause();
}
void stop(TimerEngine &e)
{
    e.stop();
}
void restart(TimerEngine &e)
{
    e.restart_cycle();
}
void force(TimerEngine &e)
{
    e.force_finish_phase();
}
void update(TimerEngine &e)
{
    // Only the focus length is set, and the other overrides stay empty and keep their values.
    // Since 30 differs from the default 25, a running or paused focus really gets a new length and
    // has something to tell in its tick.
    TimerConfigOverrides o;
    o.focus_minutes = 30;
    e.update_config(o);
}
void step_once(TimerEngine &e)
{
    step(e);
}
} // namespace event

void TestTimerEngine::transitions_data()
{
    QTest::addColumn<Action>("given");
    QTest::addColumn<Action>("when");
    // The trailing underscore keeps the name clear of Qt's signals keyword, which is a macro.
    // QFETCH declares a variable with the column's name, so the name must be usable as an
    // identifier.
    QTest::addColumn<QStringList>("signals_");
    QTest::addColumn<int>("phase_after");   // Phase as int
    QTest::addColumn<int>("pending_after"); // Phase as int, -1 for none
    QTest::addColumn<bool>("paused_after");

    const int none = -1;
    const int idle = int(Phase::idle), focus = int(Phase::focus), shrt = int(Phase::short_break),
              lng = int(Phase::long_break);
    // Each start from idle or from a running phase gives this pair: phase_changed announces the
    // new phase, then a tick carries its full time.
    const QStringList start = {"phase_changed", "tick"};

    QTest::newRow("idle: start focus") << &setup::idle << &event::start_focus << start << focus << none << false;
    QTest::newRow("pending: start short")
        << &setup::idle_pending_short << &event::start_short << start << shrt << none << false;
    QTest::newRow("pending: start pending")
        << &setup::idle_pending_short << &event::start_pending << start << shrt << none << false;
    // With nothing pending, starting the pending phase is a no-op: no signal, and the engine stays
    // idle. The same call does nothing during a phase, as the rows for running and paused show.
    QTest::newRow("idle: start pending") << &setup::idle << &event::start_pending << QStringList() << idle << none
                                         << false;
    QTest::newRow("idle: stop") << &setup::idle << &event::stop << QStringList() << idle << none << false;
    QTest::newRow("idle: pause") << &setup::idle << &event::pause << QStringList() << idle << none << false;
    QTest::newRow("idle: resume") << &setup::idle << &event::resume << QStringList() << idle << none << false;
    QTest::newRow("idle: toggle") << &setup::idle << &event::toggle << QStringList() << idle << none << false;
    QTest::newRow("idle: force") << &setup::idle << &event::force << QStringList() << idle << none << false;
    QTest::newRow("pending: pause") << &setup::idle_pending_short << &event::pause << QStringList() << idle << shrt
                                    << false;
    QTest::newRow("pending: toggle") << &setup::idle_pending_short << &event::toggle << QStringList() << idle << shrt
                                     << false;
    QTest::newRow("pending: force") << &setup::idle_pending_short << &event::force << QStringList() << idle << shrt
                                    << false;
    // Stopping while idle drops the pending break. No phase was under way, so "stopped" is not
    // emitted; phase_changed alone tells receivers that what they offer next has changed.
    QTest::newRow("pending: stop") << &setup::idle_pending_short << &event::stop << QStringList{"phase_changed"} << idle
                                   << none << false;
    QTest::newRow("idle: restart") << &setup::idle << &event::restart << start << focus << none << false;
    QTest::newRow("pending: restart") << &setup::idle_pending_short << &event::restart << start << focus << none
                                      << false;
    QTest::newRow("idle: update") << &setup::idle << &event::update << QStringList() << idle << none << false;
    QTest::newRow("pending: update") << &setup::idle_pending_short << &event::update << QStringList() << idle << shrt
                                     << false;
    QTest::newRow("running: step") << &setup::running_focus << &event::step_once << QStringList{"tick"} << focus << none
                                   << false;
    // Forcing takes the same path as a natural end: a last tick, the report, then the change to
    // idle, with the short break pending after a first focus.
    QTest::newRow("running: force") << &setup::running_focus << &event::force
                                    << QStringList{"tick", "phase_finished", "phase_changed"} << idle << shrt << false;
    QTest::newRow("running: pause") << &setup::running_focus << &event::pause << QStringList{"paused(true)", "tick"}
                                    << focus << none << true;
    QTest::newRow("running: toggle") << &setup::running_focus << &event::toggle << QStringList{"paused(true)", "tick"}
                                     << focus << none << true;
    QTest::newRow("running focus: stop") << &setup::running_focus << &event::stop
                                         << QStringList{"stopped", "phase_changed"} << idle << none << false;
    // A stopped break becomes pending again, so the rest that was due is not lost, whereas a
    // stopped focus in the row before leaves nothing pending.
    QTest::newRow("running short: stop") << &setup::running_short << &event::stop
                                         << QStringList{"stopped", "phase_changed"} << idle << shrt << false;
    // Starting over a running phase replaces it without "stopped" or "phase_finished", even when
    // it is the same phase. The abandoned focus is not counted as completed.
    QTest::newRow("running: start same") << &setup::running_focus << &event::start_focus << start << focus << none
                                         << false;
    QTest::newRow("running: start other")
        << &setup::running_focus << &event::start_short << start << shrt << none << false;
    QTest::newRow("running: restart") << &setup::running_short << &event::restart << start << focus << none << false;
    QTest::newRow("running: update") << &setup::running_focus << &event::update << QStringList{"tick"} << focus << none
                                     << false;
    QTest::newRow("running: resume") << &setup::running_focus << &event::resume << QStringList() << focus << none
                                     << false;
    QTest::newRow("running: start pending")
        << &setup::running_focus << &event::start_pending << QStringList() << focus << none << false;
    QTest::newRow("paused: resume") << &setup::paused_focus << &event::resume << QStringList{"paused(false)", "tick"}
                                    << focus << none << false;
    QTest::newRow("paused: toggle") << &setup::paused_focus << &event::toggle << QStringList{"paused(false)", "tick"}
                                    << focus << none << false;
    // On a stop the pause is lifted between "stopped" and phase_changed. A receiver that clears
    // its pause display on paused(false) has therefore done so before it hears of the idle state.
    QTest::newRow("paused focus: stop") << &setup::paused_focus << &event::stop
                                        << QStringList{"stopped", "paused(false)", "phase_changed"} << idle << none
                                        << false;
    QTest::newRow("paused long: stop") << &setup::paused_long << &event::stop
                                       << QStringList{"stopped", "paused(false)", "phase_changed"} << idle << lng
                                       << false;
    // A new phase over a paused one first lifts the pause, so phase_changed and the tick already
    // belong to an unpaused phase.
    QTest::newRow("paused: start short") << &setup::paused_focus << &event::start_short
                                         << QStringList{"paused(false)", "phase_changed", "tick"} << shrt << none
                                         << false;
    QTest::newRow("paused: restart") << &setup::paused_long << &event::restart
                                     << QStringList{"paused(false)", "phase_changed", "tick"} << focus << none << false;
    // Unlike a new start, a forced end reports the finished phase before it lifts the pause;
    // paused(false) then comes ahead of the change to idle.
    QTest::newRow("paused: force") << &setup::paused_focus << &event::force
                                   << QStringList{"tick", "phase_finished", "paused(false)", "phase_changed"} << idle
                                   << shrt << false;
    // A change of durations during a pause sends one tick with the new run and must not resume the
    // phase.
    QTest::newRow("paused: update") << &setup::paused_focus << &event::update << QStringList{"tick"} << focus << none
                                    << true;
    QTest::newRow("paused: pause") << &setup::paused_focus << &event::pause << QStringList() << focus << none << true;
    QTest::newRow("paused: start pending")
        << &setup::paused_focus << &event::start_pending << QStringList() << focus << none << true;
}

void TestTimerEngine::transitions()
{
    QFETCH(Action, given);
    QFETCH(Action, when);
    QFETCH(QStringList, signals_);
    QFETCH(int, phase_after);
    QFETCH(int, pending_after);
    QFETCH(bool, paused_after);

    TimerEngine engine;
    given(engine);
    // Taken after the setup and before the event, because the setup may itself complete a focus:
    // in the pending states the count is already 1. Only the change made by the event is then
    // compared.
    const int count_before = engine.focus_completed_in_cycle();
    Recorder rec(engine);
    when(engine);

    QCOMPARE(rec.events, signals_);
    QCOMPARE(int(engine.phase()), phase_after);
    QCOMPARE(engine.pending_phase() ? int(*engine.pending_phase()) : -1, pending_after);
    QCOMPARE(engine.is_paused(), paused_after);
    // Running means neither idle nor paused, and the timer must agree with it in each row. A timer
    // left on in an idle or paused state would show up here.
    QCOMPARE(engine.is_running(), phase_after != int(Phase::idle) && !paused_after);
    QCOMPARE(timer_of(engine)->isActive(), engine.is_running());
    // The rows that finish a phase all finish a focus, so the count rises by exactly one. Restart
    // is left out of the unchanged check because it sets the count back: from the pending state it
    // goes from 1 to 0. A row that finishes a break would need a check of its own.
    if (!rec.finished.isEmpty())
        QCOMPARE(engine.focus_completed_in_cycle(), count_before + 1);
    else if (when != &event::restart)
        QCOMPARE(engine.focus_completed_in_cycle(), count_before);
    if (engine.phase() == Phase::idle)
        QCOMPARE(engine.phase_run(), PhaseRun(Phase::idle, 0, 0, std::nullopt));
}

void TestTimerEngine::timer_runs_exactly_while_a_phase_runs_unpaused()
{
    TimerEngine engine;
    QTimer *timer = timer_of(engine);
    // A coarse timer may be off by about five percent of its interval, some 50 ms in a second,
    // which would make the seconds shown jump unevenly.
    QCOMPARE(timer->timerType(), Qt::PreciseTimer);
    QVERIFY(!timer->isActive());
    engine.start_focus();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 1000);
    engine.pause();
    QVERIFY(!timer->isActive());
    engine.resume();
    QVERIFY(timer->isActive());
    engine.stop();
    QVERIFY(!timer->isActive());
}

void TestTimerEngine::cycle_of_four_focus_phases()
{
    TimerEngine engine(TimerConfig(1, 1, 1, 4));
    Recorder rec(engine);
    QList<int> indexes;
    QList<Phase> pendings;
    engine.start_focus();
    // Eight turns follow the suggestions through one whole cycle of four focus phases and four
    // breaks. The last turn also starts a phase, the first focus of the next cycle, which is left
    // running when the test ends.
    for (int i = 0; i < 8; ++i) {
        run_to_end(engine);
        indexes << rec.finished.last().focus_index();
        pendings << *engine.pending_phase();
        engine.start_pending();
    }
    // A short break reports the index of the focus before it. The long break reports 0, because
    // its end closes the cycle and the count is already reset when the report is made.
    QCOMPARE(indexes, (QList<int>{1, 1, 2, 2, 3, 3, 4, 0}));
    const Phase f = Phase::focus, s = Phase::short_break, l = Phase::long_break;
    QCOMPARE(pendings, (QList<Phase>{s, f, s, f, s, f, l, f}));
    QList<Phase> phases;
    for (const PhaseFinished &pf : rec.finished)
        phases << pf.phase();
    QCOMPARE(phases, (QList<Phase>{f, s, f, s, f, s, f, l}));
}

void TestTimerEngine::skipped_long_break_keeps_counting()
{
    TimerEngine engine(TimerConfig(1, 1, 1, 4));
    QList<Phase> suggestions;
    for (int i = 0; i < 8; ++i) {
        engine.start_focus(); // never the suggested break
        run_to_end(engine);
        suggestions << *engine.pending_phase();
    }
    const Phase s = Phase::short_break, l = Phase::long_break;
    // The long break is suggested whenever the completed count is a multiple of four, here at 4
    // and at 8. Being offered it resets nothing: skipping it lets the count run on to 8 rather
    // than start again.
    QCOMPARE(suggestions, (QList<Phase>{s, s, s, l, s, s, s, l}));
    QCOMPARE(engine.focus_completed_in_cycle(), 8);
}

void TestTimerEngine::long_break_after_every_focus_when_every_is_one()
{
    TimerEngine engine(TimerConfig(1, 1, 1, 1));
    for (int i = 0; i < 3; ++i) {
        engine.start_focus();
        run_to_end(engine);
        // With a long break due after every focus, the counts 1, 2 and 3 all qualify, so no short
        // break is ever suggested. Each later focus starts over the pending long break, which
        // doesn't disturb this.
        QCOMPARE(engine.pending_phase(), std::optional<Phase>(Phase::long_break));
    }
}

void TestTimerEngine::next_suggested_phase_per_state()
{
    TimerEngine engine(TimerConfig(1, 1, 1, 4));
    QCOMPARE(engine.next_suggested_phase(), Phase::focus);
    engine.start_focus();
    // During a focus the answer assumes that this focus will complete: the count is 0, would
    // become 1, and that leads to a short break. Pausing changes nothing in it.
    QCOMPARE(engine.next_suggested_phase(), Phase::short_break);
    engine.pause();
    QCOMPARE(engine.next_suggested_phase(), Phase::short_break);

    // At the end-of-phase emission it answers the pending phase.
    std::optional<Phase> during;
    // The connection handle is kept so that just this handler can be removed again; further phases
    // are finished below and would otherwise overwrite the answer.
    auto c = connect(&engine, &TimerEngine::phase_finished, this,
                     [&](const PhaseFinished &) { during = engine.next_suggested_phase(); });
    engine.force_finish_phase();
    disconnect(c);
    QCOMPARE(during, std::optional<Phase>(Phase::short_break));
    QCOMPARE(engine.next_suggested_phase(), Phase::focus); // idle, whatever is pending

    engine.start_short_break();
    QCOMPARE(engine.next_suggested_phase(), Phase::focus);
    // One focus is complete already. The first two turns finish two more, bringing the count to 3,
    // and the last turn only starts its focus, so the fourth is under way when the suggestion is
    // asked for.
    for (int i = 0; i < 3; ++i) {
        engine.start_focus();
        if (i < 2)
            engine.force_finish_phase();
    }
    // The fourth focus of the cycle is running.
    QCOMPARE(engine.focus_completed_in_cycle(), 3);
    QCOMPARE(engine.next_suggested_phase(), Phase::long_break);
    // Starting the break drops the running fourth focus uncounted. During a break of either kind
    // the suggestion is a focus.
    engine.start_long_break();
    QCOMPARE(engine.next_suggested_phase(), Phase::focus);
}

void TestTimerEngine::stop_keeps_breaks_pending()
{
    TimerEngine engine(TimerConfig(25, 5, 15, 4));
    engine.start_short_break();
    step(engine, 100);
    engine.stop();
    QCOMPARE(engine.pending_phase(), std::optional<Phase>(Phase::short_break));
    engine.start_pending();
    // The break starts again at its full 300 seconds, not at the 200 that were left when it was
    // stopped after 100. Once it runs, it is no longer pending.
    QCOMPARE(engine.phase_run().remaining_seconds(), 300);
    QCOMPARE(engine.pending_phase(), std::nullopt);

    engine.start_focus();
    engine.stop();
    QCOMPARE(engine.pending_phase(), std::nullopt);

    engine.start_long_break();
    engine.stop();
    // Recording starts after the first stop, which made the long break pending. The second stop
    // drops it with a lone phase_changed, and the third finds nothing to drop and stays silent.
    Recorder rec(engine);
    engine.stop();
    QCOMPARE(rec.take(), QStringList{"phase_changed"});
    engine.stop();
    QVERIFY(rec.take().isEmpty());
}

void TestTimerEngine::update_config_keeps_elapsed_time()
{
    TimerEngine engine;
    engine.start_focus();
    step(engine, 600);
    const std::optional<QDateTime> started = engine.phase_run().started_at();

    TimerConfigOverrides to20;
    to20.focus_minutes = 20;
    engine.update_config(to20);
    QCOMPARE(engine.phase_run().total_seconds(), 1200);
    // The 600 seconds already spent are kept and the length is replaced: 1200 - 600 leaves 600.
    // The start time stays the same, since it is still the same phase.
    QCOMPARE(engine.phase_run().remaining_seconds(), 600);
    QCOMPARE(engine.phase_run().started_at(), started);

    TimerConfigOverrides to5;
    to5.focus_minutes = 5;
    engine.update_config(to5);
    QCOMPARE(engine.phase_run().total_seconds(), 300);
    // With 600 seconds spent and a length of 300 the rest would be -300, so it is held at 0. The
    // change of durations doesn't end the phase itself: it stays running, and the next step
    // finishes it.
    QCOMPARE(engine.phase_run().remaining_seconds(), 0);
    QVERIFY(engine.is_running());

    Recorder rec(engine);
    step(engine);
    QCOMPARE(rec.events, (QStringList{"tick", "phase_finished", "phase_changed"}));
    QCOMPARE(rec.finished.at(0).planned_minutes(), 5);
    // The report gives the length in force at the end, 5 minutes or 300 seconds, not the 600
    // seconds that had really passed before the change.
    QCOMPARE(rec.finished.at(0).actual_seconds(), 300);
    QCOMPARE(engine.config(), TimerConfig(5, 5, 15, 4));
}

void TestTimerEngine::update_config_rejects_invalid_values()
{
    TimerEngine engine;
    engine.start_focus();
    step(engine, 10);
    Recorder rec(engine);
    TimerConfigOverrides bad;
    // One valid and one invalid value in the same request: the update is all or nothing, so the
    // valid short break must not be taken over either. The unchanged configuration, the 1490
    // seconds left (1500 - 10) and the silence below check that.
    bad.short_break_minutes = 3;
    bad.focus_minutes = 0;
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, engine.update_config(bad));
    // The message is obtained by merging the same overrides into the unchanged configuration. It
    // has to name the field and the value that was refused.
    QCOMPARE(testing::validation_message(engine.config().with(bad)),
             QStringLiteral("focus_minutes 必须是正整数，当前为 0"));
    QCOMPARE(engine.config(), TimerConfig());
    QCOMPARE(engine.phase_run().remaining_seconds(), 1490);
    QVERIFY(rec.events.isEmpty());
}

// A receiver that changes the durations on phase_changed makes the following
// tick of the same start carry the changed run, not the one taken before.
void TestTimerEngine::each_run_is_a_snapshot_at_its_emission()
{
    TimerEngine engine;
    QObject shortener;
    // This handler is connected before the recorder, and Qt calls slots in the order of
    // connection. The tick of the nested update therefore reaches the recorder before the
    // phase_changed still being delivered, which explains "tick", "phase_changed", "tick" below.
    connect(&engine, &TimerEngine::phase_changed, &shortener, [&engine](const PhaseRun &run) {
        // Only a focus at the default length is shortened, so the handler acts once. The empty
        // braces leave the other three values as they are.
        if (run.phase() == Phase::focus && run.total_seconds() == 1500)
            engine.update_config({10, {}, {}, {}});
    });
    Recorder rec(engine);
    engine.start_focus();
    QCOMPARE(rec.events, (QStringList{"tick", "phase_changed", "tick"}));
    // The phase_changed under delivery still carries its original run of 1500 seconds, while the
    // tick after it must be built anew and show 600.
    QCOMPARE(rec.runs.at(1).total_seconds(), 1500);
    QCOMPARE(rec.runs.last(), engine.phase_run());
    QCOMPARE(rec.runs.last().total_seconds(), 600);
}

void TestTimerEngine::force_finish_paused_focus()
{
    TimerEngine engine;
    engine.start_focus();
    step(engine, 30);
    engine.pause();
    Recorder rec(engine);
    engine.force_finish_phase();
    QCOMPARE(rec.events, (QStringList{"tick", "phase_finished", "paused(false)", "phase_changed"}));
    QCOMPARE(rec.runs.at(0).remaining_seconds(), 0);
    // A forced focus counts at its full planned length: 1500 seconds are reported although only 30
    // were spent. It also counts towards the cycle like any completed focus.
    QCOMPARE(rec.finished.at(0).actual_seconds(), 1500);
    QCOMPARE(rec.finished.at(0).planned_minutes(), 25);
    QCOMPARE(engine.focus_completed_in_cycle(), 1);
}

void TestTimerEngine::restart_cycle_drops_running_long_break()
{
    TimerEngine engine(TimerConfig(1, 1, 1, 4));
    for (int i = 0; i < 2; ++i) {
        engine.start_focus();
        run_to_end(engine);
    }
    // The long break is started by hand at a count of 2. Restarting the cycle from it must drop
    // the break without a report, set the count to 0 and begin a focus.
    engine.start_long_break();
    Recorder rec(engine);
    engine.restart_cycle();
    QCOMPARE(rec.events, (QStringList{"phase_changed", "tick"}));
    QVERIFY(rec.finished.isEmpty());
    QCOMPARE(engine.focus_completed_in_cycle(), 0);
    QCOMPARE(engine.phase(), Phase::focus);
}

void TestTimerEngine::invalid_config_is_rejected_at_construction()
{
    // The macro covers the building of the configuration as well as of the engine, so the
    // exception may come from either; what counts is that no engine can exist with a zero cycle
    // length.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, TimerEngine(TimerConfig(25, 5, 15, 0)));
}

namespace {
// The computer's sleep, as the engine's sleep source sees it.
struct FakeSleepClock
{
    // A running total, as a system sleep counter would give: a sleep is the difference between two
    // readings, never a single value.
    qint64 asleep_ms = 0;
    bool readable = true;
};

QStringList ticks(int n)
{
    return QStringList(n, QStringLiteral("tick"));
}
} // namespace

namespace setup {
void focus_100_s_in(TimerEngine &e)
{
    e.start_focus();
    step(e, 100);
}
// The short break is 300 seconds long, so 60 steps leave 240. Rows that sleep or wait 240 seconds
// therefore hit its end exactly.
void short_break_4_min_left(TimerEngine &e)
{
    e.start_short_break();
    step(e, 60);
}
// Leaves 40 seconds of the 1500, so that a lock too short to pause the focus, at 59 seconds, can
// still run past its end.
void focus_1460_s_in(TimerEngine &e)
{
    e.start_focus();
    step(e, 1460);
}
} // namespace setup

void TestTimerEngine::time_asleep_is_rest_data()
{
    QTest::addColumn<Action>("given");
    // "sleep N": N seconds asleep, then the first timer step after the wake (while the timer
    // runs); "step N": N steps; "resume", "start focus"; "unreadable": the sleep clock fails.
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("signals_");
    QTest::addColumn<int>("phase_after"); // Phase as int
    QTest::addColumn<qint64>("remaining_after");
    QTest::addColumn<bool>("paused_after");

    const int idle = int(Phase::idle), focus = int(Phase::focus), shrt = int(Phase::short_break);
    const QStringList pause_by_sleep = {"paused(true)", "tick", "paused_by_sleep"};
    const QStringList end = {"tick", "phase_finished", "phase_changed"};

    QTest::newRow("focus, 10 min asleep: paused where it stood")
        << &setup::focus_100_s_in << QStringList{"sleep 600"} << pause_by_sleep << focus << qint64(1400) << true;
    // One minute is the shortest sleep that counts, and it is included: 60 seconds pause a focus,
    // while 59 in the next row give an ordinary tick. The time asleep isn't taken off in either
    // case, so 1400 seconds remain.
    QTest::newRow("focus, 60 s asleep: paused")
        << &setup::focus_100_s_in << QStringList{"sleep 60"} << pause_by_sleep << focus << qint64(1400) << true;
    QTest::newRow("focus, 59 s asleep: nothing")
        << &setup::focus_100_s_in << QStringList{"sleep 59"} << ticks(1) << focus << qint64(1400) << false;
    QTest::newRow("focus, paused by sleep, resumes as any pause")
        << &setup::focus_100_s_in << QStringList{"sleep 600", "resume", "step 1"}
        << pause_by_sleep + QStringList{"paused(false)", "tick", "tick"} << focus << qint64(1399) << false;
    QTest::newRow("focus, two sleeps")
        << &setup::focus_100_s_in << QStringList{"sleep 600", "resume", "step 10", "sleep 900"}
        << pause_by_sleep + QStringList{"paused(false)", "tick"} + ticks(10) + pause_by_sleep << focus << qint64(1390)
        << true;
    // A break goes on resting through a sleep: 240 - 120 leaves 120 seconds, told by one tick and
    // without a pause. A sleep under a minute, as in the row with 30 seconds, is not counted at
    // all and leaves 240.
    QTest::newRow("short break, 4 min left, 2 min asleep")
        << &setup::short_break_4_min_left << QStringList{"sleep 120"} << ticks(1) << shrt << qint64(120) << false;
    QTest::newRow("short break, 4 min left, 10 min asleep: ends at wake")
        << &setup::short_break_4_min_left << QStringList{"sleep 600"} << end << idle << qint64(0) << false;
    QTest::newRow("short break, 4 min left, 4 min asleep: ends at wake")
        << &setup::short_break_4_min_left << QStringList{"sleep 240"} << end << idle << qint64(0) << false;
    QTest::newRow("short break, 30 s asleep: nothing")
        << &setup::short_break_4_min_left << QStringList{"sleep 30"} << ticks(1) << shrt << qint64(240) << false;
    // Both sleeps and the steps between them add up: 240 - 100 - 10 - 130 is 0. The first sleep
    // and the ten steps give 11 ticks, and the step after the second sleep ends the break.
    QTest::newRow("short break, two sleeps")
        << &setup::short_break_4_min_left << QStringList{"sleep 100", "step 10", "sleep 130"} << ticks(11) + end << idle
        << qint64(0) << false;
    // The timer is off during a pause, so the sleep is not looked at when it happens. It must not
    // be found later either: after resuming, the first step takes just its one second, from 1500
    // to 1499.
    QTest::newRow("paused focus, 1 h asleep: nothing")
        << &setup::paused_focus << QStringList{"sleep 3600", "resume", "step 1"}
        << QStringList{"paused(false)", "tick", "tick"} << focus << qint64(1499) << false;
    QTest::newRow("idle, 1 h asleep: nothing")
        << &setup::idle << QStringList{"sleep 3600", "start focus", "step 1"}
        << QStringList{"phase_changed", "tick", "tick"} << focus << qint64(1499) << false;
    // A clock that falls by 600 seconds and climbs back has only returned to where it stood, so
    // the climb is no sleep. The next row adds 120 seconds beyond that point, and that part does
    // pause the focus.
    QTest::newRow("sleep clock steps back and returns: nothing")
        << &setup::focus_100_s_in << QStringList{"sleep -600", "sleep 600"} << ticks(2) << focus << qint64(1400)
        << false;
    QTest::newRow("sleep clock steps back, then a real sleep past where it stood")
        << &setup::focus_100_s_in << QStringList{"sleep -600", "sleep 600", "sleep 120"} << ticks(2) + pause_by_sleep
        << focus << qint64(1400) << true;
    QTest::newRow("sleep clock unreadable: nothing") << &setup::focus_100_s_in << QStringList{"unreadable", "sleep 600"}
                                                     << ticks(1) << focus << qint64(1400) << false;
}

// The sleep is taken at the first step after the wake; the awake clock did not move in it.
void TestTimerEngine::time_asleep_is_rest()
{
    QFETCH(Action, given);
    QFETCH(QStringList, script);
    QFETCH(QStringList, signals_);
    QFETCH(int, phase_after);
    QFETCH(qint64, remaining_after);
    QFETCH(bool, paused_after);

    TimerEngine engine;
    FakeSleepClock clock;
    // Set before the phase starts, so that the engine measures sleep from the fake clock's
    // readings from the beginning. An unreadable clock answers with an empty optional, not with 0,
    // which would be a valid reading.
    engine.set_sleep_source(
        [&clock]() -> std::optional<qint64> { return clock.readable ? std::optional(clock.asleep_ms) : std::nullopt; });
    given(engine);
    const int count_before = engine.focus_completed_in_cycle();
    Recorder rec(engine);
    QDateTime woke_at;
    for (const QString &line : script) {
        const QStringList op = line.split(QLatin1Char(' '));
        if (op[0] == QLatin1String("sleep")) {
            clock.asleep_ms += op[1].toLongLong() * 1000;
            woke_at = _now_local();
            // While idle or paused the timer is stopped and would not fire after a wake, so no
            // timeout is delivered then. The sleep still shows in the clock and can be misread by
            // a later step, which some rows look for.
            if (timer_of(engine)->isActive())
                TimerEngineInternals::on_timeout(engine);
        } else if (op[0] == QLatin1String("step")) {
            step(engine, op[1].toInt());
        } else if (op[0] == QLatin1String("resume")) {
            engine.resume();
        } else if (line == QLatin1String("start focus")) {
            engine.start_focus();
        } else if (op[0] == QLatin1String("unreadable")) {
            clock.readable = false;
        }
    }

    QCOMPARE(rec.events, signals_);
    QCOMPARE(int(engine.phase()), phase_after);
    QCOMPARE(engine.phase_run().remaining_seconds(), remaining_after);
    QCOMPARE(engine.is_paused(), paused_after);
    QCOMPARE(timer_of(engine)->isActive(), engine.is_running());
    // The rows without a finished phase end here; their count must be untouched, because neither a
    // sleep nor the pause it causes completes anything.
    if (rec.finished.isEmpty()) {
        QCOMPARE(engine.focus_completed_in_cycle(), count_before);
        return;
    }
    // A break used up by the sleep ends as any break ends, at the wake.
    QCOMPARE(rec.finished.size(), 1);
    const PhaseFinished &f = rec.finished.at(0);
    QCOMPARE(f.phase(), Phase::short_break);
    // The break is reported at its 300 planned seconds even when the sleep was far longer than
    // what was left. Its end lies between the wake and now, not at the moment asleep when its time
    // ran out.
    QCOMPARE(f.actual_seconds(), 300);
    QCOMPARE(f.planned_minutes(), 5);
    QVERIFY(f.finished_at() >= woke_at);
    QVERIFY(f.finished_at() <= _now_local());
    QVERIFY(f.started_at() <= woke_at);
    QCOMPARE(f.focus_index(), count_before);
    QCOMPARE(engine.pending_phase(), std::optional<Phase>(Phase::focus));
}

void TestTimerEngine::extend_data()
{
    QTest::addColumn<Action>("given");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("total_after");
    QTest::addColumn<qint64>("remaining_after");

    // The running rows are 10 s into a 25-minute focus.
    QTest::newRow("running, default 5") << &setup::running_focus << int(TimerEngine::EXTEND_DEFAULT_MINUTES) << true
                                        << qint64(1800) << qint64(1790);
    QTest::newRow("running, 1") << &setup::running_focus << 1 << true << qint64(1560) << qint64(1550);
    // Sixty minutes is the most that one call adds: 1500 + 3600 is 5100 seconds, of which 10 are
    // spent. The rows with 0, 61 and -5 lie outside the range of 1 to 60 and must leave the phase
    // unchanged.
    QTest::newRow("running, 60") << &setup::running_focus << 60 << true << qint64(5100) << qint64(5090);
    QTest::newRow("running, 0") << &setup::running_focus << 0 << false << qint64(1500) << qint64(1490);
    QTest::newRow("running, 61") << &setup::running_focus << 61 << false << qint64(1500) << qint64(1490);
    QTest::newRow("running, -5") << &setup::running_focus << -5 << false << qint64(1500) << qint64(1490);
    QTest::newRow("paused long break") << &setup::paused_long << 5 << true << qint64(1200) << qint64(1190);
    QTest::newRow("idle") << &setup::idle << 5 << false << qint64(0) << qint64(0);
    QTest::newRow("idle, pending break") << &setup::idle_pending_short << 5 << false << qint64(0) << qint64(0);
}

void TestTimerEngine::extend()
{
    QFETCH(Action, given);
    QFETCH(int, minutes);
    QFETCH(bool, accepted);
    QFETCH(qint64, total_after);
    QFETCH(qint64, remaining_after);

    TimerEngine engine;
    given(engine);
    // Brings each phase under way to 10 seconds spent. A paused one has to be resumed for its
    // steps and paused again; an idle engine is left alone. The state to compare with is taken
    // after this, so only the effect of extend is judged.
    if (engine.is_running())
        step(engine, 10);
    else if (engine.is_paused()) {
        engine.resume();
        step(engine, 10);
        engine.pause();
    }
    const bool was_paused = engine.is_paused();
    const std::optional<Phase> pending = engine.pending_phase();
    Recorder rec(engine);
    QCOMPARE(engine.extend(minutes), accepted);
    // An accepted call gives exactly one tick, which already carries the new length. A refused one
    // is silent and is told by the return value alone.
    QCOMPARE(rec.events, accepted ? QStringList{"tick"} : QStringList());
    if (accepted)
        QCOMPARE(rec.runs.last(), engine.phase_run());
    QCOMPARE(engine.phase_run().total_seconds(), total_after);
    QCOMPARE(engine.phase_run().remaining_seconds(), remaining_after);
    QCOMPARE(engine.is_paused(), was_paused);
    QCOMPARE(engine.pending_phase(), pending);
    QCOMPARE(timer_of(engine)->isActive(), engine.is_running());
}

// The added minutes survive a change of durations and end up in the history
// row; the next phase starts at its plain length again.
void TestTimerEngine::extended_focus_is_recorded_with_its_added_minutes()
{
    TimerEngine engine;
    Recorder rec(engine);
    engine.start_focus();
    step(engine, 60);
    QVERIFY(engine.extend(5));
    engine.update_config({20, {}, {}, {}});
    // The new length is 20 minutes plus the 5 added ones, 1200 + 300 seconds, and the 60 already
    // spent leave 1440.
    QCOMPARE(engine.phase_run().total_seconds(), 1500);
    QCOMPARE(engine.phase_run().remaining_seconds(), 1440);
    run_to_end(engine);

    QCOMPARE(rec.finished.size(), 1);
    const PhaseFinished &finished = rec.finished.first();
    // The plan stays at the configured 20 minutes while the actual seconds include the added time.
    // The history row takes its minutes from the longer value, 1500 / 60 = 25.
    QCOMPARE(finished.planned_minutes(), 20);
    QCOMPARE(finished.actual_seconds(), 1500);
    QCOMPARE(SessionRecord::from_phase_finished(finished).focus_minutes(), std::optional<int>(25));

    engine.start_focus();
    QCOMPARE(engine.phase_run().total_seconds(), 1200);
    // Added minutes belong to one run only: stopping this focus drops them, and the next one is
    // back at 1200 seconds.
    engine.extend(1);
    engine.stop();
    engine.start_focus();
    QCOMPARE(engine.phase_run().total_seconds(), 1200);

    // Kept over a restart: a change of durations after it still keeps the minutes.
    engine.extend(10);
    engine.pause();
    TimerEngine again(engine.config());
    again.restore(engine.run_state());
    QCOMPARE(again.phase_run().total_seconds(), 1800);
    // The restored focus has 1200 configured and 600 added seconds. Moving to 30 minutes must give
    // 1800 + 600 = 2400; had the restore kept only the total, the added part could not be told
    // apart.
    again.update_config({30, {}, {}, {}});
    QCOMPARE(again.phase_run().total_seconds(), 2400);
}

// Readings of a sleep clock that lies, one timer step after each: a huge one,
// one a year ahead, the extremes of the integer. None may end or pause a phase.
void TestTimerEngine::sleep_clock_faults_data()
{
    QTest::addColumn<QList<qint64>>("readings");
    QTest::addColumn<qint64>("remaining_after");
    QTest::addColumn<int>("warnings");

    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    // The LL suffix makes the whole product 64 bits wide; 366 days in milliseconds is
    // 31,622,400,000, which doesn't fit in a 32-bit int.
    constexpr qint64 year = 366LL * 24 * 3600 * 1000;
    // The distance between these two readings is larger than a qint64 can hold, so it can't be had
    // by plain subtraction. Each of the three steps still takes its second off the break, 300 - 3
    // = 297, and the repeated highest reading gives no second warning.
    QTest::newRow("from the lowest to the highest reading") << QList<qint64>{min, max, max} << qint64(297) << 1;
    // The leap is ignored, yet its reading becomes the new starting point: the third reading is
    // just one second further on, so it gives neither another warning nor a sleep.
    QTest::newRow("a year and a second ahead, then on from there")
        << QList<qint64>{0, year + 1000, year + 2000} << qint64(297) << 1;
    // The limit itself still counts as a real sleep; only a leap beyond it is ignored. The sleep
    // uses up the break, so it ends at the second step and nothing is logged.
    QTest::newRow("a year ahead exactly is a long sleep") << QList<qint64>{0, year} << qint64(0) << 0;
    QTest::newRow("down to the lowest and back") << QList<qint64>{1000, min, 1000} << qint64(297) << 0;
}

void TestTimerEngine::sleep_clock_faults()
{
    QFETCH(QList<qint64>, readings);
    QFETCH(qint64, remaining_after);
    QFETCH(int, warnings);

    TimerEngine engine;
    // The source must give the first reading already when the break starts, because the engine may
    // take its starting point there. With another value the first step would see a leap that the
    // row doesn't mean.
    qint64 reading = readings.first();
    engine.set_sleep_source([&reading]() -> std::optional<qint64> { return reading; });
    engine.start_short_break();
    WarningLog log;
    for (const qint64 r : readings) {
        reading = r;
        // A phase that ended has stopped the timer, so the remaining readings are skipped for it.
        if (timer_of(engine)->isActive())
            step(engine);
    }
    QCOMPARE(engine.phase_run().remaining_seconds(), remaining_after);
    const QStringList lines = log.take();
    QCOMPARE(lines.size(), warnings);
    for (const QString &line : lines)
        QCOMPARE(line,
                 QStringLiteral(
                     "zelmo_app.timer_engine: the sleep clock leapt ahead by more than a year; the leap is ignored"));
}

namespace {
// The clocks a lock is timed on: the awake one that deadlines are on, and the sleep clock.
struct AwayClocks
{
    // Waiting moves this clock and sleeping moves only the other one, so the length of a lock is
    // the sum of both differences.
    qint64 steady_ms = 1'000'000;
    qint64 asleep_ms = 0;
};
} // namespace

void TestTimerEngine::time_away_data()
{
    QTest::addColumn<Action>("given");
    // "lock", "unlock", "resume", "pause"; "wait N": N seconds pass awake (the
    // running phase's timer steps N times); "sleep N": N seconds asleep, then
    // the step at the wake; "step N": N steps.
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("signals_");
    QTest::addColumn<int>("phase_after");
    QTest::addColumn<qint64>("remaining_after");
    QTest::addColumn<QString>("reason_after"); // empty: not paused

    const int idle = int(Phase::idle), focus = int(Phase::focus), shrt = int(Phase::short_break);
    const QStringList lock_pause = {"paused(true)", "tick"};
    const QStringList end = {"tick", "phase_finished", "phase_changed"};

    // The focus pauses the moment the screen locks. Whether the lock was long enough to matter is
    // known only at the unlock, so paused_by_lock comes then, and the time left is still the 1400
    // seconds from the lock.
    QTest::newRow("focus, 2 min locked: waits from the lock, told at the unlock")
        << &setup::focus_100_s_in << QStringList{"lock", "wait 120", "unlock"}
        << lock_pause + QStringList{"paused_by_lock"} << focus << qint64(1400) << "lock";
    QTest::newRow("focus, 60 s locked: waits")
        << &setup::focus_100_s_in << QStringList{"lock", "wait 60", "unlock"}
        << lock_pause + QStringList{"paused_by_lock"} << focus << qint64(1400) << "lock";
    // Below one minute the lock is undone: the 59 seconds are taken off as if the countdown had
    // gone on, and the step afterwards takes one more, so 1400 - 59 - 1 = 1340.
    QTest::newRow("focus, 59 s locked: goes on as if never paused")
        << &setup::focus_100_s_in << QStringList{"lock", "wait 59", "unlock", "step 1"}
        << lock_pause + QStringList{"paused(false)", "tick", "tick", "tick"} << focus << qint64(1340) << "";
    QTest::newRow("focus, locked, resumed at the unlock")
        << &setup::focus_100_s_in << QStringList{"lock", "wait 600", "unlock", "resume", "step 1"}
        << lock_pause + QStringList{"paused_by_lock", "paused(false)", "tick", "tick"} << focus << qint64(1399) << "";
    // Only 40 seconds were left and 59 passed in the lock. Undoing the pause finds the deadline
    // behind it, so the focus ends at the unlock.
    QTest::newRow("focus, a short lock that ends it")
        << &setup::focus_1460_s_in << QStringList{"lock", "wait 59", "unlock"}
        << lock_pause + QStringList{"paused(false)", "tick"} + end << idle << qint64(0) << "";
    QTest::newRow("focus, two locks in one phase")
        << &setup::focus_100_s_in
        << QStringList{"lock", "wait 120", "unlock", "resume", "step 10", "lock", "wait 90", "unlock"}
        << lock_pause + QStringList{"paused_by_lock", "paused(false)", "tick"} + ticks(10) + lock_pause
               + QStringList{"paused_by_lock"}
        << focus << qint64(1390) << "lock";
    // Resuming by hand ends the lock's pause for good. The 5 seconds before it are not counted,
    // the 100 after it are, which leaves 1300, and the unlock neither pauses nor reports anything.
    QTest::newRow("focus, resumed while locked: the unlock leaves it")
        << &setup::focus_100_s_in << QStringList{"lock", "wait 5", "resume", "wait 100", "unlock"}
        << lock_pause + QStringList{"paused(false)", "tick"} + ticks(100) << focus << qint64(1300) << "";
    QTest::newRow("focus, asleep while locked: one pause, told once")
        << &setup::focus_100_s_in << QStringList{"lock", "wait 10", "sleep 600", "wait 10", "unlock"}
        << lock_pause + QStringList{"paused_by_lock"} << focus << qint64(1400) << "lock";
    // The awake clock doesn't move at all here. The lock counts as two minutes only because the
    // sleep is added to its length.
    QTest::newRow("focus, a short lock around a long sleep is long")
        << &setup::focus_100_s_in << QStringList{"lock", "sleep 120", "unlock"}
        << lock_pause + QStringList{"paused_by_lock"} << focus << qint64(1400) << "lock";
    QTest::newRow("short break, 4 min left, 2 min locked: goes on")
        << &setup::short_break_4_min_left << QStringList{"lock", "wait 120", "unlock"} << ticks(120) << shrt
        << qint64(120) << "";
    // A lock doesn't pause a break. It ticks once for each second, and the 240th tick is the first
    // signal of its end, hence 239 plain ticks. In the next row the other 360 seconds pass with
    // the timer off and add nothing.
    QTest::newRow("short break, 4 min left, 4 min locked: ends in the lock")
        << &setup::short_break_4_min_left << QStringList{"lock", "wait 240", "unlock"} << ticks(239) + end << idle
        << qint64(0) << "";
    QTest::newRow("short break, 4 min left, 10 min locked: ends in the lock")
        << &setup::short_break_4_min_left << QStringList{"lock", "wait 600", "unlock"} << ticks(239) + end << idle
        << qint64(0) << "";
    // The 100 seconds asleep are taken once, at the wake, and not again at the unlock: 240 - 10 -
    // 100 - 10 leaves 120. One tick for the wake and twenty for the waiting make 21.
    QTest::newRow("short break, asleep while locked: the sleep counts once")
        << &setup::short_break_4_min_left << QStringList{"lock", "wait 10", "sleep 100", "wait 10", "unlock"}
        << ticks(21) << shrt << qint64(120) << "";
    // A pause that was there before the lock keeps its reason and isn't lifted or reported at the
    // unlock, however long the lock was. The row with the earlier sleep shows the same for a pause
    // by sleep.
    QTest::newRow("paused focus, locked: stays paused by the user")
        << &setup::paused_focus << QStringList{"lock", "wait 600", "unlock"} << QStringList{} << focus << qint64(1500)
        << "user";
    QTest::newRow("paused break, locked: stays paused")
        << &setup::paused_long << QStringList{"lock", "wait 600", "unlock"} << QStringList{} << int(Phase::long_break)
        << qint64(900) << "user";
    QTest::newRow("idle, locked: nothing")
        << &setup::idle << QStringList{"lock", "wait 600", "unlock"} << QStringList{} << idle << qint64(0) << "";
    QTest::newRow("focus paused by a sleep, then locked: stays as it was")
        << &setup::focus_100_s_in << QStringList{"sleep 600", "lock", "wait 120", "unlock"}
        << QStringList{"paused(true)", "tick", "paused_by_sleep"} << focus << qint64(1400) << "sleep";
    // Reports of a lock may come twice. The second lock must not start the measure or the pause
    // anew, and the second unlock finds nothing to undo.
    QTest::newRow("focus, two locks reported as one")
        << &setup::focus_100_s_in << QStringList{"lock", "lock", "wait 120", "unlock", "unlock"}
        << lock_pause + QStringList{"paused_by_lock"} << focus << qint64(1400) << "lock";
}

void TestTimerEngine::time_away()
{
    QFETCH(Action, given);
    QFETCH(QStringList, script);
    QFETCH(QStringList, signals_);
    QFETCH(int, phase_after);
    QFETCH(qint64, remaining_after);
    QFETCH(QString, reason_after);

    TimerEngine engine;
    AwayClocks clocks;
    // Both clocks are in place before the setup starts a phase, because a deadline set on one
    // clock can't be compared with the readings of another.
    engine.set_awake_clock([&clocks] { return clocks.steady_ms; });
    engine.set_sleep_source([&clocks]() -> std::optional<qint64> { return clocks.asleep_ms; });
    given(engine);
    Recorder rec(engine);
    for (const QString &line : script) {
        const QStringList op = line.split(QLatin1Char(' '));
        // value() gives an empty string for a script line without a number, and that converts to
        // 0, so "lock" and "resume" need no special case.
        const qint64 n = op.value(1).toLongLong();
        if (op[0] == QLatin1String("lock") || op[0] == QLatin1String("unlock")) {
            engine.set_screen_locked(op[0] == QLatin1String("lock"));
        } else if (op[0] == QLatin1String("wait")) {
            // The wait goes second by second, with a timeout after each one while the timer is on.
            // A single jump of n seconds would yield one tick where the rows expect one for each
            // second.
            for (qint64 i = 0; i < n; ++i) {
                clocks.steady_ms += 1000;
                if (timer_of(engine)->isActive())
                    TimerEngineInternals::on_timeout(engine);
            }
        } else if (op[0] == QLatin1String("sleep")) {
            clocks.asleep_ms += n * 1000;
            if (timer_of(engine)->isActive())
                TimerEngineInternals::on_timeout(engine);
        } else if (op[0] == QLatin1String("step")) {
            step(engine, int(n));
        } else if (op[0] == QLatin1String("resume")) {
            engine.resume();
        }
    }

    QCOMPARE(rec.events, signals_);
    QCOMPARE(int(engine.phase()), phase_after);
    QCOMPARE(engine.phase_run().remaining_seconds(), remaining_after);
    QCOMPARE(engine.pause_reason() ? pause_reason_value(*engine.pause_reason()) : QString(), reason_after);
    QCOMPARE(timer_of(engine)->isActive(), engine.is_running());
    if (!rec.finished.isEmpty()) {
        QCOMPARE(rec.finished.size(), 1);
        // The report carries the default length of the phase, 25 or 5 minutes, even where the lock
        // ran past its end.
        QCOMPARE(rec.finished.at(0).actual_seconds(),
                 rec.finished.at(0).phase() == Phase::focus ? qint64(1500) : qint64(300));
    }
}

namespace {
RunState saved(Phase phase, qint64 total, qint64 elapsed, std::optional<PauseReason> reason, int count,
               qint64 saved_seconds_ago)
{
    RunState state;
    state.phase = phase;
    // The state is dated back from the present, so the time away is already in it when a row runs.
    // The rows keep well clear of rounding: 100 seconds away become 160 spent, with 140 left.
    state.saved_at = _now_local().addSecs(-saved_seconds_ago);
    // The start lies 7 seconds earlier than the spent time accounts for, as after a short pause.
    // An engine that worked the start out from the spent time, rather than keeping the saved one,
    // would then fail the comparison in restore().
    state.started_at = state.saved_at.addSecs(-elapsed - 7);
    state.total_seconds = total;
    state.elapsed_seconds = elapsed;
    state.pause_reason = reason;
    state.focus_completed_in_cycle = count;
    return state;
}
} // namespace

void TestTimerEngine::restore_data()
{
    QTest::addColumn<RunState>("state");
    QTest::addColumn<QStringList>("signals_");
    QTest::addColumn<int>("phase_after");
    QTest::addColumn<qint64>("remaining_after");
    QTest::addColumn<QString>("reason_after");
    QTest::addColumn<int>("next_after"); // the phase a click would start next

    const int idle = int(Phase::idle), focus = int(Phase::focus), shrt = int(Phase::short_break);
    const int lng = int(Phase::long_break);
    const QStringList waits = {"phase_changed", "paused(true)", "tick"};
    const QStringList runs = {"phase_changed", "tick"};
    const QStringList end = {"tick", "phase_finished", "phase_changed"};

    // A focus gets no credit for the time away: 1500 - 600 leaves 900 even after an hour. It comes
    // back paused so that the user decides when to go on, and the reason "restart" tells this from
    // a pause of the user's own.
    QTest::newRow("running focus comes back paused with the time it had")
        << saved(Phase::focus, 1500, 600, std::nullopt, 1, 3600) << waits << focus << qint64(900) << "restart" << shrt;
    // Three phases are complete and the restored one is the fourth, so the long break must follow;
    // the count has to be carried over for that.
    QTest::newRow("fourth focus still leads to the long break")
        << saved(Phase::focus, 1500, 600, std::nullopt, 3, 30) << waits << focus << qint64(900) << "restart" << lng;
    QTest::newRow("focus paused by the user stays so") << saved(Phase::focus, 1500, 600, PauseReason::user, 0, 3600)
                                                       << waits << focus << qint64(900) << "user" << shrt;
    QTest::newRow("paused break stays paused: no time away counts")
        << saved(Phase::short_break, 300, 60, PauseReason::user, 1, 3600) << waits << shrt << qint64(240) << "user"
        << focus;
    // A running break goes on resting while the program is closed, so 300 - 60 - 100 leaves 140.
    // It comes back running, and a second tick follows those of an ordinary start.
    QTest::newRow("running break counts the time away")
        << saved(Phase::short_break, 300, 60, std::nullopt, 1, 100) << runs + QStringList{"tick"} << shrt << qint64(140)
        << "" << focus;
    QTest::newRow("running break used up while away ends now")
        << saved(Phase::short_break, 300, 60, std::nullopt, 1, 600) << runs + end << idle << qint64(0) << "" << focus;
    // 60 + 900 seconds are more than the 900 of the break, so it ends at once. As with any
    // finished long break, the count goes from 4 back to 0.
    QTest::newRow("running long break used up while away ends the cycle")
        << saved(Phase::long_break, 900, 60, std::nullopt, 4, 900) << runs + end << idle << qint64(0) << "" << focus;
}

void TestTimerEngine::restore()
{
    QFETCH(RunState, state);
    QFETCH(QStringList, signals_);
    QFETCH(int, phase_after);
    QFETCH(qint64, remaining_after);
    QFETCH(QString, reason_after);
    QFETCH(int, next_after);

    TimerEngine engine;
    Recorder rec(engine);
    engine.restore(state);
    QCOMPARE(rec.events, signals_);
    QCOMPARE(int(engine.phase()), phase_after);
    QCOMPARE(engine.phase_run().remaining_seconds(), remaining_after);
    QCOMPARE(engine.pause_reason() ? pause_reason_value(*engine.pause_reason()) : QString(), reason_after);
    QCOMPARE(int(engine.next_phase()), next_after);
    QCOMPARE(timer_of(engine)->isActive(), engine.is_running());
    if (engine.phase() != Phase::idle) {
        QCOMPARE(engine.phase_run().started_at(), std::optional(state.started_at));
        QCOMPARE(engine.focus_completed_in_cycle(), state.focus_completed_in_cycle);
        return;
    }
    // One row, for the break as it was planned, ended at the start.
    QCOMPARE(rec.finished.size(), 1);
    const PhaseFinished &f = rec.finished.at(0);
    QCOMPARE(f.phase(), state.phase);
    QCOMPARE(f.actual_seconds(), state.total_seconds);
    QCOMPARE(f.started_at(), state.started_at);
    // The end is dated at the restore, not at the time when the break would have run out during
    // the absence. The second of slack covers the time between the two readings.
    QVERIFY(qAbs(f.finished_at().secsTo(_now_local())) <= 1);
    QCOMPARE(engine.focus_completed_in_cycle(), state.phase == Phase::long_break ? 0 : state.focus_completed_in_cycle);
}

void TestTimerEngine::run_state_round_trip()
{
    TimerEngine engine;
    QCOMPARE(engine.run_state().phase, Phase::idle);
    engine.start_focus();
    // A completed focus is needed first, so that the saved break has a count of 1 and a lost count
    // would show.
    engine.force_finish_phase();
    engine.start_pending();
    step(engine, 42);
    engine.pause();
    // The same moment is used for saving and restoring. No time away can arise between the two,
    // and the saved states can be compared whole, stamps included.
    const QDateTime now = _now_local();
    const RunState state = engine.run_state(now);
    QCOMPARE(state.phase, Phase::short_break);
    QCOMPARE(state.elapsed_seconds, qint64(42));
    QCOMPARE(state.total_seconds, qint64(300));
    QCOMPARE(state.pause_reason, std::optional(PauseReason::user));
    QCOMPARE(state.focus_completed_in_cycle, 1);
    QCOMPARE(state.saved_at, now);

    TimerEngine again;
    again.restore(state, now);
    QCOMPARE(again.phase_run(), engine.phase_run());
    QCOMPARE(again.run_state(now), state);
    // A second restore over a phase under way changes nothing.
    again.restore(RunState(), now);
    QCOMPARE(again.phase_run(), engine.phase_run());
}

namespace {
// The awake clock, moved by hand.
struct FakeAwakeClock
{
    qint64 now_ms = 1'000'000;
    // The returned function reads this object through its pointer, so the clock has to outlive the
    // engine that uses it and must not be moved. The tests declare it before the engine, so it is
    // destroyed after it.
    AwakeClock source()
    {
        return [this] { return now_ms; };
    }
};
} // namespace

void TestTimerEngine::a_stall_lengthens_no_phase_data()
{
    QTest::addColumn<int>("focus_minutes");
    QTest::addColumn<int>("steps_before");
    QTest::addColumn<qint64>("stall_ms");
    QTest::addColumn<QStringList>("signals_");
    QTest::addColumn<qint64>("remaining_after");

    const QStringList end = {"tick", "phase_finished", "phase_changed"};
    // After 10 steps and 2.5 seconds, 1487.5 seconds are left. The countdown shows a started
    // second as whole, so it reads 1488, which is 1500 - 10 - 2.
    QTest::newRow("2.5 s stall inside a focus: the step after it tells the true time")
        << 25 << 10 << qint64(2500) << QStringList{"tick"} << qint64(1500 - 10 - 2);
    QTest::newRow("the deadline passes in a 2.5 s stall: ends at once") << 1 << 58 << qint64(2500) << end << qint64(0);
    // After 58 steps 2 seconds are left, and the stall takes exactly those. Reaching the deadline
    // is enough to end the phase; it doesn't have to be passed.
    QTest::newRow("stall ends on the deadline: ends at once") << 1 << 58 << qint64(2000) << end << qint64(0);
    QTest::newRow("a 10 min stall, no sleep: the focus ended long ago, once")
        << 1 << 0 << qint64(600'000) << end << qint64(0);
}

// A stall is awake time: it is no sleep, so nothing pauses, and one look at
// the deadline after it puts the countdown right.
void TestTimerEngine::a_stall_lengthens_no_phase()
{
    QFETCH(int, focus_minutes);
    QFETCH(int, steps_before);
    QFETCH(qint64, stall_ms);
    QFETCH(QStringList, signals_);
    QFETCH(qint64, remaining_after);

    FakeAwakeClock clock;
    TimerEngine engine(TimerConfig(focus_minutes, 5, 15, 4));
    engine.set_awake_clock(clock.source());
    // A sleep clock that stands at 0 makes the whole stall awake time, so it can't be taken for a
    // sleep and pause the focus.
    engine.set_sleep_source([] { return std::optional<qint64>(0); });
    engine.start_focus();
    const qint64 deadline = clock.now_ms + qint64(focus_minutes) * 60'000;
    for (int i = 0; i < steps_before; ++i) {
        clock.now_ms += 1000;
        TimerEngineInternals::on_timeout(engine);
    }
    Recorder rec(engine);
    clock.now_ms += stall_ms;
    TimerEngineInternals::on_timeout(engine);

    QCOMPARE(rec.events, signals_);
    QCOMPARE(engine.phase_run().remaining_seconds(), remaining_after);
    if (engine.phase() != Phase::idle) {
        // Rounding up to whole seconds may put the countdown ahead of the true rest by less than a
        // second: in the first row 1,488,000 against 1,487,500 ms.
        QVERIFY(qAbs(remaining_after * 1000 - (deadline - clock.now_ms)) < 1000);
        return;
    }
    QCOMPARE(rec.finished.size(), 1);
    QCOMPARE(rec.finished.at(0).actual_seconds(), qint64(focus_minutes) * 60);
    QCOMPARE(engine.pending_phase(), std::optional<Phase>(Phase::short_break));
}

// The timer only says when to look: it waits for the next whole second of the
// countdown, however late the last look came.
void TestTimerEngine::the_timer_looks_at_the_deadline()
{
    FakeAwakeClock clock;
    TimerEngine engine;
    engine.set_awake_clock(clock.source());
    engine.start_focus();
    QTimer *timer = timer_of(engine);
    QCOMPARE(timer->interval(), 1000);

    clock.now_ms += 2500; // the loop stood still for 2.5 s
    // No timeout is delivered by hand here: the wait runs the event loop until the engine's own
    // timer fires, after a real second, and finds the fake clock 2.5 seconds on. Half a second of
    // 1497.5 is then left until the next whole one, hence the interval of 500.
    QTRY_COMPARE_WITH_TIMEOUT(engine.phase_run().remaining_seconds(), qint64(1498), 2000);
    QCOMPARE(timer->interval(), 500);
    QVERIFY(timer->isActive());

    clock.now_ms += 500;
    TimerEngineInternals::on_timeout(engine);
    QCOMPARE(engine.phase_run().remaining_seconds(), qint64(1497));
    // After the half second the countdown stands exactly on 1497, so the timer is back to full
    // seconds instead of staying 500 ms off.
    QCOMPARE(timer->interval(), 1000);
}

void TestTimerEngine::pause_keeps_the_time_left_exactly()
{
    FakeAwakeClock clock;
    TimerEngine engine;
    engine.set_awake_clock(clock.source());
    engine.start_focus();
    clock.now_ms += 499'500;
    engine.pause();
    QCOMPARE(engine.phase_run().remaining_seconds(), qint64(1001)); // 1000.5 s left

    clock.now_ms += 3'600'000;
    engine.resume();
    QCOMPARE(engine.phase_run().remaining_seconds(), qint64(1001));
    // The pause must keep 1000.5 seconds, not the 1001 it shows. With 499 ms gone, 1000.001 are
    // left and 1001 is still shown; one more millisecond reaches 1000. Had the rounded value been
    // kept, 1000.5 would be left there and 1001 shown.
    clock.now_ms += 499;
    TimerEngineInternals::on_timeout(engine);
    QCOMPARE(engine.phase_run().remaining_seconds(), qint64(1001));
    clock.now_ms += 1;
    TimerEngineInternals::on_timeout(engine);
    QCOMPARE(engine.phase_run().remaining_seconds(), qint64(1000));

    // A pause asked for after the deadline passed unseen ends the phase instead.
    clock.now_ms += 1'000'000;
    Recorder rec(engine);
    // The pause first looks at the deadline and finds it reached, so no paused(true) is emitted
    // for a phase that is already over.
    engine.pause();
    QCOMPARE(rec.events, (QStringList{"tick", "phase_finished", "phase_changed"}));
    QVERIFY(!engine.is_paused());
}

// Runs the tests on a QCoreApplication, which gives the event loop that timers need without a
// display. The .moc file must be included after it because the test class with Q_OBJECT is defined
// in this source file.
QTEST_GUILESS_MAIN(TestTimerEngine)
#include "tst_timer_engine.moc"

// started, resumed, extended and a dropped phase are told by signals of their
// own: a new phase's paused_changed(false) or a restored phase is none of them.
void TestTimerEngine::user_changes_are_told_apart()
{
    TimerEngine engine(TimerConfig(25, 5, 15, 4));
    QStringList seen;
    QObject::connect(&engine, &TimerEngine::phase_started, &engine, [&](const PhaseRun &run) {
        seen << QStringLiteral("started %1 %2").arg(phase_value(run.phase())).arg(run.remaining_seconds());
    });
    QObject::connect(&engine, &TimerEngine::resumed, &engine, [&] { seen << QStringLiteral("resumed"); });
    QObject::connect(&engine, &TimerEngine::extended, &engine,
                     [&](int minutes) { seen << QStringLiteral("extended %1").arg(minutes); });
    // The run handed over is that of the dropped phase, with the time it had left, although the
    // engine is on its way to idle.
    QObject::connect(&engine, &TimerEngine::phase_dropped, &engine, [&](const PhaseRun &run) {
        seen << QStringLiteral("dropped %1 %2").arg(phase_value(run.phase())).arg(run.remaining_seconds());
    });
    QObject::connect(&engine, &TimerEngine::stopped, &engine, [&] { seen << QStringLiteral("stopped"); });

    engine.start_focus();
    step(engine, 10);
    engine.pause();
    engine.extend(2);
    engine.resume();
    engine.pause();
    // A new phase over a paused one clears the pause without a resume.
    engine.start_short_break();
    // Outside the range of 1 to 60, so it is refused and no "extended" may appear for it.
    engine.extend(61);
    engine.stop();
    // Only the pending short break is left to drop. No phase is under way, so neither
    // phase_dropped nor stopped may come a second time.
    engine.stop();
    // The paused focus that the short break replaces gives no "dropped": that signal appears here
    // only for the stop. Neither of the two pauses shows, since no signal listened to here tells
    // of a pause.
    QCOMPARE(seen, (QStringList{"started focus 1500", "extended 2", "resumed", "started short_break 300",
                                "dropped short_break 300", "stopped"}));

    seen.clear();
    RunState state;
    state.phase = Phase::focus;
    state.total_seconds = 1500;
    state.elapsed_seconds = 100;
    state.started_at = QDateTime::currentDateTime();
    state.saved_at = QDateTime::currentDateTime();
    TimerEngine restored(TimerConfig(25, 5, 15, 4));
    QObject::connect(&restored, &TimerEngine::phase_started, &restored, [&] { seen << QStringLiteral("started"); });
    // A restored phase does emit phase_changed, so a receiver that wants only phases started by
    // the user has to listen to phase_started, which must stay silent here.
    restored.restore(state);
    QVERIFY(seen.isEmpty());
}
