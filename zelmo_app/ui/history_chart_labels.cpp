// SPDX-License-Identifier: MIT
#include "zelmo_app/ui/history_chart_labels.h"

#include <QFontMetricsF>

#include <algorithm>
#include <optional>

namespace zelmo {

namespace {

// One step of the date labels: every day, every Monday, every 1st of a month,
// or every 1 January of a year divisible by `years`.
struct LabelStep
{
    enum Kind { day, week, month, year } kind;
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

// The labels of one step, or nothing when two of them would overlap.
std::optional<QList<DateLabel>> labels_for(const QList<DailyStats> &days, LabelStep step, ColumnSpan columns,
                                           double min_x, double max_x, double top, const QFontMetricsF &metrics,
                                           double gap)
{
    QList<int> marked;
    for (int i = 0; i < days.size(); ++i) {
        if (step.marks(days[i].calendar_date().value_or(QDate())))
            marked.append(i);
    }
    // A step with no mark in the range still names where the range begins.
    if (marked.isEmpty())
        marked.append(0);
    // Every label of a step is about as wide as the first: a step that cannot
    // fit is dropped before its texts are measured one by one.
    const double sample = metrics.horizontalAdvance(step.text(days[marked.first()].calendar_date().value_or(QDate())));
    if (marked.size() > 1 && marked.size() * (sample + gap) > max_x - min_x + gap)
        return std::nullopt;

    QList<DateLabel> labels;
    labels.reserve(marked.size());
    for (const int i : marked) {
        const QString text = step.text(days[i].calendar_date().value_or(QDate()));
        const double width = metrics.horizontalAdvance(text);
        const double centre = columns.left + (i + 0.5) * columns.slot_width;
        const double x = std::max(min_x, std::min(centre - width / 2, max_x - width));
        const QRectF rect(x, top, width, metrics.height());
        if (!labels.isEmpty() && labels.last().rect.right() + gap > rect.left())
            return std::nullopt;
        labels.append(DateLabel{i, text, rect});
    }
    return labels;
}

} // namespace

QList<DateLabel> thin_date_labels(const QList<DailyStats> &days, ColumnSpan columns, double min_x, double max_x,
                                  double top, const QFontMetricsF &metrics, double gap)
{
    if (days.isEmpty())
        return {};
    QList<LabelStep> steps{{LabelStep::day}, {LabelStep::week}, {LabelStep::month}};
    for (int years = 1; years <= 1000; years *= 10) {
        for (const int factor : {1, 2, 5})
            steps.append({LabelStep::year, years * factor});
    }
    for (const LabelStep &step : steps) {
        if (auto labels = labels_for(days, step, columns, min_x, max_x, top, metrics, gap))
            return *labels;
    }
    return {};
}

} // namespace zelmo
