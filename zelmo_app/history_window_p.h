#pragma once

// Internals of the History window, reachable for its tests.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QStringView>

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

// The translations of `keys`, in the same order.
QStringList _tr_headers(const QStringList &keys);
// The calendar date of `d`; QDate already is one.
QDate _qdate_to_date(const QDate &d);
// "year-month-day" with decimal parts (leading zeros optional) as a real date;
// anything else gives no date.
std::optional<QDate> _parse_date(QStringView value);

} // namespace zelmo
