// SPDX-License-Identifier: MIT
#pragma once

#include <QDate>
#include <QObject>

#include "zelmo_app/core/history_records.h"

#include <functional>

class QTimer;

namespace zelmo {

// Today's finished focus phases and their minutes, by the local date a phase
// started on, as the history dates its rows. Filled once from the history and
// kept up to date from each finished phase, so nothing rereads the file.
class TodayCount : public QObject
{
    Q_OBJECT

public:
    // `today` tells the local date; tests replace it.
    explicit TodayCount(QObject *parent = nullptr, std::function<QDate()> today = &QDate::currentDate);
    ~TodayCount() override;

    // The sums for today: zero when those held are of another day.
    int focus_count() const;
    qint64 focus_minutes() const;

    // The sums of `day`, as read from the history; replaces what was held.
    void set(const QDate &day, const DailyStats &sums);
    // One more finished phase; a record of another day than the one held
    // counts only when it is later, and then starts that day afresh.
    void add(const SessionRecord &record);

Q_SIGNALS:
    // The figures changed: a phase counted, the history read, or a new day began.
    void changed();

private:
    bool _holds_today() const;
    // Wakes once at the next local midnight, for the new day's zero.
    void _arm_midnight();

    std::function<QDate()> _today;
    QDate _day;
    int _focus_count = 0;
    qint64 _focus_minutes = 0;
    QTimer *_midnight = nullptr;
};

} // namespace zelmo
