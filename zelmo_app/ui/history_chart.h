// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

#include "zelmo_app/core/history_summary.h"
#include "zelmo_app/ui/tray_icon.h"

class QLabel;
class QPainter;

namespace zelmo {

class DailyStats;

// Stacked columns of focus and break minutes, one per calendar day, oldest on
// the left. Bars take the tray theme's colours; axis and text the palette's.
class HistoryChart : public QWidget
{
    Q_OBJECT

public:
    explicit HistoryChart(QWidget *parent = nullptr, TrayTheme theme = TrayTheme());

    void set_days(QList<DailyStats> days);
    const QList<DailyStats> &days() const { return _days; }
    // Whether any day of the range has a record; without one the chart says so.
    bool has_records() const;

    const TrayTheme &theme() const { return _theme; }
    QColor focus_colour() const { return _theme.focus_bg(); }
    QColor short_break_colour() const;
    QColor long_break_colour() const { return _theme.break_bg(); }

    // The day whose column lies under `pos`, or -1.
    int day_at(const QPointF &pos) const;
    QString tooltip_text(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend struct HistoryChartInternals;
    struct Layout;
    Layout _layout(const QSizeF &size, double dpr) const;
    void _paint(QPainter &painter, const Layout &layout) const;

    TrayTheme _theme;
    QList<DailyStats> _days;
};

// The chart tab: the summary line, a legend and the chart, for one filtered range.
class HistoryChartPage : public QWidget
{
    Q_OBJECT

public:
    explicit HistoryChartPage(QWidget *parent = nullptr, TrayTheme theme = TrayTheme());

    // The tab's title in the current language.
    static QString title();

    // Shows the daily rows of the filtered records over the days of `range`.
    void set_stats(const QList<DailyStats> &stats, const DateRange &range);
    void retranslate_ui();

private:
    friend struct HistoryChartInternals;
    void _update_texts();

    HistorySummary _summary;
    QLabel *_summary_label = nullptr;
    QLabel *_legend = nullptr;
    HistoryChart *_chart = nullptr;
};

} // namespace zelmo
