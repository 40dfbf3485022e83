#pragma once

#include <QDate>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QDateEdit;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace zelmo {

class CsvStorage;
class DailyStats;
class HistoryChartPage;
class SessionRecord;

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
std::optional<QDate> _parse_date(const QString &value);

// Browses the history file: one table of records and one of daily focus
// totals, both limited to the date range in the two date fields.
class HistoryWindow : public QDialog
{
    Q_OBJECT

public:
    explicit HistoryWindow(CsvStorage *storage, QWidget *parent = nullptr);

    // Rereads the history and refills both tables for the range in the date fields.
    void refresh();
    // Back to the last seven days and today, then refresh.
    void clear_filter();
    // Resets the visible texts to the current language; data and dates stay.
    void retranslate_ui();

private:
    QTableWidget *_build_records_table();
    QTableWidget *_build_stats_table();
    QTableWidget *_build_table(const QStringList &header_keys);
    DateRange _current_range() const;
    void _render_records(const QList<SessionRecord> &records);
    void _render_stats(const QList<DailyStats> &stats);
    void _show_read_error(const QString &path);
    void _retranslate_read_error();

    CsvStorage *_storage;
    QDateEdit *_from_date = nullptr;
    QDateEdit *_to_date = nullptr;
    QPushButton *_btn_apply = nullptr;
    QPushButton *_btn_clear = nullptr;
    QLabel *_label_from = nullptr;
    QLabel *_label_to = nullptr;
    QLabel *_read_error = nullptr;
    QTabWidget *_tabs = nullptr;
    QTableWidget *_records_table = nullptr;
    QTableWidget *_stats_table = nullptr;
    HistoryChartPage *_chart_page = nullptr;
    // The file named by the message while it is shown.
    std::optional<QString> _read_error_path;
};

} // namespace zelmo
