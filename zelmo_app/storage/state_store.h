// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "zelmo_app/core/history_records.h"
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

// What state.json holds.
struct StoredState
{
    // The phase under way, or between phases the cycle; absent when the file has none usable.
    std::optional<RunState> run;
    // The rows of finished phases that no history file could take yet, oldest
    // first, each as its history row reads.
    QList<SessionRecord> unrecorded;
};

// The file's bytes for `state` and the rows kept with it.
QByteArray state_to_json(const RunState &state, const QList<SessionRecord> &unrecorded = {});

// The state the bytes name, or std::nullopt when they are not a state file
// zelmo could have written before `now`: unreadable, a time after `now`, or a
// phase longer than `config` or a week allows.
std::optional<RunState> state_from_json(const QByteArray &bytes, const QDateTime &now, const TimerConfig &config);

// The kept rows in a state file's bytes; a row that is not one a finished
// phase gives (one phase column of whole minutes, a date and its times) is left out.
QList<SessionRecord> unrecorded_from_json(const QByteArray &bytes);

// Reads the state file at `path` at start. A missing file is nothing; an
// unusable state is nothing too, with one warning, and the file is kept as
// "<path>.bad" (replacing an older one) so nothing of it is lost: its kept
// rows are still read.
StoredState load_state(const QString &path, const QDateTime &now, const TimerConfig &config);

// Whether one of the history files at `paths` (history.csv, a journal) holds the
// row of a `phase` that started at `started_at`: the same phase column and
// start time. Rows are appended as phases end, so only the end of each file is
// read, a few megabytes at most; what is not a regular file holds nothing.
bool history_holds(const QStringList &paths, Phase phase, const QDateTime &started_at);

// `stored` as a start takes it up, so that no phase is recorded twice: the kept
// rows that the history files at `paths` already hold leave (a stop came between
// their writing and the state's), and a phase under way whose row is in those
// files or among the kept rows has ended: the state is then the idle one the
// engine leaves after it.
StoredState settle_recorded(StoredState stored, const QStringList &paths, const TimerConfig &config);

// Keeps the engine's phase in the state file: writes it at each change of the
// phase or its pause and at each new minute left (as the icon redraws),
// never at a plain tick, and removes it while there is nothing worth keeping.
// With it are kept the rows that no history file could take, until they can be
// written. The assembly connects the engine's phase_changed and paused_changed to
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

    const QList<SessionRecord> &unrecorded() const { return _unrecorded; }
    // The rows to keep from now on, saved at once.
    void set_unrecorded(QList<SessionRecord> rows);
    // The rows the file held at start, kept without a write.
    void restore_unrecorded(QList<SessionRecord> rows) { _unrecorded = std::move(rows); }

private:
    TimerEngine *_engine;
    QString _path;
    QList<SessionRecord> _unrecorded;
    std::optional<int> _saved_minutes;
    bool _warned = false;
};

} // namespace zelmo
