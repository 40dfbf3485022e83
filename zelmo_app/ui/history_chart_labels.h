// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QRectF>
#include <QString>

#include "zelmo_app/core/history_summary.h"

class QFontMetricsF;

namespace zelmo {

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
QList<DateLabel> thin_date_labels(const QList<DailyStats> &days, ColumnSpan columns, double min_x, double max_x,
                                  double top, const QFontMetricsF &metrics, double gap);

} // namespace zelmo
