#pragma once

#include <QDate>
#include <QList>
#include <QLocale>
#include <QRectF>
#include <QString>

class QFontMetricsF;

namespace zelmo {

class DateRange;
class SessionRecord;

// The minutes of one calendar day, as the chart draws it.
struct ChartDay
{
    QDate date;
    int focus_count = 0;
    qint64 focus_minutes = 0;
    qint64 short_break_minutes = 0;
    qint64 long_break_minutes = 0;
    // Any record at all, also one without minutes.
    bool has_record = false;

    friend bool operator==(const ChartDay &a, const ChartDay &b);
    friend bool operator!=(const ChartDay &a, const ChartDay &b) { return !(a == b); }
};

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
// included. An absent end of the range is taken from the records; records whose
// date does not parse or lies outside the range are left out.
QList<ChartDay> chart_days(const QList<SessionRecord> &records, const DateRange &range);
HistorySummary summarize(const QList<ChartDay> &days);

// The locale of the interface language, for numbers and dates.
QLocale interface_locale();
// Translated "h min" text for a number of minutes.
QString format_duration(qint64 minutes, const QLocale &locale);
// Translated "n min" text.
QString format_minutes(qint64 minutes, const QLocale &locale);
// The translated summary line.
QString summary_text(const HistorySummary &summary, const QLocale &locale);

// A date label under the chart: the day it belongs to, its text, where it lies.
struct DateLabel
{
    int day_index = 0;
    QString text;
    QRectF rect;
};

// Where the columns lie: column i spans [left + i * slot_width, left + (i + 1) * slot_width).
struct ColumnSpan
{
    double left = 0;
    double slot_width = 0;
};

// The date labels for `days`: every day, every week (Mondays), every month
// (the 1st) or every n years, the finest step whose labels keep at least `gap`
// apart and inside [min_x, max_x]. Each label is centred under its column,
// shifted inside the bounds where it would stick out; its top is `top`.
QList<DateLabel> thin_date_labels(const QList<ChartDay> &days, ColumnSpan columns, double min_x,
                                  double max_x, double top, const QFontMetricsF &metrics,
                                  double gap);

} // namespace zelmo
