// SPDX-License-Identifier: MIT
#pragma once

// Test-only access to the chart tab's internals; not part of its interface.

#include <QList>
#include <QLocale>
#include <QRectF>
#include <QString>

#include "zelmo_app/core/history_summary.h"
#include "zelmo_app/ui/history_chart.h"
#include "zelmo_app/ui/history_chart_labels.h"

namespace zelmo {

struct HistoryChartInternals
{
    // The geometry as drawn at the widget's current size.
    static QRectF plot_rect(const HistoryChart &chart);
    static QList<DateLabel> date_labels(const HistoryChart &chart);
    // The vertical ticks, in minutes, bottom first.
    static QList<qint64> tick_minutes(const HistoryChart &chart);

    static HistoryChart *chart(const HistoryChartPage &page) { return page._chart; }
    static const HistorySummary &summary(const HistoryChartPage &page) { return page._summary; }
};

// The translated summary line.
QString summary_text(const HistorySummary &summary, const QLocale &locale);
// `text` as the summary label shows it: a line may break between its items,
// which " · " separates, never inside one.
QString _items_kept_whole(const QString &text);

} // namespace zelmo
