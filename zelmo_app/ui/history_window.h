// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include "zelmo_app/core/history_records.h"

#include <optional>

class QDateEdit;
class QLabel;
class QPushButton;
class QShowEvent;
class QTabWidget;
class QTableWidget;

namespace zelmo {

class CsvStorage;
class DailyStats;
class DateRange;
class HistoryChartPage;

// Browses the history file: one table of records and one of daily focus
// totals, both limited to the date range in the two date fields. Each show
// after the first rereads the file; the focus starts on the table, and
// Ctrl+Tab and Ctrl+Shift+Tab go through the tabs.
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

protected:
    // The first show fits the window inside its screen's free area; later
    // ones reread the history, for the range and tab as they are.
    void showEvent(QShowEvent *event) override;

private:
    void _fit_to_screen();
    // The current tab's table, or the tab bar on the chart's tab.
    void _focus_current_page();
    void _step_tab(int step);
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
    bool _fitted = false;
};

} // namespace zelmo
