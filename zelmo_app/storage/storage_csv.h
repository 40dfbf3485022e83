// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include "zelmo_app/core/history_records.h"
#include "zelmo_app/storage/csv_format.h"
#include "zelmo_app/storage/file_io.h"

#include <array>
#include <climits>
#include <functional>
#include <optional>
#include <vector>

namespace zelmo {

// Reading the file's bytes, apart from the file, for the store, its tests and the fuzzer.
namespace storage_csv {

// Whether a record read from the file is kept.
using Keep = std::function<bool(const SessionRecord &)>;

// The records of a history file's bytes, as read_all returns them; logs a warning per
// unparsable row. Only the records `keep` accepts (all when it is empty) are returned;
// the others are dropped as they are read. Absent when the bytes are not valid UTF-8.
std::optional<QList<SessionRecord>> parse_records(QByteArrayView bytes, const Keep &keep = {});

// Where each of CSV_HEADER's columns sits in a header's cells, -1 where it has none.
// A name given twice counts at its last place, as a later column overrides an earlier one.
QList<qsizetype> column_places(const std::vector<QStringView> &header);

// The years a history row's date and times may name: what a peer writes outside
// them (a year 9999) is no phase of this program's.
inline constexpr int FIRST_ROW_YEAR = 1970;
inline constexpr int LAST_ROW_YEAR = 2200;
// The most minutes a row may hold: TimerConfig sets no upper limit on a length,
// and extend() adds to it, so a phase's minutes go as far as an int.
inline constexpr int MAX_ROW_MINUTES = INT_MAX;

// Whether a row's six cells (UTF-8, in CSV_HEADER order, as they stand) are a
// row as this program writes one: the date yyyy-MM-dd and the start and end
// times yyyy-MM-dd HH:mm:ss, real days and times from FIRST_ROW_YEAR to
// LAST_ROW_YEAR; exactly one of the three minute cells set, a decimal number
// from 1 to MAX_ROW_MINUTES without sign, space or leading zero, the other two
// empty. No such cell starts with =, +, - or @, as a formula a spreadsheet
// would run does.
bool is_history_row(const std::array<QByteArrayView, 6> &cells);
// is_history_row() of six cells as text; false for fewer.
bool is_history_row(const QList<QStringView> &cells);

// The cell at a column's place in a row: empty where the header has no such
// column or the row ends before it.
inline QStringView cell_at(const std::vector<QStringView> &row, qsizetype place)
{
    return place >= 0 && place < qsizetype(row.size()) ? row[size_t(place)] : QStringView();
}

// The records of the rows a reader has left, each row's cells taken from the
// places column_places gave for the file's header.
class RecordReader
{
public:
    // Whether a row whose minute cell is not an integer is warned of as it is skipped.
    enum class Unreadable { warn, quiet };
    // A row skipped that is not blank, its cells in CSV_HEADER order.
    using Skipped = std::function<void(const QList<QStringView> &cells)>;

    // With `skipped`, only rows whose cells is_history_row() accepts as they
    // stand are records, and every other row but a blank one is handed to it.
    RecordReader(csv_format::RowReader &rows, QList<qsizetype> places, Unreadable unreadable, Skipped skipped = {});

    // The next row that is a record; a blank row, one whose minute cell is not
    // an integer, and one without a date, start or end time are skipped. Absent
    // when the rows are used up.
    std::optional<SessionRecord> next();

private:
    void _skip() const;

    csv_format::RowReader &_rows;
    QList<qsizetype> _places;
    Unreadable _unreadable;
    Skipped _skipped;
    QList<QStringView> _cells;
};

// Text order by Unicode code point, as the records and days are sorted.
int compare_text(QStringView a, QStringView b);

} // namespace storage_csv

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
    // read_all() limited to the records `keep` accepts. The others are dropped as they
    // are read, so a long history never lives in memory whole for a few rows shown.
    QList<SessionRecord> read_all(const storage_csv::Keep &keep) const;
    // Newest date first; reads the file when no records are given.
    QList<DailyStats> aggregate_daily(const std::optional<QList<SessionRecord>> &records = std::nullopt) const;

private:
    // The one-time takeover of the legacy history; run by ensure_ready.
    void _migrate_legacy_if_needed() const;

    QString _path;
};

} // namespace zelmo
