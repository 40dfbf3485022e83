// SPDX-License-Identifier: MIT
#include "zelmo_app/core/history_summary.h"

#include "zelmo_app/core/history_records.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zelmo {

namespace {

// A date field at its minimum reads as "no start" and spans many centuries: a
// range that long is narrowed to the days its records cover.
constexpr qint64 MAX_CHART_DAYS = 3660;

} // namespace

// Turns daily history rows into an unbroken series of calendar days and reduces such a series to
// totals, an average and a streak. chart_days reads each row's date with _parse_date, drops rows
// the DateRange rejects and adds the others into zeroed entries, one per day. summarize works on
// entries alone and never looks at their dates, so its streak is right only for a series in that
// order and without gaps.
DateRange::DateRange(std::optional<QDate> start, std::optional<QDate> end)
    : _start(std::move(start))
    , _end(std::move(end))
{
}

bool DateRange::contains(const QDate &d) const
{
    if (_start && d < *_start)
        return false;
    if (_end && d > *_end)
        return false;
    return true;
}

bool operator==(const DateRange &a, const DateRange &b)
{
    return a._start == b._start && a._end == b._end;
}

std::optional<QDate> _parse_date(QStringView value)
{
    // Split without allocating: this runs once per history row.
    int numbers[3] = {};
    qsizetype count = 0;
    for (const QStringView part : value.tokenize(QLatin1Char('-'))) {
        // A fourth part, as in 2025-1-5-7, has to end the parse here, before it is written past
        // the end of the array.
        if (count == 3)
            return std::nullopt;
        const std::optional<int> number = parse_decimal_int(part);
        if (!number)
            return std::nullopt;
        numbers[count++] = *number;
    }
    if (count != 3)
        return std::nullopt;
    const int year = numbers[0], month = numbers[1], day = numbers[2];
    // Years outside 1..9999 are no calendar date anyone writes in a history.
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return std::nullopt;
    return QDate(year, month, day);
}

bool operator==(const HistorySummary &a, const HistorySummary &b)
{
    return a.focus_minutes == b.focus_minutes && a.focus_count == b.focus_count
           && a.days_with_records == b.days_with_records && a.average_focus_minutes == b.average_focus_minutes
           && a.longest_streak == b.longest_streak;
}

QList<DailyStats> chart_days(const QList<DailyStats> &stats, const DateRange &range)
{
    // The pointers refer into stats, which stays unchanged for the whole call, so no row is
    // copied.
    QList<std::pair<QDate, const DailyStats *>> dated;
    dated.reserve(stats.size());
    std::optional<QDate> oldest, newest;
    for (const DailyStats &row : stats) {
        const std::optional<QDate> date = _parse_date(row.date());
        if (!date || !range.contains(*date))
            continue;
        dated.append({*date, &row});
        oldest = oldest ? std::min(*oldest, *date) : *date;
        newest = newest ? std::max(*newest, *date) : *date;
    }
    // An end set in the range wins over the rows; with neither, the date stays invalid and the
    // result is empty.
    QDate first = range.start().value_or(oldest.value_or(QDate()));
    QDate last = range.end().value_or(newest.value_or(QDate()));
    if (!first.isValid() || !last.isValid() || first > last)
        return {};
    if (first.daysTo(last) >= MAX_CHART_DAYS) {
        if (!oldest)
            return {};
        // Both ends move only as far as the outermost dated rows, so each row kept above still has
        // an entry.
        first = std::max(first, *oldest);
        last = std::min(last, *newest);
    }

    QList<DailyStats> days;
    days.reserve(first.daysTo(last) + 1);
    for (QDate day = first; day <= last; day = day.addDays(1))
        days.append(DailyStats(day.toString(Qt::ISODate), 0, 0));
    for (const auto &[date, row] : dated) {
        // The offset in days is the index: with first at 2025-01-01, a row of 2025-01-05 goes to
        // entry 4.
        DailyStats &day = days[first.daysTo(date)];
        day = day.plus(*row);
    }
    return days;
}

HistorySummary summarize(const QList<DailyStats> &days)
{
    HistorySummary s;
    int run = 0;
    for (const DailyStats &day : days) {
        s.focus_minutes += day.focus_minutes();
        s.focus_count += day.focus_count();
        // A day with records but no focus counts towards the average, yet breaks the streak below.
        if (day.record_count() > 0)
            ++s.days_with_records;
        // The days are consecutive calendar days, so a run of entries is a run of days.
        run = day.focus_count() > 0 ? run + 1 : 0;
        s.longest_streak = std::max(s.longest_streak, run);
    }
    // Without records the average stays 0 instead of dividing by zero; 50 minutes over 3 days give
    // 17.
    if (s.days_with_records > 0)
        s.average_focus_minutes = std::llround(double(s.focus_minutes) / double(s.days_with_records));
    return s;
}

} // namespace zelmo
