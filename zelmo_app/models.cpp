/*
 * Converts a finished timer phase into a history record, and records to and from CSV rows keyed by
 * column heading. A record made from a phase has minutes in the field of that phase; absent
 * minutes are written as empty cells and read back as absent. Minute cells are parsed strictly,
 * and from_csv_row() turns a failure into an exception. Date and time cells are trimmed but
 * otherwise taken as they stand.
 */
#include "zelmo_app/models.h"

#include "zelmo_app/timer_engine.h"

#include <climits>
#include <stdexcept>

namespace zelmo {

namespace {

// Writing and reading share these headings. After a rename, rows under the old heading would read
// as if the cell were missing, which raises no error.
const QString DATE_KEY = QStringLiteral("日期");
const QString FOCUS_KEY = QStringLiteral("集中精力");
const QString SHORT_BREAK_KEY = QStringLiteral("短暂休息");
const QString LONG_BREAK_KEY = QStringLiteral("长休息");
const QString START_KEY = QStringLiteral("开始时间");
const QString END_KEY = QStringLiteral("结束时间");

// Printable ASCII without the space. Other characters may be white space to trimmed(), such as
// U+3000, and take the slower path.
bool is_plain(QChar c)
{
    return c.unicode() > u' ' && c.unicode() < 0x7f;
}

QString minutes_text(const std::optional<int> &minutes)
{
    return minutes ? QString::number(*minutes) : QString();
}

QString trimmed_cell(const CsvRow &row, const QString &key)
{
    const auto it = row.constFind(key);
    return it == row.constEnd() ? QString() : it->trimmed();
}

// A missing column and a blank cell both give no value; other text that is not an int throws,
// naming the column and the cell.
std::optional<int> minutes_cell(const CsvRow &row, const QString &key)
{
    std::optional<int> value;
    const auto it = row.constFind(key);
    if (it != row.constEnd() && !SessionRecord::_minutes_from_cell(*it, value)) {
        const QString message = QStringLiteral("column %1 is not an integer: %2").arg(key, *it);
        throw std::invalid_argument(message.toStdString());
    }
    return value;
}

} // namespace

SessionRecord SessionRecord::from_phase_finished(const PhaseFinished &finished)
{
    // Both times are written in their own offset, so a phase is dated by the wall clock
    // it started under, also when it ends on the next day.
    const QString time_format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    std::optional<int> focus;
    std::optional<int> short_break;
    std::optional<int> long_break;
    switch (finished.phase()) {
    case Phase::focus:
        focus = finished.planned_minutes();
        break;
    case Phase::short_break:
        short_break = finished.planned_minutes();
        break;
    case Phase::long_break:
        long_break = finished.planned_minutes();
        break;
    case Phase::idle:
        break;
    }
    return SessionRecord(finished.started_at().date().toString(QStringLiteral("yyyy-MM-dd")),
                         focus, short_break, long_break,
                         finished.started_at().toString(time_format),
                         finished.finished_at().toString(time_format));
}

CsvRow SessionRecord::to_csv_row() const
{
    CsvRow row;
    row.insert(DATE_KEY, _date);
    row.insert(FOCUS_KEY, minutes_text(_focus_minutes));
    row.insert(SHORT_BREAK_KEY, minutes_text(_short_break_minutes));
    row.insert(LONG_BREAK_KEY, minutes_text(_long_break_minutes));
    row.insert(START_KEY, _start_time);
    row.insert(END_KEY, _end_time);
    return row;
}

SessionRecord SessionRecord::from_csv_row(const CsvRow &row)
{
    // Minute cells first: a row that fails conversion fails whatever else it holds.
    std::optional<int> focus = minutes_cell(row, FOCUS_KEY);
    // Separate statements fix the order, which constructor arguments would not: with several bad
    // cells the exception names the first of focus, short break and long break.
    std::optional<int> short_break = minutes_cell(row, SHORT_BREAK_KEY);
    std::optional<int> long_break = minutes_cell(row, LONG_BREAK_KEY);
    return SessionRecord(trimmed_cell(row, DATE_KEY), focus, short_break, long_break,
                         trimmed_cell(row, START_KEY), trimmed_cell(row, END_KEY));
}

// Returns false and leaves value untouched when the text is not an int; a blank cell succeeds and
// clears value.
bool SessionRecord::_minutes_from_cell(QStringView cell, std::optional<int> &value)
{
    // The file reader calls this for every cell: skip the trimming call when the ends are
    // plainly not blank.
    if (!cell.isEmpty() && !(is_plain(cell.front()) && is_plain(cell.back())))
        cell = cell.trimmed();
    if (cell.isEmpty()) {
        value.reset();
        return true;
    }
    const char16_t *p = cell.utf16();
    // A string view need not end in a null character, so this pointer bounds the scan.
    const char16_t *const end = p + cell.size();
    bool negative = false;
    if (*p == u'+' || *p == u'-') {
        negative = *p == u'-';
        ++p;
    }
    if (p == end)
        return false;
    // Accumulate as a negative number so that INT_MIN fits.
    long long result = 0;
    for (; p != end; ++p) {
        if (*p < u'0' || *p > u'9')
            return false;
        // The range test after each digit keeps result within int before the next multiplication,
        // so long long cannot overflow however long the cell is. "25" goes 0, -2, -25.
        result = result * 10 - (*p - u'0');
        if (result < INT_MIN)
            return false;
    }
    if (!negative) {
        // The loop lets -2147483648 through, but without a minus sign that is one above INT_MAX:
        // "-2147483648" is accepted, "2147483648" refused.
        if (result < -static_cast<long long>(INT_MAX))
            return false;
        result = -result;
    }
    value = static_cast<int>(result);
    return true;
}

bool operator==(const SessionRecord &a, const SessionRecord &b)
{
    // Absent minutes differ from 0 here, and dates and times compare as text.
    return a._date == b._date && a._focus_minutes == b._focus_minutes
           && a._short_break_minutes == b._short_break_minutes
           && a._long_break_minutes == b._long_break_minutes && a._start_time == b._start_time
           && a._end_time == b._end_time;
}

DailyStats::DailyStats(QString date, int focus_count, qint64 focus_minutes)
    : _date(std::move(date))
    , _focus_count(focus_count)
    , _focus_minutes(focus_minutes)
{
}

bool operator==(const DailyStats &a, const DailyStats &b)
{
    return a._date == b._date && a._focus_count == b._focus_count
           && a._focus_minutes == b._focus_minutes;
}

} // namespace zelmo
