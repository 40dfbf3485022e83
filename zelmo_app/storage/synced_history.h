// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHash>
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
// The most a journal, a conflict copy or history.csv may hold to be merged: a
// lifetime of phases is a few MiB, and a larger file is not read at all.
inline constexpr qint64 MAX_FILE_BYTES = 64 * 1024 * 1024;

// This machine's name in the shared folder: MACHINE_ID_VARIABLE when set, else
// a hash of the system's machine id, so no host name shows in the folder.
QString machine_id();

// One file whose rows go into history.csv.
struct Source
{
    QByteArray bytes;
    // A file a peer writes (a journal, a conflict copy): only its rows that
    // storage_csv::is_history_row() accepts are taken. history.csv's own rows
    // are the user's and are all kept.
    bool checked = false;
    // A machine's own journal: the journals are written by one machine each, so
    // an equal row in two of them is two phases.
    bool journal = false;
};

// history.csv's bytes as the union of the rows of `sources`, sorted by start
// time, every row and the header ended by CR LF: the same rows give the same
// bytes on every machine. Rows equal in all six columns in one file are one
// phase, as one machine cannot start two phases in the same second; such a row
// is kept as often as there are journals that hold it, and once when none
// does. Absent when a source is not UTF-8. A source without a header row is
// read by position.
// `left_out`, when given, gets for each source the number of its rows that
// were not taken and that no unchecked source holds either.
std::optional<QByteArray> merged_bytes(const QList<Source> &sources, QList<int> *left_out = nullptr);

// Whether `bytes` are a history file as this program writes it: UTF-8 with a
// header that names the six columns.
bool has_history_header(const QByteArray &bytes);

} // namespace synced_history

// history.csv on a folder that a sync tool keeps equal on several machines. A
// file that two machines append to cannot be kept whole by a tool that copies
// whole files, so each machine appends its phases to a journal that only it
// writes (history.d/<machine>.csv), and history.csv is kept as the union of
// every journal, its own rows and the conflict copies of it that a sync tool
// left. A conflict copy is removed once history.csv holds all its rows. Every
// change to history.csv is made under an advisory lock on it, so two zelmos
// on one folder never both append a row.
class SyncedHistory
{
public:
    enum class Merge { unchanged, appended, rewritten, failed };

    SyncedHistory(const CsvStorage &storage, const QString &machine);

    const QString &journal_path() const { return _journal; }

    // Appends the row to this machine's journal, or to history.csv when the
    // journal cannot be written, then merges. Throws FileError when neither can
    // be written; a failed merge is only warned of, as the row is safe in a
    // file that the next merge reads.
    void append(const SessionRecord &record);
    // Brings history.csv up to the union: appends when it lacks only rows that
    // sort last, else rewrites it whole (never through a symbolic link); warns
    // and gives `failed` when it cannot.
    Merge merge();
    // merge(), unless no file it reads has changed since the last one.
    Merge merge_if_changed();

private:
    // Whether the row is in this machine's journal now.
    bool _append_to_journal(const SessionRecord &record) const;
    QStringList _journals() const;
    QString _signature() const;
    // Warns once per file and size of a file too large to merge.
    void _warn_too_large(const QString &path, qint64 size);

    const CsvStorage &_storage;
    QString _journal;
    QString _last_signature;
    QHash<QString, qint64> _warned_too_large;
    // The rows left out at the last warning of them, so the same ones are not
    // warned of at every merge.
    QString _warned_left_out;
};

} // namespace zelmo
