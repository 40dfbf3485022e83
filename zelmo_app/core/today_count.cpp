// SPDX-License-Identifier: MIT
#include "zelmo_app/core/today_count.h"

#include <QDateTime>
#include <QTimer>

#include "zelmo_app/core/history_summary.h"

#include <algorithm>

namespace zelmo {

TodayCount::TodayCount(QObject *parent, std::function<QDate()> today)
    : QObject(parent)
    , _today(std::move(today))
    , _day(_today())
{
    _midnight = new QTimer(this);
    _midnight->setSingleShot(true);
    // A day boundary is no moment to be exact to the millisecond.
    _midnight->setTimerType(Qt::VeryCoarseTimer);
    connect(_midnight, &QTimer::timeout, this, [this] {
        Q_EMIT changed();
        _arm_midnight();
    });
    _arm_midnight();
}

TodayCount::~TodayCount() = default;

bool TodayCount::_holds_today() const
{
    return _day == _today();
}

int TodayCount::focus_count() const
{
    return _holds_today() ? _focus_count : 0;
}

qint64 TodayCount::focus_minutes() const
{
    return _holds_today() ? _focus_minutes : 0;
}

void TodayCount::set(const QDate &day, const DailyStats &sums)
{
    _day = day;
    _focus_count = sums.focus_count();
    _focus_minutes = sums.focus_minutes();
    Q_EMIT changed();
}

void TodayCount::add(const SessionRecord &record)
{
    const std::optional<QDate> day = _parse_date(record.date());
    if (!day || !record.focus_minutes())
        return;
    if (*day < _day)
        return;
    if (*day > _day) {
        _day = *day;
        _focus_count = 0;
        _focus_minutes = 0;
    }
    _focus_count += 1;
    _focus_minutes += *record.focus_minutes();
    Q_EMIT changed();
}

void TodayCount::_arm_midnight()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime next = QDateTime(now.date().addDays(1), QTime(0, 0));
    // A second late, so the new date has surely begun; at least a minute, so
    // a clock that jumps cannot make it spin.
    const qint64 ms = std::max<qint64>(60 * 1000, now.msecsTo(next) + 1000);
    _midnight->start(int(std::min<qint64>(ms, 25 * 3600 * 1000)));
}

} // namespace zelmo
