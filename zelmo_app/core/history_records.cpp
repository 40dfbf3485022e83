// SPDX-License-Identifier: MIT
#include "zelmo_app/core/history_records.h"

#include "zelmo_app/core/history_summary.h"
#include "zelmo_app/core/timer_types.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace zelmo {

namespace {

// Converts finished phases into history records, records into row cells and back, and adds records
// up into daily sums. cells and from_cells work by column position; to_csv_row and from_csv_row
// wrap them with the names in CSV_HEADER, so both forms share one column order. Minute cells are
// read through parse_decimal_int, and a bad one ends as an exception from from_cells. The sums are
// values: adding to them returns a new object and leaves the old one as it was.
QString minutes_text(const std::optional<int> &minutes)
{
    return minutes ? QString::number(*minutes) : QString();
}

// A trimmed cell: empty gives absent, else a decimal integer. False, leaving
// `value` alone, when it is neither.
bool parse_minutes(QStringView cell, std::optional<int> &value)
{
    if (cell.trimmed().isEmpty()) {
        value.reset();
        return true;
    }
    // The number goes through a local first, so a failed parse leaves the caller's value
    // untouched.
    const std::optional<int> number = parse_decimal_int(cell);
    if (!number)
        return false;
    value = number;
    return true;
}

std::optional<int> minutes_cell(const QList<QStringView> &cells, qsizetype column)
{
    // A row shorter than the header yields an empty view here, which reads as absent minutes and
    // not as an error.
    const QStringView cell = column < cells.size() ? cells[column] : QStringView();
    std::optional<int> minutes;
    if (!parse_minutes(cell, minutes)) {
        const QString message =
            QStringLiteral("column %1 is not an integer: %2").arg(CSV_HEADER.at(column), cell.toString());
        throw std::invalid_argument(message.toStdString());
    }
    return minutes;
}

QString text_cell(const QList<QStringView> &cells, qsizetype column)
{
    return column < cells.size() ? cells[column].trimmed().toString() : QString();
}

} // namespace

std::optional<int> parse_decimal_int(QStringView text)
{
    text = text.trimmed();
    bool negative = false;
    // One sign at most is taken off: "+-5" then fails at the digit test, and a lone "-" fails as
    // empty.
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Accumulated as a negative number so that INT_MIN fits.
    long long result = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        result = result * 10 - (c.unicode() - u'0');
        // Checked after each digit, so a long run of digits stops here well before long long could
        // overflow.
        if (result < INT_MIN)
            return std::nullopt;
    }
    if (!negative) {
        // The negative range reaches one further than the positive: "-2147483648" is accepted,
        // while "2147483648" is refused here, before the sign is turned.
        if (result < -static_cast<long long>(INT_MAX))
            return std::nullopt;
        result = -result;
    }
    return static_cast<int>(result);
}

// Seconds are rounded to the nearest minute and the plan is the lower bound. A plan of 25 with
// 1800 seconds run gives 1830 / 60 = 30; with 600 seconds it stays 25.
SessionRecord SessionRecord::from_phase_finished(const PhaseFinished &finished)
{
    // Both times are written in their own offset, so a phase is dated by the wall clock
    // it started under, also when it ends on the next day.
    const QString time_format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    std::optional<int> focus;
    std::optional<int> short_break;
    std::optional<int> long_break;
    // The minutes the phase ran: its planned length and any minutes added to it
    // while it ran, which its total seconds carry.
    const int minutes = int(std::max<qint64>(finished.planned_minutes(), (finished.actual_seconds() + 30) / 60));
    // At most one of the three minutes is set, and the others become empty cells. The column that
    // is filled is what tells the kind of phase.
    switch (finished.phase()) {
    case Phase::focus:
        focus = minutes;
        break;
    case Phase::short_break:
        short_break = minutes;
        break;
    case Phase::long_break:
        long_break = minutes;
        break;
    case Phase::idle:
        break;
    }
    return SessionRecord(finished.started_at().date().toString(QStringLiteral("yyyy-MM-dd")), focus, short_break,
                         long_break, finished.started_at().toString(time_format),
                         finished.finished_at().toString(time_format));
}

// The one place where a record meets its columns: the column of each field is its
// place in CSV_HEADER.
QStringList SessionRecord::cells() const
{
    return {_date,
            minutes_text(_focus_minutes),
            minutes_text(_short_break_minutes),
            minutes_text(_long_break_minutes),
            _start_time,
            _end_time};
}

// Only the minute cells are checked. Date and times are taken as trimmed text, so an unreadable
// date does not throw here.
SessionRecord SessionRecord::from_cells(const QList<QStringView> &cells)
{
    // Minute cells first: a row that fails conversion fails whatever else it holds.
    const std::optional<int> focus = minutes_cell(cells, 1);
    const std::optional<int> short_break = minutes_cell(cells, 2);
    const std::optional<int> long_break = minutes_cell(cells, 3);
    return SessionRecord(text_cell(cells, 0), focus, short_break, long_break, text_cell(cells, 4), text_cell(cells, 5));
}

CsvRow SessionRecord::to_csv_row() const
{
    const QStringList values = cells();
    CsvRow row;
    // Pairs names and values by index, so cells() must return at least as many texts as CSV_HEADER
    // has names.
    for (qsizetype i = 0; i < CSV_HEADER.size(); ++i)
        row.insert(CSV_HEADER.at(i), values.at(i));
    return row;
}

SessionRecord SessionRecord::from_csv_row(const CsvRow &row)
{
    // The views point into the strings held by row; from_cells copies the texts out before this
    // list goes away.
    QList<QStringView> cells;
    cells.reserve(CSV_HEADER.size());
    for (const QString &name : CSV_HEADER) {
        const auto it = row.constFind(name);
        // A missing name still appends an empty view, otherwise the later cells would move one
        // column to the left.
        cells.append(it == row.constEnd() ? QStringView() : QStringView(*it));
    }
    return from_cells(cells);
}

bool operator==(const SessionRecord &a, const SessionRecord &b)
{
    return a._date == b._date && a._focus_minutes == b._focus_minutes
           && a._short_break_minutes == b._short_break_minutes && a._long_break_minutes == b._long_break_minutes
           && a._start_time == b._start_time && a._end_time == b._end_time;
}

DailyStats::DailyStats(QString date, int focus_count, qint64 focus_minutes, qint64 short_break_minutes,
                       qint64 long_break_minutes, int record_count)
    : _date(std::move(date))
    , _focus_count(focus_count)
    , _focus_minutes(focus_minutes)
    , _short_break_minutes(short_break_minutes)
    , _long_break_minutes(long_break_minutes)
    , _record_count(record_count)
{
}

DailyStats DailyStats::with_record(const SessionRecord &record) const
{
    // Presence decides, not the amount: a focus cell of "0" counts as one focus phase, an empty
    // cell does not.
    const bool focus = record.focus_minutes().has_value();
    return DailyStats(_date, _focus_count + (focus ? 1 : 0), _focus_minutes + record.focus_minutes().value_or(0),
                      _short_break_minutes + record.short_break_minutes().value_or(0),
                      _long_break_minutes + record.long_break_minutes().value_or(0), _record_count + 1);
}

// The two dates are not compared, so sums filed under different date texts can be merged; the
// result keeps the date of the object it is called on.
DailyStats DailyStats::plus(const DailyStats &other) const
{
    return DailyStats(_date, _focus_count + other._focus_count, _focus_minutes + other._focus_minutes,
                      _short_break_minutes + other._short_break_minutes,
                      _long_break_minutes + other._long_break_minutes, _record_count + other._record_count);
}

std::optional<QDate> DailyStats::calendar_date() const
{
    return _parse_date(_date);
}

bool operator==(const DailyStats &a, const DailyStats &b)
{
    return a._date == b._date && a._focus_count == b._focus_count && a._focus_minutes == b._focus_minutes
           && a._short_break_minutes == b._short_break_minutes && a._long_break_minutes == b._long_break_minutes
           && a._record_count == b._record_count;
}

} // namespace zelmo
