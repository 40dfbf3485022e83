// SPDX-License-Identifier: MIT
#include "zelmo_app/ui/history_window.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "zelmo_app/core/history_records.h"
#include "zelmo_app/core/history_summary.h"
#include "zelmo_app/core/logging.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/storage/storage_csv.h"
#include "zelmo_app/ui/history_chart.h"
#include "zelmo_app/ui/history_window_p.h"

#include <exception>
#include <utility>

namespace zelmo {

namespace {

const QStringList RECORD_HEADER_KEYS = CSV_HEADER;
const QStringList STATS_HEADER_KEYS = {
    ZELMO_TR_NOOP(QStringLiteral("日期")),
    ZELMO_TR_NOOP(QStringLiteral("专注时钟数")),
    ZELMO_TR_NOOP(QStringLiteral("专注总分钟")),
};

const char *const TITLE = ZELMO_TR_NOOP("历史记录");
const char *const FROM_SPECIAL = ZELMO_TR_NOOP("开始日期");
const char *const TO_SPECIAL = ZELMO_TR_NOOP("结束日期");
const char *const BUTTON_APPLY = ZELMO_TR_NOOP("筛选/刷新");
const char *const BUTTON_CLEAR = ZELMO_TR_NOOP("清除筛选");
const char *const LABEL_FROM = ZELMO_TR_NOOP("从");
const char *const LABEL_TO = ZELMO_TR_NOOP("到");
const char *const TAB_RECORDS = ZELMO_TR_NOOP("记录明细");
const char *const TAB_STATS = ZELMO_TR_NOOP("每日统计");
const char *const READ_ERROR = ZELMO_TR_NOOP("无法读取历史记录文件：{path}");

constexpr int DATE_DAYS_BACK = 7;
constexpr QSize MINIMUM_SIZE(860, 520);
// Of the screen's free area, what the first size may take: the rest is left
// for the window frame the window manager adds.
constexpr int SCREEN_SHARE_PERCENT = 90;
constexpr int COLUMN_PADDING = 20;

// Sizes the columns to their contents and headers. Contents-tight columns run
// into each other, so each gets some air.
void fit_columns(QTableWidget *table)
{
    table->resizeColumnsToContents();
    for (int column = 0; column + 1 < table->columnCount(); ++column)
        table->setColumnWidth(column, table->columnWidth(column) + COLUMN_PADDING);
}

// The date edits and their calendars speak the interface language, not the system's.
void apply_language_locale(QDateEdit *edit)
{
    const QLocale locale = interface_locale();
    edit->setLocale(locale);
    edit->calendarWidget()->setLocale(locale);
}

// Sizes the edit to its widest text in its language and font: a date of the
// widest digits, or the special text. Qt's own size hint leaves its line edit a
// pixel or two short of the margins and cursor it keeps beside the text (the
// last digit was cut), and is not asked anew when the special text changes.
void fit_date_edit(QDateEdit *edit)
{
    edit->ensurePolished();
    const QFontMetrics metrics = edit->fontMetrics();
    QChar widest_digit = u'0';
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest_digit))
            widest_digit = QChar(digit);
    }
    QString date = edit->locale().toString(edit->maximumDate(), edit->displayFormat());
    for (QChar &c : date) {
        if (c.isDigit())
            c = widest_digit;
    }
    const int text = qMax(metrics.horizontalAdvance(date), metrics.horizontalAdvance(edit->specialValueText()));
    // QLineEdit's 2 px on either side, 1 px and the cursor's.
    const int field = text + 2 * 2 + 2;
    // What the style puts round the edit field: the frame and the calendar's arrow.
    QStyleOptionComboBox option;
    option.initFrom(edit);
    option.editable = true;
    option.frame = true;
    option.subControls = QStyle::SC_All;
    constexpr int PROBE_WIDTH = 1000;
    option.rect = QRect(0, 0, PROBE_WIDTH, edit->sizeHint().height());
    const QRect inner = edit->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, edit);
    edit->setMinimumWidth(field + PROBE_WIDTH - inner.width());
}

QDateEdit *make_date_edit(const QString &special_text, const QDate &date, QWidget *parent)
{
    auto *edit = new QDateEdit(parent);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setSpecialValueText(special_text);
    edit->setDate(date);
    apply_language_locale(edit);
    fit_date_edit(edit);
    return edit;
}

// A read-only cell; the tables are not editable, and no path should make a cell so.
QTableWidgetItem *make_item(const QString &text, Qt::Alignment alignment = {})
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (alignment)
        item->setTextAlignment(alignment);
    return item;
}

// Drops the old selection and rows beyond `rows`; the cells are then set anew.
void start_filling(QTableWidget *table, int rows)
{
    table->clearSelection();
    table->setRowCount(rows);
    table->scrollToTop();
}

} // namespace

QStringList _tr_headers(const QStringList &keys)
{
    QStringList out;
    out.reserve(keys.size());
    for (const QString &key : keys)
        out.append(_(key));
    return out;
}

HistoryWindow::HistoryWindow(CsvStorage *storage, QWidget *parent)
    : QDialog(parent)
    , _storage(storage)
{
    setWindowTitle(_(TITLE));
    setMinimumSize(MINIMUM_SIZE);

    const QDate today = QDate::currentDate();
    _from_date = make_date_edit(_(FROM_SPECIAL), today.addDays(-DATE_DAYS_BACK), this);
    _from_date->setObjectName(QStringLiteral("from_date"));
    _to_date = make_date_edit(_(TO_SPECIAL), today, this);
    _to_date->setObjectName(QStringLiteral("to_date"));

    _btn_apply = new QPushButton(_(BUTTON_APPLY), this);
    _btn_apply->setObjectName(QStringLiteral("btn_apply"));
    _btn_clear = new QPushButton(_(BUTTON_CLEAR), this);
    _btn_clear->setObjectName(QStringLiteral("btn_clear"));
    _label_from = new QLabel(_(LABEL_FROM), this);
    _label_from->setObjectName(QStringLiteral("label_from"));
    _label_to = new QLabel(_(LABEL_TO), this);
    _label_to->setObjectName(QStringLiteral("label_to"));

    auto *filter_row = new QHBoxLayout;
    filter_row->addWidget(_label_from);
    filter_row->addWidget(_from_date);
    filter_row->addWidget(_label_to);
    filter_row->addWidget(_to_date);
    filter_row->addSpacing(12);
    filter_row->addWidget(_btn_apply);
    filter_row->addWidget(_btn_clear);
    filter_row->addStretch(1);

    // Shown only after a failed read, so the user learns why nothing changed.
    _read_error = new QLabel(this);
    _read_error->setObjectName(QStringLiteral("read_error"));
    _read_error->setTextFormat(Qt::PlainText);
    _read_error->setWordWrap(true);
    _read_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette error_palette = _read_error->palette();
    error_palette.setColor(QPalette::WindowText, QColor(0xb0, 0x20, 0x20));
    _read_error->setPalette(error_palette);
    _read_error->hide();

    _tabs = new QTabWidget(this);
    _tabs->setObjectName(QStringLiteral("tabs"));
    _records_table = _build_records_table();
    _records_table->setObjectName(QStringLiteral("records_table"));
    _stats_table = _build_stats_table();
    _stats_table->setObjectName(QStringLiteral("stats_table"));
    for (const auto &[table, title] : {std::pair{_records_table, TAB_RECORDS}, std::pair{_stats_table, TAB_STATS}}) {
        auto *page = new QWidget;
        auto *page_layout = new QVBoxLayout(page);
        page_layout->addWidget(table);
        page->setFocusProxy(table);
        _tabs->addTab(page, _(title));
    }
    _chart_page = new HistoryChartPage;
    _chart_page->setObjectName(QStringLiteral("chart_page"));
    _tabs->addTab(_chart_page, HistoryChartPage::title());

    auto *root = new QVBoxLayout(this);
    root->addLayout(filter_row);
    root->addWidget(_read_error);
    root->addWidget(_tabs);

    // Ctrl+Tab, wherever the focus is: the tables would take it to move between cells.
    auto *next_tab = new QShortcut(QKeySequence::NextChild, this);
    connect(next_tab, &QShortcut::activated, this, [this] { _step_tab(1); });
    auto *previous_tab = new QShortcut(QKeySequence::PreviousChild, this);
    connect(previous_tab, &QShortcut::activated, this, [this] { _step_tab(-1); });

    connect(_btn_apply, &QPushButton::clicked, this, &HistoryWindow::refresh);
    connect(_btn_clear, &QPushButton::clicked, this, &HistoryWindow::clear_filter);

    refresh();
}

void HistoryWindow::refresh()
{
    const DateRange range = _current_range();
    // Only the records inside the range are kept while reading: a long history is
    // then never held whole, and its memory does not stay pinned under the tables.
    const auto in_range = [&range](const SessionRecord &record) {
        const std::optional<QDate> date = _parse_date(record.date());
        return date && range.contains(*date);
    };
    QList<SessionRecord> kept;
    try {
        kept = _storage->read_all(in_range);
    } catch (const std::exception &) {
        // The tables keep what they showed; the message names the file.
        qCWarning(lcStorageCsv, "failed to read history from %s",
                  qUtf8Printable(QDir::toNativeSeparators(_storage->path())));
        _show_read_error(_storage->path());
        return;
    }
    _read_error_path.reset();
    _read_error->hide();
    _read_error->clear();

    _render_records(kept);
    // One aggregation serves the table and the chart.
    const QList<DailyStats> stats = _storage->aggregate_daily(kept);
    _render_stats(stats);
    _chart_page->set_stats(stats, range);
}

void HistoryWindow::clear_filter()
{
    const QDate today = QDate::currentDate();
    _from_date->setDate(today.addDays(-DATE_DAYS_BACK));
    _to_date->setDate(today);
    refresh();
}

void HistoryWindow::retranslate_ui()
{
    setWindowTitle(_(TITLE));
    _from_date->setSpecialValueText(_(FROM_SPECIAL));
    _to_date->setSpecialValueText(_(TO_SPECIAL));
    apply_language_locale(_from_date);
    apply_language_locale(_to_date);
    fit_date_edit(_from_date);
    fit_date_edit(_to_date);
    _label_from->setText(_(LABEL_FROM));
    _label_to->setText(_(LABEL_TO));
    _btn_apply->setText(_(BUTTON_APPLY));
    _btn_clear->setText(_(BUTTON_CLEAR));
    _records_table->setHorizontalHeaderLabels(_tr_headers(RECORD_HEADER_KEYS));
    _stats_table->setHorizontalHeaderLabels(_tr_headers(STATS_HEADER_KEYS));
    // Headers in another language have other widths; the cells stay as they are.
    fit_columns(_records_table);
    fit_columns(_stats_table);
    _tabs->setTabText(0, _(TAB_RECORDS));
    _tabs->setTabText(1, _(TAB_STATS));
    _tabs->setTabText(2, HistoryChartPage::title());
    _chart_page->retranslate_ui();
    _retranslate_read_error();
}

void HistoryWindow::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        if (!_fitted) {
            _fitted = true;
            _fit_to_screen();
        } else {
            // Phases may have ended while it was hidden; the first show follows
            // the read the window was made with.
            refresh();
        }
        _focus_current_page();
    }
    QDialog::showEvent(event);
}

void HistoryWindow::_focus_current_page()
{
    if (_tabs->currentWidget() == _chart_page)
        _tabs->tabBar()->setFocus(Qt::OtherFocusReason);
    else
        _tabs->currentWidget()->setFocus(Qt::OtherFocusReason);
}

void HistoryWindow::_step_tab(int step)
{
    const int count = _tabs->count();
    _tabs->setCurrentIndex((_tabs->currentIndex() + step + count) % count);
    _focus_current_page();
}

void HistoryWindow::_fit_to_screen()
{
    // At 200 % a 1280×800 screen is 640×400 pixels to Qt: the minimum size gives
    // way, so the window never opens larger than the screen.
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    const QSize room = free.size() * SCREEN_SHARE_PERCENT / 100;
    setMinimumSize(MINIMUM_SIZE.boundedTo(room));
    resize(sizeHint().expandedTo(minimumSize()).boundedTo(room));
    move(free.center() - QPoint(width() / 2, height() / 2));
}

QTableWidget *HistoryWindow::_build_records_table()
{
    return _build_table(RECORD_HEADER_KEYS);
}

QTableWidget *HistoryWindow::_build_stats_table()
{
    return _build_table(STATS_HEADER_KEYS);
}

QTableWidget *HistoryWindow::_build_table(const QStringList &header_keys)
{
    auto *table = new QTableWidget(0, int(header_keys.size()), this);
    table->setHorizontalHeaderLabels(_tr_headers(header_keys));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSortingEnabled(false);
    table->horizontalHeader()->setStretchLastSection(true);
    // Row numbers mean nothing here, and rows one text line high read like a list.
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().lineSpacing() + 10);
    table->setAlternatingRowColors(true);
    // Sizing the columns measures this many rows, not the whole history: the
    // dates and times all have one width, and the headers outgrow the minutes.
    table->horizontalHeader()->setResizeContentsPrecision(200);
    return table;
}

DateRange HistoryWindow::_current_range() const
{
    const QDate from = _from_date->date();
    const QDate to = _to_date->date();
    return DateRange(from.isValid() ? std::optional<QDate>(from) : std::nullopt,
                     to.isValid() ? std::optional<QDate>(to) : std::nullopt);
}

void HistoryWindow::_render_records(const QList<SessionRecord> &records)
{
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    start_filling(_records_table, int(records.size()));
    for (int row = 0; row < records.size(); ++row) {
        const QStringList cells = records[row].cells();
        for (int column = 0; column < cells.size(); ++column) {
            // The three minute columns.
            const bool minutes = column >= 1 && column <= 3;
            _records_table->setItem(row, column, make_item(cells[column], minutes ? right : Qt::Alignment()));
        }
    }
    fit_columns(_records_table);
}

void HistoryWindow::_render_stats(const QList<DailyStats> &stats)
{
    start_filling(_stats_table, int(stats.size()));
    for (int row = 0; row < stats.size(); ++row) {
        const DailyStats &day = stats[row];
        _stats_table->setItem(row, 0, make_item(day.date()));
        _stats_table->setItem(row, 1, make_item(QString::number(day.focus_count())));
        _stats_table->setItem(row, 2, make_item(QString::number(day.focus_minutes())));
    }
    fit_columns(_stats_table);
}

void HistoryWindow::_show_read_error(const QString &path)
{
    _read_error_path = path;
    _retranslate_read_error();
    _read_error->show();
}

void HistoryWindow::_retranslate_read_error()
{
    if (!_read_error_path)
        return;
    // Translated first, then filled: the path never passes through the translator.
    _read_error->setText(fill(_(READ_ERROR), {{"path", *_read_error_path}}));
}

} // namespace zelmo
