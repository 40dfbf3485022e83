// SPDX-License-Identifier: MIT
#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "zelmo_app/core/text_mark.h"

#include <optional>
#include <utility>

namespace zelmo {

class PhaseFinished;

// The history file's six column names, in order.
inline const QStringList CSV_HEADER = {
    ZELMO_TR_NOOP(QStringLiteral("日期")),     ZELMO_TR_NOOP(QStringLiteral("集中精力")),
    ZELMO_TR_NOOP(QStringLiteral("短暂休息")), ZELMO_TR_NOOP(QStringLiteral("长休息")),
    ZELMO_TR_NOOP(QStringLiteral("开始时间")), ZELMO_TR_NOOP(QStringLiteral("结束时间")),
};

// A trimmed decimal integer of ASCII digits with an optional sign, in int range;
// absent for anything else. Minute cells and the parts of a date are read with it.
std::optional<int> parse_decimal_int(QStringView text);

// Column name -> cell text; a missing column is simply absent.
using CsvRow = QHash<QString, QString>;

// One row of history.csv.
class SessionRecord
{
public:
    SessionRecord() = default;
    SessionRecord(QString date, std::optional<int> focus_minutes, std::optional<int> short_break_minutes,
                  std::optional<int> long_break_minutes, QString start_time, QString end_time)
        : _date(std::move(date))
        , _focus_minutes(focus_minutes)
        , _short_break_minutes(short_break_minutes)
        , _long_break_minutes(long_break_minutes)
        , _start_time(std::move(start_time))
        , _end_time(std::move(end_time))
    {
    }

    const QString &date() const { return _date; }
    std::optional<int> focus_minutes() const { return _focus_minutes; }
    std::optional<int> short_break_minutes() const { return _short_break_minutes; }
    std::optional<int> long_break_minutes() const { return _long_break_minutes; }
    const QString &start_time() const { return _start_time; }
    const QString &end_time() const { return _end_time; }

    static SessionRecord from_phase_finished(const PhaseFinished &finished);

    // The record's cells in CSV_HEADER order: the texts its row in the history file holds.
    QStringList cells() const;
    // The record of a row's cells in CSV_HEADER order; cells past the end of `cells`
    // count as missing. Throws std::invalid_argument when a minute cell is not an integer.
    static SessionRecord from_cells(const QList<QStringView> &cells);

    // cells() keyed by the column names.
    CsvRow to_csv_row() const;
    // from_cells() of the cells named by the columns; a name the row lacks is a missing cell.
    static SessionRecord from_csv_row(const CsvRow &row);

    friend bool operator==(const SessionRecord &a, const SessionRecord &b);
    friend bool operator!=(const SessionRecord &a, const SessionRecord &b) { return !(a == b); }

private:
    QString _date;
    std::optional<int> _focus_minutes;
    std::optional<int> _short_break_minutes;
    std::optional<int> _long_break_minutes;
    QString _start_time;
    QString _end_time;
};

// The sums of one day's phases: one date text of the history table, or one
// calendar day of the chart. The break sums and the count of rows serve the
// chart, which draws its columns from these.
class DailyStats
{
public:
    DailyStats() = default;
    DailyStats(QString date, int focus_count, qint64 focus_minutes, qint64 short_break_minutes = 0,
               qint64 long_break_minutes = 0, int record_count = 0);

    const QString &date() const { return _date; }
    // The date text as a calendar day; absent when it names none.
    std::optional<QDate> calendar_date() const;
    int focus_count() const { return _focus_count; }
    qint64 focus_minutes() const { return _focus_minutes; }
    qint64 short_break_minutes() const { return _short_break_minutes; }
    qint64 long_break_minutes() const { return _long_break_minutes; }
    // The rows summed up, also those without minutes.
    int record_count() const { return _record_count; }

    // These sums with one more row of the day.
    DailyStats with_record(const SessionRecord &record) const;
    // These sums with those of `other` added, under this date.
    DailyStats plus(const DailyStats &other) const;

    friend bool operator==(const DailyStats &a, const DailyStats &b);
    friend bool operator!=(const DailyStats &a, const DailyStats &b) { return !(a == b); }

private:
    QString _date;
    int _focus_count = 0;
    qint64 _focus_minutes = 0;
    qint64 _short_break_minutes = 0;
    qint64 _long_break_minutes = 0;
    int _record_count = 0;
};

} // namespace zelmo

// Lists of records are moved in bulk when they grow or are sorted.
Q_DECLARE_TYPEINFO(zelmo::SessionRecord, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(zelmo::DailyStats, Q_RELOCATABLE_TYPE);
