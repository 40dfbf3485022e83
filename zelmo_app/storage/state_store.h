// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include "zelmo_app/core/timer_engine.h"

#include <optional>

namespace zelmo {

// state.json in the machine's own state folder (paths::state_dir()): the phase
// under way, so that it survives a quit, a crash or a reboot. Empty when there
// is no usable state folder.
QString state_path();

// Where older versions kept state.json: beside config.json, in the data folder
// that a DataDir may sync to other machines.
QString old_state_path();

// Start-up calls this once, before load_state(): the first time it finds the
// state folder or an old file, takes over the state.json an older version left
// at old_state_path() (a regular file only) when there is none in the state
// folder, and removes it there. Later ones, which another machine may have
// synced in, are never read and are left alone.
void take_over_old_state_file();

// Whether `state` holds anything a start would miss: a phase under way, or
// between phases the count of the cycle or a break on offer. A state with
// nothing of these is no file at all.
bool worth_keeping(const RunState &state);

// The file's bytes for `state`.
QByteArray state_to_json(const RunState &state);

// The state the bytes name, or std::nullopt when they are not a state file
// zelmo could have written before `now`: unreadable, a time after `now`, or a
// phase longer than `config` or a week allows.
std::optional<RunState> state_from_json(const QByteArray &bytes, const QDateTime &now, const TimerConfig &config);

// Reads the state file at `path` at start. A missing file is nothing; an
// unusable one is nothing too, with one warning, and is kept as
// "<path>.bad" (replacing an older one) so nothing of it is lost.
std::optional<RunState> load_state(const QString &path, const QDateTime &now, const TimerConfig &config);

// Keeps the engine's phase in the state file: writes it at each change of the
// phase or its pause and at each new minute left (as the icon redraws),
// never at a plain tick, and removes it while there is nothing worth keeping.
// The assembly connects the engine's phase_changed and paused_changed to
// save() and its tick to on_tick().
class StateKeeper : public QObject
{
    Q_OBJECT

public:
    StateKeeper(TimerEngine *engine, QString path, QObject *parent = nullptr);

    // Writes the engine's state now (or removes the file when there is nothing to keep).
    void save();
    // Saves when the minutes left changed.
    void on_tick(const PhaseRun &run);

private:
    TimerEngine *_engine;
    QString _path;
    std::optional<int> _saved_minutes;
    bool _warned = false;
};

} // namespace zelmo
