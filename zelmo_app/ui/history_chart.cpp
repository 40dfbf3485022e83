// SPDX-License-Identifier: MIT
#include "zelmo_app/ui/history_chart.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QToolTip>
#include <QVBoxLayout>

#include "zelmo_app/core/history_records.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/ui/history_chart_labels.h"
#include "zelmo_app/ui/history_chart_p.h"

#include <algorithm>
#include <cmath>

namespace zelmo {

namespace {

// Past this many minutes on the tallest day the axis counts hours.
constexpr qint64 MINUTE_AXIS_LIMIT = 120;
// With the tick at zero this gives at most six tick labels; _layout lowers the number further when
// the plot is short.
constexpr int MAX_INTERVALS = 5;
constexpr double LABEL_GAP = 8;
constexpr double AXIS_GAP = 6;
constexpr double RIGHT_MARGIN = 12;

// A break or focus value as a bar height: the history file accepts negative
// minutes, which no column can show.
qint64 drawn(qint64 minutes)
{
    return std::max<qint64>(0, minutes);
}

// Clamps each part before adding, so a negative part takes nothing off the others: 50, -10 and 15
// minutes give 65, the height _paint stacks for that day.
qint64 drawn_total(const DailyStats &day)
{
    return drawn(day.focus_minutes()) + drawn(day.short_break_minutes()) + drawn(day.long_break_minutes());
}

// Round steps: 1, 2, 5 times a power of ten, and the quarter and half hour in minutes.
QList<qint64> tick_steps(qint64 unit)
{
    QList<qint64> steps;
    // Hours start from an empty list, so value(-1, 0) below yields 0 and the steps begin 1, 2, 5,
    // 10. Minutes go on after 60 with 100, 200, 500.
    if (unit == 1)
        steps = {1, 2, 5, 10, 15, 20, 30, 60};
    for (qint64 power = 1; power <= qint64(1e15); power *= 10) {
        for (const qint64 factor : {1, 2, 5}) {
            // Keeps the list strictly ascending, which _layout needs to find the smallest step
            // that fits.
            if (power * factor > steps.value(steps.size() - 1, 0))
                steps.append(power * factor);
        }
    }
    return steps;
}

} // namespace

// Everything the drawing needs, worked out once per size, font and data.
struct HistoryChart::Layout
{
    QRectF plot;
    ColumnSpan columns;
    qint64 unit = 1; // minutes per axis unit: 1 or 60
    qint64 step = 1; // axis units per tick
    // At least 1, so axis_minutes() is not zero when y_of divides by it.
    int intervals = 1;
    double dpr = 1;
    QList<DateLabel> labels;

    // The minutes that the full plot height stands for. A tallest day of 130 minutes counted in
    // hours with step 1 needs 3 intervals, so the axis spans 180 minutes.
    double axis_minutes() const { return double(unit) * double(step) * intervals; }

    // Edges fall on device pixels, so bars and lines are crisp at any ratio.
    double snap(double v) const { return std::round(v * dpr) / dpr; }

    // Widget y grows downwards, so zero minutes lies at plot.bottom(): on a 180-minute axis 200
    // high, 90 minutes lies 100 above it.
    double y_of(double minutes) const { return snap(plot.bottom() - minutes / axis_minutes() * plot.height()); }

    // The bar of column `i` across the x axis, as [left, right).
    std::pair<double, double> bar_x(int i) const
    {
        const double slot = columns.slot_width;
        // A slot of 20 gets 3 free on either side and a bar 14 wide before snapping; below a width
        // of 4 the bars touch, as gaps would eat up the column.
        const double inset = slot >= 4 ? slot * 0.15 : 0;
        const double left = snap(columns.left + i * slot + inset);
        // Both edges may snap to the same pixel when there are many days, so the bar is kept at
        // least one device pixel wide.
        const double right = std::max(snap(columns.left + (i + 1) * slot - inset), left + 1 / dpr);
        return {left, right};
    }
};

HistoryChart::HistoryChart(QWidget *parent, TrayTheme theme)
    : QWidget(parent)
    , _theme(std::move(theme))
{
    setObjectName(QStringLiteral("history_chart"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The order of `days` is the order of the columns, and an index into it is what day_at returns.
// Painting and hit testing each build their layout from this list, so a repaint is all that a
// change needs.
void HistoryChart::set_days(QList<DailyStats> days)
{
    _days = std::move(days);
    update();
}

// Counts records, not minutes: a day whose records add up to zero still gets the axis instead of
// the message. False for an empty list, which also keeps day_at from dividing by a slot width of
// 0.
bool HistoryChart::has_records() const
{
    return std::any_of(_days.begin(), _days.end(), [](const DailyStats &day) { return day.record_count() > 0; });
}

// Derived from the long break's colour, so both kinds of break follow the theme together.
QColor HistoryChart::short_break_colour() const
{
    return _theme.break_bg().lighter(150);
}

QRectF HistoryChartInternals::plot_rect(const HistoryChart &chart)
{
    return chart._layout(chart.size(), chart.devicePixelRatioF()).plot;
}

QList<DateLabel> HistoryChartInternals::date_labels(const HistoryChart &chart)
{
    return chart._layout(chart.size(), chart.devicePixelRatioF()).labels;
}

// Multiplies back to minutes whatever the axis counts: step 1 in hours with 3 intervals gives 0,
// 60, 120, 180.
QList<qint64> HistoryChartInternals::tick_minutes(const HistoryChart &chart)
{
    const HistoryChart::Layout layout = chart._layout(chart.size(), chart.devicePixelRatioF());
    QList<qint64> ticks;
    for (int k = 0; k <= layout.intervals; ++k)
        ticks.append(k * layout.step * layout.unit);
    return ticks;
}

// _items_kept_whole finds the items by the dot with white space on both sides, so a translation
// must keep that separator for the line to wrap between items.
QString summary_text(const HistorySummary &summary, const QLocale &locale)
{
    // One sentence, so each language orders and punctuates it its own way.
    return fill(_(QStringLiteral("专注总计：{total}  ·  专注次数：{count}  ·  "
                                 "有记录日平均专注：{average}  ·  最长连续天数：{streak}")),
                {{"total", format_duration(summary.focus_minutes, locale)},
                 {"count", locale.toString(summary.focus_count)},
                 {"average", format_duration(summary.average_focus_minutes, locale)},
                 {"streak", locale.toString(summary.longest_streak)}});
}

// Copies the text item by item. In "A B  ·  C" the item "A B" is glued together, the spaces before
// the dot become no-break, and those after it stay ordinary, leaving one place to wrap.
QString _items_kept_whole(const QString &text)
{
    // Lines break at spaces and, in Chinese and Japanese, between any two
    // characters: inside an item the spaces become no-break spaces and a word
    // joiner (U+2060, drawn as nothing) sits between every two characters.
    static const QRegularExpression separator(QStringLiteral("\\s+·\\s+"));
    QString out;
    qsizetype from = 0;
    const auto keep_whole = [&out](QStringView item) {
        for (qsizetype i = 0; i < item.size(); ++i) {
            // A joiner before a low surrogate would tear apart a character that takes two UTF-16
            // units.
            if (i > 0 && !item[i].isLowSurrogate())
                out += QChar(0x2060);
            out += item[i] == QLatin1Char(' ') ? QChar(QChar::Nbsp) : item[i];
        }
    };
    for (auto it = separator.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        keep_whole(QStringView(text).mid(from, match.capturedStart() - from));
        // The break falls after the dot, so no line starts with one.
        const QString gap = match.captured();
        // Always found, since the pattern matches only around a dot.
        const qsizetype dot = gap.indexOf(QChar(0xB7));
        out += QString(gap.left(dot)).replace(QLatin1Char(' '), QChar(QChar::Nbsp));
        out += gap.mid(dot);
        from = match.capturedEnd();
    }
    // The last item has no separator after it; without any match this is the whole text.
    keep_whole(QStringView(text).mid(from));
    return out;
}

// Any point in a day's slot counts, also above its bar or in the gap beside it. The right and
// bottom edges are excluded, so a point there belongs to no day.
int HistoryChart::day_at(const QPointF &pos) const
{
    if (!has_records())
        return -1;
    const Layout layout = _layout(size(), devicePixelRatioF());
    if (pos.y() < layout.plot.top() || pos.y() >= layout.plot.bottom() || pos.x() < layout.plot.left()
        || pos.x() >= layout.plot.right())
        return -1;
    // With the columns starting at 40 and slots of 20, x = 95 gives 2.75 and so day 2. The check
    // on the next line catches a quotient that rounds up to the number of days.
    const int index = int((pos.x() - layout.columns.left) / layout.columns.slot_width);
    return index >= 0 && index < _days.size() ? index : -1;
}

QString HistoryChart::tooltip_text(int index) const
{
    if (index < 0 || index >= _days.size())
        return {};
    const DailyStats &day = _days[index];
    const QLocale locale = interface_locale();
    // A day without a calendar date yields an invalid QDate, which QLocale turns into an empty
    // string.
    QStringList lines{locale.toString(day.calendar_date().value_or(QDate()), QLocale::LongFormat)};
    // The sums go in as stored, without drawn(), so a negative one is not shown as zero here
    // although it has no bar.
    const std::pair<QString, qint64> sums[] = {
        {_(QStringLiteral("集中精力")), day.focus_minutes()},
        {_(QStringLiteral("短暂休息")), day.short_break_minutes()},
        {_(QStringLiteral("长休息")), day.long_break_minutes()},
    };
    for (const auto &[name, minutes] : sums) {
        lines.append(
            fill(_(QStringLiteral("{name}：{value}")), {{"name", name}, {"value", format_minutes(minutes, locale)}}));
    }
    return lines.join(QLatin1Char('\n'));
}

QSize HistoryChart::sizeHint() const
{
    return QSize(640, 320);
}

QSize HistoryChart::minimumSizeHint() const
{
    return QSize(240, 140);
}

void HistoryChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The scale to device pixels: the screen's ratio, or the target's when the
    // widget is rendered into an image of another ratio.
    const double scale = std::abs(painter.deviceTransform().m22());
    // m22 is the vertical scale, negative in a flipped painter and zero after a quarter turn; zero
    // falls back to the widget's own ratio.
    _paint(painter, _layout(size(), scale > 0 ? scale : devicePixelRatioF()));
}

bool HistoryChart::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = day_at(help->pos());
        if (index >= 0)
            QToolTip::showText(help->globalPos(), tooltip_text(index), this);
        else
            QToolTip::hideText();
        // Reports the event as handled, so QWidget's own tooltip handling does not run.
        return true;
    }
    return QWidget::event(event);
}

// The order matters: the plot height limits the number of ticks, the step decides the tick labels,
// their width fixes the left edge, and only then can the columns and date labels be placed.
HistoryChart::Layout HistoryChart::_layout(const QSizeF &size, double dpr) const
{
    Layout layout;
    layout.dpr = dpr > 0 ? dpr : 1;
    const QFontMetricsF metrics(font());
    const double line = metrics.height();
    // The unit's line, then room for half of the top tick's label.
    const double top = layout.snap(1.5 * line + AXIS_GAP);
    // Leaves one text line for the dates with a gap above and below it.
    const double bottom = layout.snap(size.height() - line - 2 * AXIS_GAP);
    // A widget shorter than its text rows would otherwise give a negative height.
    const double plot_height = std::max(1.0, bottom - top);

    qint64 tallest = 0;
    for (const DailyStats &day : _days)
        tallest = std::max(tallest, drawn_total(day));
    // Exactly 120 minutes still counts in minutes; 121 switches to hours.
    layout.unit = tallest > MINUTE_AXIS_LIMIT ? 60 : 1;
    const double tallest_units = double(tallest) / double(layout.unit);
    // Ticks at least two text lines apart, so their labels never touch.
    const int max_intervals = std::clamp(int(plot_height / (2 * line)), 1, MAX_INTERVALS);
    // Takes the first step that reaches the tallest day. For 100 minutes and at most 3 intervals,
    // 30 reaches only 90, so 60 is taken, and 2 intervals make a 120-minute axis.
    for (const qint64 step : tick_steps(layout.unit)) {
        layout.step = step;
        if (double(step) * max_intervals >= tallest_units)
            break;
    }
    // Records without any drawable minutes leave the tallest at 0; one interval still gives a
    // usable axis.
    layout.intervals = std::max(1, int(std::ceil(tallest_units / double(layout.step))));

    const QLocale locale = interface_locale();
    double label_width = 0;
    for (int k = 0; k <= layout.intervals; ++k)
        label_width = std::max(label_width, metrics.horizontalAdvance(locale.toString(k * layout.step)));
    const double left = layout.snap(label_width + 2 * AXIS_GAP);
    const double right = layout.snap(std::max(left + 1, size.width() - RIGHT_MARGIN));
    layout.plot = QRectF(QPointF(left, top), QPointF(right, top + plot_height));
    // No days means a slot width of 0 rather than a division by zero.
    layout.columns = ColumnSpan{left, _days.isEmpty() ? 0 : (right - left) / _days.size()};
    // The labels may use the whole widget width, not just the plot, so the first one can reach
    // under the tick labels.
    layout.labels =
        thin_date_labels(_days, layout.columns, 0, size.width(), layout.plot.bottom() + AXIS_GAP, metrics, LABEL_GAP);
    return layout;
}

void HistoryChart::_paint(QPainter &painter, const Layout &layout) const
{
    const QColor text = palette().color(QPalette::WindowText);
    painter.setFont(font());
    painter.setPen(text);
    if (!has_records()) {
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, _(QStringLiteral("所选范围内没有记录")));
        return;
    }

    const QRectF &plot = layout.plot;
    // One device pixel in widget units: 0.5 at a ratio of 2.
    const double hairline = 1 / layout.dpr;
    QColor grid = text;
    grid.setAlpha(45);
    QColor axis = text;
    axis.setAlpha(170);
    const QLocale locale = interface_locale();
    const QFontMetricsF metrics(font());

    // Unit above the tick labels, the ticks and their grid lines.
    const QString unit = layout.unit == 1 ? _(QStringLiteral("分钟")) : _(QStringLiteral("小时"));
    painter.drawText(QRectF(0, 0, width(), metrics.height()), Qt::AlignLeft | Qt::AlignTop, unit);
    for (int k = 0; k <= layout.intervals; ++k) {
        const qint64 value = k * layout.step;
        const double y = layout.y_of(double(value * layout.unit));
        // No grid line at zero, where the stronger axis line is drawn after the bars.
        if (k > 0)
            painter.fillRect(QRectF(plot.left(), y, plot.width(), hairline), grid);
        painter.drawText(QRectF(0, y - metrics.height() / 2, plot.left() - AXIS_GAP, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, locale.toString(value));
    }

    // Focus at the bottom of each column, the short and then the long breaks on top.
    const QColor colours[] = {focus_colour(), short_break_colour(), long_break_colour()};
    for (int i = 0; i < _days.size(); ++i) {
        const DailyStats &day = _days[i];
        const auto [x0, x1] = layout.bar_x(i);
        const qint64 segments[] = {drawn(day.focus_minutes()), drawn(day.short_break_minutes()),
                                   drawn(day.long_break_minutes())};
        // Running sum in minutes. Each segment starts at the same snapped y where the last one
        // ended, so rounding opens no gap: 50 focus and 10 short break minutes span 0 to 50 and 50
        // to 60.
        qint64 below = 0;
        for (int s = 0; s < 3; ++s) {
            if (segments[s] == 0)
                continue;
            const double y_bottom = layout.y_of(double(below));
            below += segments[s];
            const double y_top = layout.y_of(double(below));
            // A segment under a device pixel high can snap to nothing; its minutes still count in
            // `below`.
            if (y_bottom > y_top)
                painter.fillRect(QRectF(QPointF(x0, y_top), QPointF(x1, y_bottom)), colours[s]);
        }
    }
    // Starts at the bars' lower edge and runs downwards, so it hides no part of them.
    painter.fillRect(QRectF(plot.left(), layout.y_of(0), plot.width(), hairline), axis);

    for (const DateLabel &label : layout.labels)
        painter.drawText(label.rect, Qt::AlignCenter, label.text);
}

HistoryChartPage::HistoryChartPage(QWidget *parent, TrayTheme theme)
    : QWidget(parent)
{
    _summary_label = new QLabel(this);
    _summary_label->setObjectName(QStringLiteral("chart_summary"));
    _summary_label->setTextFormat(Qt::PlainText);
    _summary_label->setWordWrap(true);
    _legend = new QLabel(this);
    _legend->setObjectName(QStringLiteral("chart_legend"));
    // The legend is built as HTML for its coloured squares, while the summary above is shown
    // literally.
    _legend->setTextFormat(Qt::RichText);
    _chart = new HistoryChart(this, std::move(theme));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_summary_label);
    layout->addWidget(_legend);
    layout->addWidget(_chart, 1);
    // Must come last, as it writes to both labels and reads the colours from the chart.
    _update_texts();
}

QString HistoryChartPage::title()
{
    return _(QStringLiteral("图表"));
}

void HistoryChartPage::set_stats(const QList<DailyStats> &stats, const DateRange &range)
{
    QList<DailyStats> days = chart_days(stats, range);
    // Has to run before the list is moved into the chart; both then describe the same days.
    _summary = summarize(days);
    _chart->set_days(std::move(days));
    _update_texts();
}

// The stored summary is only formatted again. The chart looks up its unit and message while
// painting, so a repaint is enough.
void HistoryChartPage::retranslate_ui()
{
    _update_texts();
    _chart->update();
}

void HistoryChartPage::_update_texts()
{
    _summary_label->setText(_items_kept_whole(summary_text(_summary, interface_locale())));
    QStringList items;
    const std::pair<QColor, QString> entries[] = {
        {_chart->focus_colour(), _(QStringLiteral("集中精力"))},
        {_chart->short_break_colour(), _(QStringLiteral("短暂休息"))},
        {_chart->long_break_colour(), _(QStringLiteral("长休息"))},
    };
    // The names are escaped because the label reads rich text, and the colours come from the chart
    // so that the squares match the bars.
    for (const auto &[colour, name] : entries)
        items.append(
            QStringLiteral("<span style=\"color:%1\">&#9632;</span>&nbsp;%2").arg(colour.name(), name.toHtmlEscaped()));
    _legend->setText(items.join(QStringLiteral("&nbsp;&nbsp;&nbsp;")));
}

} // namespace zelmo
