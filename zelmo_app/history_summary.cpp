/*
 * Turns history records into one entry per calendar day, sums those into figures and text, and
 * picks the date labels that fit under the day columns. Control starts at chart_days, whose
 * gap-free, ordered list the rest depends on: summarize reads neighbouring entries as neighbouring
 * days, and thin_date_labels takes a day's index as its column. The text functions translate a
 * pattern first and then fill in numbers written in the caller's locale. No state is kept between
 * calls; only the translator's current language comes from outside the arguments.
 */
#include "zelmo_app/history_summary.h"

#include <QFontMetricsF>

#include "zelmo_app/history_window_p.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/models.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace zelmo {

namespace {

// A date field at its minimum reads as "no start" and spans many centuries: a
// range that long is narrowed to the days its records cover.
constexpr qint64 MAX_CHART_DAYS = 3660;

// One step of the date labels: every day, every Monday, every 1st of a month,
// or every 1 January of a year divisible by `years`.
struct LabelStep
{
    enum Kind { day, week, month, year } kind;
    // Read for the year kind only; marks divides by it, so it must not be zero.
    int years = 1;

    bool marks(const QDate &d) const
    {
        switch (kind) {
        case day:
            return true;
        case week:
            return d.dayOfWeek() == Qt::Monday;
        case month:
            return d.day() == 1;
        case year:
            // With `years` 5, 2020-01-01 and 2025-01-01 are marked, 2024-01-01 is not.
            return d.day() == 1 && d.month() == 1 && d.year() % years == 0;
        }
        return false;
    }

    QString text(const QDate &d) const
    {
        switch (kind) {
        case day:
        case week:
            return d.toString(QStringLiteral("MM-dd"));
        case month:
            return d.toString(QStringLiteral("yyyy-MM"));
        case year:
            break;
        }
        return d.toString(QStringLiteral("yyyy"));
    }
};

// Replaces every "{name}" in the text. Text without the placeholder comes back unchanged, so a
// translation that drops it loses the value silently.
QString fill(QString text, const QString &name, const QString &value)
{
    return text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
}

// The labels of one step, or nothing when two of them would overlap.
std::optional<QList<DateLabel>> labels_for(const QList<ChartDay> &days, LabelStep step,
                                           ColumnSpan columns, double min_x, double max_x,
                                           double top, const QFontMetricsF &metrics, double gap)
{
    QList<int> marked;
    for (int i = 0; i < days.size(); ++i) {
        if (step.marks(days[i].date))
            marked.append(i);
    }
    // A step with no mark in the range still names where the range begins.
    if (marked.isEmpty())
        marked.append(0);
    // Every label of a step is about as wide as the first: a step that cannot
    // fit is dropped before its texts are measured one by one.
    const double sample = metrics.horizontalAdvance(step.text(days[marked.first()].date));
    // n labels need n widths but only n - 1 gaps, hence the extra gap on the right side. With a
    // sample of 30 and a gap of 6, 7 labels need 7 * 36 = 252, so they pass from a width of 246
    // on.
    if (marked.size() > 1 && marked.size() * (sample + gap) > max_x - min_x + gap)
        return std::nullopt;

    QList<DateLabel> labels;
    labels.reserve(marked.size());
    for (const int i : marked) {
        const QString text = step.text(days[i].date);
        const double width = metrics.horizontalAdvance(text);
        const double centre = columns.left + (i + 0.5) * columns.slot_width;
        // The left bound is applied last, so a label wider than the whole span starts at min_x and
        // sticks out on the right.
        const double x = std::max(min_x, std::min(centre - width / 2, max_x - width));
        const QRectF rect(x, top, width, metrics.height());
        // Still needed after the estimate above: marks are not evenly spread, and a label shifted
        // inside the bounds can run into its neighbour.
        if (!labels.isEmpty() && labels.last().rect.right() + gap > rect.left())
            return std::nullopt;
        labels.append(DateLabel{i, text, rect});
    }
    return labels;
}

} // namespace

bool operator==(const ChartDay &a, const ChartDay &b)
{
    return a.date == b.date && a.focus_count == b.focus_count
           && a.focus_minutes == b.focus_minutes && a.short_break_minutes == b.short_break_minutes
           && a.long_break_minutes == b.long_break_minutes && a.has_record == b.has_record;
}

bool operator==(const HistorySummary &a, const HistorySummary &b)
{
    return a.focus_minutes == b.focus_minutes && a.focus_count == b.focus_count
           && a.days_with_records == b.days_with_records
           && a.average_focus_minutes == b.average_focus_minutes
           && a.longest_streak == b.longest_streak;
}

// Works in two passes: the first keeps the datable records in range and finds their outer dates,
// the second adds them to a list that has a slot for each day.
QList<ChartDay> chart_days(const QList<SessionRecord> &records, const DateRange &range)
{
    // Points into `records`, which outlives this list, so no record is copied.
    QList<std::pair<QDate, const SessionRecord *>> dated;
    dated.reserve(records.size());
    std::optional<QDate> oldest, newest;
    for (const SessionRecord &record : records) {
        const std::optional<QDate> date = _parse_date(record.date());
        if (!date || !range.contains(*date))
            continue;
        dated.append({*date, &record});
        oldest = oldest ? std::min(*oldest, *date) : *date;
        newest = newest ? std::max(*newest, *date) : *date;
    }
    // An open end with no record to take it from stays a null date, which the check below turns
    // into an empty result.
    QDate first = range.start().value_or(oldest.value_or(QDate()));
    QDate last = range.end().value_or(newest.value_or(QDate()));
    if (!first.isValid() || !last.isValid() || first > last)
        return {};
    // daysTo leaves out the last day, so a range of exactly 3660 days passes unnarrowed. The limit
    // is no cap on the result: records that themselves span more days still get an entry for each.
    if (first.daysTo(last) >= MAX_CHART_DAYS) {
        if (!oldest)
            return {};
        first = std::max(first, *oldest);
        last = std::min(last, *newest);
    }

    QList<ChartDay> days(first.daysTo(last) + 1);
    for (qsizetype i = 0; i < days.size(); ++i)
        days[i].date = first.addDays(i);
    for (const auto &[date, record] : dated) {
        // The index stays in bounds because each kept record passed range.contains, and narrowing
        // stops at the oldest and newest of them.
        ChartDay &day = days[first.daysTo(date)];
        day.has_record = true;
        // A focus value of 0 still counts as a phase; only an absent one does not.
        if (const std::optional<int> focus = record->focus_minutes()) {
            ++day.focus_count;
            day.focus_minutes += *focus;
        }
        day.short_break_minutes += record->short_break_minutes().value_or(0);
        day.long_break_minutes += record->long_break_minutes().value_or(0);
    }
    return days;
}

HistorySummary summarize(const QList<ChartDay> &days)
{
    HistorySummary s;
    // Length of the streak ending at the current day; focus counts of 1, 2, 0, 1 give 1, 2, 0, 1
    // and a longest streak of 2.
    int run = 0;
    for (const ChartDay &day : days) {
        s.focus_minutes += day.focus_minutes;
        s.focus_count += day.focus_count;
        if (day.has_record)
            ++s.days_with_records;
        // The days are consecutive calendar days, so a run of entries is a run of days.
        run = day.focus_count > 0 ? run + 1 : 0;
        s.longest_streak = std::max(s.longest_streak, run);
    }
    // Without records the average stays 0 instead of dividing by zero. Halves round away from
    // zero: 25 minutes over 2 days give 13.
    if (s.days_with_records > 0)
        s.average_focus_minutes =
            std::llround(double(s.focus_minutes) / double(s.days_with_records));
    return s;
}

QLocale interface_locale()
{
    return QLocale(Translator::instance().language());
}

QString format_minutes(qint64 minutes, const QLocale &locale)
{
    return fill(_(QStringLiteral("{m} 分钟")), QStringLiteral("m"), locale.toString(minutes));
}

QString format_duration(qint64 minutes, const QLocale &locale)
{
    // The sign goes before the whole text, so the division and remainder below only see positive
    // numbers.
    if (minutes < 0)
        return locale.negativeSign() + format_duration(-minutes, locale);
    if (minutes < 60)
        return format_minutes(minutes, locale);
    QString text = _(QStringLiteral("{h} 小时 {m} 分钟"));
    // 135 minutes fill in as 2 and 15; a full 120 still shows its 0 minutes.
    text = fill(text, QStringLiteral("h"), locale.toString(minutes / 60));
    return fill(text, QStringLiteral("m"), locale.toString(minutes % 60));
}

QString summary_text(const HistorySummary &summary, const QLocale &locale)
{
    const QString value = QStringLiteral("value");
    return QStringList{
        fill(_(QStringLiteral("专注总计：{value}")), value,
             format_duration(summary.focus_minutes, locale)),
        fill(_(QStringLiteral("专注次数：{value}")), value, locale.toString(summary.focus_count)),
        fill(_(QStringLiteral("有记录日平均专注：{value}")), value,
             format_duration(summary.average_focus_minutes, locale)),
        fill(_(QStringLiteral("最长连续天数：{value}")), value,
             locale.toString(summary.longest_streak)),
    }
        .join(QStringLiteral("  ·  "));
}

QList<DateLabel> thin_date_labels(const QList<ChartDay> &days, ColumnSpan columns, double min_x,
                                  double max_x, double top, const QFontMetricsF &metrics,
                                  double gap)
{
    if (days.isEmpty())
        return {};
    // Ordered from finest to coarsest, as the first step that fits wins. The loop adds 1, 2, 5,
    // 10, 20, 50 and so on up to 5000 years.
    QList<LabelStep> steps{{LabelStep::day}, {LabelStep::week}, {LabelStep::month}};
    for (int years = 1; years <= 1000; years *= 10) {
        for (const int factor : {1, 2, 5})
            steps.append({LabelStep::year, years * factor});
    }
    for (const LabelStep &step : steps) {
        // A step with a single label is never refused, since both overlap checks need at least
        // two.
        if (auto labels = labels_for(days, step, columns, min_x, max_x, top, metrics, gap))
            return *labels;
    }
    return {};
}

} // namespace zelmo
