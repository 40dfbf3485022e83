// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "zelmo_app/storage/storage_csv.h"

namespace zelmo {

// The parts of a history kept whole on a folder that several machines share.
namespace synced_history {

// The environment variable that names this machine instead of its own id, for
// cloned virtual machines that share one: letters, digits, - and _, at most 64.
inline constexpr char MACHINE_ID_VARIABLE[] = "ZELMO_MACHINE_ID";
// The folder beside history.csv that holds one journal per machine.
inline constexpr char JOURNAL_DIR[] = "history.d";

// This machine's name in the shared folder: MACHINE_ID_VARIABLE when set, else
// a hash of the system's machine id, so no host name shows in the folder.
QString machine_id();

// One file whose rows go into history.csv.
struct Source
{
    QByteArray bytes;
    // A machine's own journal: the journals are written by one machine each, so
    // an equal row in two of them is two phases.
    bool journal = false;
};

// history.csv's bytes as the union of the rows of `sources`, sorted by start
// time, every row and the header ended by CR LF: the same rows give the same
// bytes on every machine. A row equal in all six columns in several files is
// one phase, kept as often as the journals hold it together, or as any other
// file holds it, whichever is more. Absent when a source is not UTF-8. A source
// without a header row is read by position.
std::optional<QByteArray> merged_bytes(const QList<Source> &sources);

// Whether `bytes` are a history file as this program writes it: UTF-8 with a
// header that names the six columns.
bool has_history_header(const QByteArray &bytes);

} // namespace synced_history

// history.csv on a folder that a sync tool keeps equal on several machines. A
// file that two machines append to cannot be kept whole by a tool that copies
// whole files, so each machine appends its phases to a journal that only it
// writes (history.d/<machine>.csv), and history.csv is kept as the union of
// every journal, its own rows and the conflict copies of it that a sync tool
// left. A conflict copy is removed once history.csv holds all its rows.
class SyncedHistory
{
public:
    enum class Merge { unchanged, appended, rewritten, failed };

    SyncedHistory(const CsvStorage &storage, const QString &machine);

    const QString &journal_path() const { return _journal; }

    // Appends the row to this machine's journal, then merges. Throws FileError
    // when the journal cannot be written; a failed merge is only warned of, as
    // the row is safe in the journal and the next merge takes it.
    void append(const SessionRecord &record);
    // Brings history.csv up to the union: appends when it lacks only rows that
    // sort last, else rewrites it whole (never through a symbolic link); warns
    // and gives `failed` when it cannot.
    Merge merge();
    // merge(), unless no file it reads has changed since the last one.
    Merge merge_if_changed();

private:
    QStringList _journals() const;
    QString _signature() const;

    const CsvStorage &_storage;
    QString _journal;
    QString _last_signature;
};

} // namespace zelmo
