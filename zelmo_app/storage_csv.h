#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "zelmo_app/file_io.h"
#include "zelmo_app/models.h"

#include <optional>

namespace zelmo {

// history.csv: one row per finished phase, only ever appended to.
class CsvStorage
{
public:
    // Bound to `csv_path`, or to the default history path; nothing is touched yet.
    explicit CsvStorage(std::optional<QString> csv_path = std::nullopt);

    const QString &path() const { return _path; }

    // Takes over the legacy history if due, and creates the file with its header
    // if missing. Throws FileError when the directory or file cannot be made.
    void ensure_ready() const;
    // Throws FileError when the row cannot be written.
    void append(const SessionRecord &record) const;
    // Newest start first. Throws FileError when the file cannot be read or is not UTF-8.
    QList<SessionRecord> read_all() const;
    // Newest date first; reads the file when no records are given.
    QList<DailyStats> aggregate_daily(const std::optional<QList<SessionRecord>> &records = std::nullopt) const;

private:
    // The one-time takeover of the legacy history; run by ensure_ready.
    void _migrate_legacy_if_needed() const;

    QString _path;
};

// The file format, apart from the file, for the store, its tests and the fuzzer.
namespace storage_csv {

// One row in the file's form: cells quoted only where needed, ended by CR LF.
QByteArray format_row(const QStringList &cells);

// Every row of a history file's text, blank lines as rows without cells.
QList<QStringList> parse_rows(QStringView text);

// The records of a history file's bytes, as read_all returns them; logs a warning per
// unparsable row. Absent when the bytes are not valid UTF-8. The bytes are decoded
// `piece_size` at a time (pieces grow for rows longer than that).
std::optional<QList<SessionRecord>> parse_records(QByteArrayView bytes,
                                                  qsizetype piece_size = 64 * 1024);

// Text order by Unicode code point, as the records are sorted.
int compare_text(QStringView a, QStringView b);

} // namespace storage_csv

} // namespace zelmo
