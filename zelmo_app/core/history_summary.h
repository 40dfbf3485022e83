// SPDX-License-Identifier: MIT
#pragma once

#include <QDate>
#include <QList>
#include <QStringView>

#include "zelmo_app/core/history_records.h"

#include <optional>

namespace zelmo {

// A span of calendar days, both ends included; an absent end does not limit.
class DateRange
{
public:
    DateRange() = default;
    DateRange(std::optional<QDate> start, std::optional<QDate> end);

    const std::optional<QDate> &start() const { return _start; }
    const std::optional<QDate> &end() const { return _end; }

    bool contains(const QDate &d) const;

    friend bool operator==(const DateRange &a, const DateRange &b);
    friend bool operator!=(const DateRange &a, const DateRange &b) { return !(a == b); }

private:
    std::optional<QDate> _start;
    std::optional<QDate> _end;
};

// "year-month-day" with decimal parts (leading zeros optional) as a real date;
// anything else gives no date. The History window filters records with it and
// the day series places its rows with it.
std::optional<QDate> _parse_date(QStringView value);

// The figures of the summary line above the chart.
struct HistorySummary
{
    qint64 focus_minutes = 0;
    int focus_count = 0;
    int days_with_records = 0;
    // Focus minutes per day that has any record, rounded to the minute.
    qint64 average_focus_minutes = 0;
    // Longest run of consecutive days with at least one focus phase.
    int longest_streak = 0;

    friend bool operator==(const HistorySummary &a, const HistorySummary &b);
    friend bool operator!=(const HistorySummary &a, const HistorySummary &b) { return !(a == b); }
};

// One entry per calendar day of `range`, oldest first, days without records
// included, each dated by its ISO date text, from the rows of
// CsvStorage::aggregate_daily: rows whose date texts name the same day
// (2025-01-05, 2025-1-5) add up in one entry. An absent end of
// the range is taken from the rows; rows whose date does not parse or lies
// outside the range are left out.
QList<DailyStats> chart_days(const QList<DailyStats> &stats, const DateRange &range);
HistorySummary summarize(const QList<DailyStats> &days);

} // namespace zelmo
