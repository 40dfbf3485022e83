#include "zelmo_app/history_window.h"

#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/logging.h"
#include "zelmo_app/models.h"
#include "zelmo_app/storage_csv.h"

#include <array>
#include <exception>
#include <utility>

namespace zelmo {

namespace {

const QStringList RECORD_HEADER_KEYS = CSV_HEADER;
const QStringList STATS_HEADER_KEYS = {
    QStringLiteral("日期"),
    QStringLiteral("专注时钟数"),
    QStringLiteral("专注总分钟"),
};

const char *const TITLE = "历史记录";
const char *const FROM_SPECIAL = "开始日期";
const char *const TO_SPECIAL = "结束日期";
const char *const BUTTON_APPLY = "筛选/刷新";
const char *const BUTTON_CLEAR = "清除筛选";
const char *const LABEL_FROM = "从";
const char *const LABEL_TO = "到";
const char *const TAB_RECORDS = "记录明细";
const char *const TAB_STATS = "每日统计";
const char *const READ_ERROR = "无法读取历史记录文件：{path}";

constexpr int DATE_DAYS_BACK = 7;
constexpr int COLUMN_PADDING = 20;

// Sizes the columns to their contents and headers. Contents-tight columns run
// into each other, so each gets some air.
void fit_columns(QTableWidget *table)
{
    table->resizeColumnsToContents();
    for (int column = 0; column + 1 < table->columnCount(); ++column)
        table->setColumnWidth(column, table->columnWidth(column) + COLUMN_PADDING);
}

QString tr_(const char *source)
{
    return _(QString::fromUtf8(source));
}

// A trimmed run of ASCII digits, optionally signed with "+"; short enough
// that it cannot overflow.
std::optional<int> parse_decimal(QStringView text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1Char('+')))
        text = text.mid(1);
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// The record's cells in CSV_HEADER order, the texts its history-file row
// holds. Built from the fields directly: a hash per record would cost as much
// as reading the file.
std::array<QString, 6> record_cells(const SessionRecord &record)
{
    const auto minutes = [](const std::optional<int> &value) {
        return value ? QString::number(*value) : QString();
    };
    return {record.date(),
            minutes(record.focus_minutes()),
            minutes(record.short_break_minutes()),
            minutes(record.long_break_minutes()),
            record.start_time(),
            record.end_time()};
}

QDateEdit *make_date_edit(const QString &special_text, const QDate &date, QWidget *parent)
{
    auto *edit = new QDateEdit(parent);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setSpecialValueText(special_text);
    edit->setDate(date);
    return edit;
}

// A read-only cell whose text and alignment are plain members. A history of
// 100,000 rows has 600,000 cells: a generic item keeps its values in a list
// of QVariants, which costs several allocations per cell and makes filling
// far dearer than reading the file.
class TextItem : public QTableWidgetItem
{
public:
    static constexpr int Type = QTableWidgetItem::UserType + 1;

    explicit TextItem(int alignment)
        : QTableWidgetItem(Type)
        , _alignment(alignment)
    {
        // Read-only on top of NoEditTriggers, so no path can edit a cell.
        setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }

    // No change notice: fill_table announces the whole table at once.
    void set_text(QString text) { _text = std::move(text); }

    QVariant data(int role) const override
    {
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return _text;
        if (role == Qt::TextAlignmentRole && _alignment != 0)
            return _alignment;
        return QTableWidgetItem::data(role);
    }

    void setData(int role, const QVariant &value) override
    {
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            _text = value.toString();
        else if (role == Qt::TextAlignmentRole)
            _alignment = value.toInt();
        QTableWidgetItem::setData(role, value);
    }

    QTableWidgetItem *clone() const override { return new TextItem(*this); }

private:
    QString _text;
    int _alignment;
};

// Makes `table` hold `rows` rows whose cells read `text(row, column)`, asked
// row by row, left to right; then sizes the columns once. The cell objects of
// rows that already exist are refilled rather than deleted and made anew:
// every text is still rendered afresh, but a refresh over a long history then
// costs a fraction of reading it.
template<typename Text>
void fill_table(QTableWidget *table, int rows, const int *alignments, Text text)
{
    table->clearSelection();
    table->setRowCount(rows);
    const int columns = table->columnCount();
    QAbstractItemModel *model = table->model();
    {
        // One change notice for the whole table instead of one per cell.
        const QSignalBlocker blocker(model);
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                QTableWidgetItem *cell = table->item(row, column);
                TextItem *item = cell && cell->type() == TextItem::Type
                                     ? static_cast<TextItem *>(cell)
                                     : nullptr;
                if (!item) {
                    item = new TextItem(alignments[column]);
                    table->setItem(row, column, item);
                }
                item->set_text(text(row, column));
            }
        }
    }
    if (rows > 0)
        Q_EMIT model->dataChanged(model->index(0, 0), model->index(rows - 1, columns - 1));
    table->scrollToTop();
    fit_columns(table);
}

} // namespace

DateRange::DateRange(std::optional<QDate> start, std::optional<QDate> end)
    : _start(std::move(start))
    , _end(std::move(end))
{
}

bool DateRange::contains(const QDate &d) const
{
    if (_start && d < *_start)
        return false;
    if (_end && d > *_end)
        return false;
    return true;
}

bool operator==(const DateRange &a, const DateRange &b)
{
    return a._start == b._start && a._end == b._end;
}

QStringList _tr_headers(const QStringList &keys)
{
    QStringList out;
    out.reserve(keys.size());
    for (const QString &key : keys)
        out.append(_(key));
    return out;
}

QDate _qdate_to_date(const QDate &d)
{
    return d;
}

std::optional<QDate> _parse_date(const QString &value)
{
    // Split without allocating: this runs once per history row.
    int numbers[3] = {};
    qsizetype count = 0;
    for (const QStringView part : QStringView(value).tokenize(QLatin1Char('-'))) {
        if (count == 3)
            return std::nullopt;
        const std::optional<int> number = parse_decimal(part);
        if (!number)
            return std::nullopt;
        numbers[count++] = *number;
    }
    if (count != 3)
        return std::nullopt;
    const int year = numbers[0], month = numbers[1], day = numbers[2];
    // Years outside 1..9999 are no calendar date anyone writes in a history.
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return std::nullopt;
    return QDate(year, month, day);
}

HistoryWindow::HistoryWindow(CsvStorage *storage, QWidget *parent)
    : QDialog(parent)
    , _storage(storage)
{
    setWindowTitle(tr_(TITLE));
    setMinimumWidth(860);
    setMinimumHeight(520);

    const QDate today = QDate::currentDate();
    _from_date = make_date_edit(tr_(FROM_SPECIAL), today.addDays(-DATE_DAYS_BACK), this);
    _from_date->setObjectName(QStringLiteral("from_date"));
    _to_date = make_date_edit(tr_(TO_SPECIAL), today, this);
    _to_date->setObjectName(QStringLiteral("to_date"));

    _btn_apply = new QPushButton(tr_(BUTTON_APPLY), this);
    _btn_apply->setObjectName(QStringLiteral("btn_apply"));
    _btn_clear = new QPushButton(tr_(BUTTON_CLEAR), this);
    _btn_clear->setObjectName(QStringLiteral("btn_clear"));
    _label_from = new QLabel(tr_(LABEL_FROM), this);
    _label_from->setObjectName(QStringLiteral("label_from"));
    _label_to = new QLabel(tr_(LABEL_TO), this);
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
    for (const auto &[table, title] :
         {std::pair{_records_table, TAB_RECORDS}, std::pair{_stats_table, TAB_STATS}}) {
        auto *page = new QWidget;
        auto *page_layout = new QVBoxLayout(page);
        page_layout->addWidget(table);
        _tabs->addTab(page, tr_(title));
    }

    auto *root = new QVBoxLayout(this);
    root->addLayout(filter_row);
    root->addWidget(_read_error);
    root->addWidget(_tabs);

    connect(_btn_apply, &QPushButton::clicked, this, &HistoryWindow::refresh);
    connect(_btn_clear, &QPushButton::clicked, this, &HistoryWindow::clear_filter);

    refresh();
}

void HistoryWindow::refresh()
{
    QList<SessionRecord> records;
    try {
        records = _storage->read_all();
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

    const DateRange range = _current_range();
    QList<SessionRecord> kept;
    kept.reserve(records.size());
    for (const SessionRecord &record : records) {
        const std::optional<QDate> date = _parse_date(record.date());
        if (date && range.contains(*date))
            kept.append(record);
    }
    _render_records(kept);
    _render_stats(_storage->aggregate_daily(kept));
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
    setWindowTitle(tr_(TITLE));
    _from_date->setSpecialValueText(tr_(FROM_SPECIAL));
    _to_date->setSpecialValueText(tr_(TO_SPECIAL));
    _label_from->setText(tr_(LABEL_FROM));
    _label_to->setText(tr_(LABEL_TO));
    _btn_apply->setText(tr_(BUTTON_APPLY));
    _btn_clear->setText(tr_(BUTTON_CLEAR));
    _records_table->setHorizontalHeaderLabels(_tr_headers(RECORD_HEADER_KEYS));
    _stats_table->setHorizontalHeaderLabels(_tr_headers(STATS_HEADER_KEYS));
    // Headers in another language have other widths; the cells stay as they are.
    fit_columns(_records_table);
    fit_columns(_stats_table);
    _tabs->setTabText(0, tr_(TAB_RECORDS));
    _tabs->setTabText(1, tr_(TAB_STATS));
    _retranslate_read_error();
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
    return DateRange(from.isValid() ? std::optional<QDate>(_qdate_to_date(from)) : std::nullopt,
                     to.isValid() ? std::optional<QDate>(_qdate_to_date(to)) : std::nullopt);
}

void HistoryWindow::_render_records(const QList<SessionRecord> &records)
{
    constexpr int right = Qt::AlignRight | Qt::AlignVCenter;
    static constexpr int alignments[] = {0, right, right, right, 0, 0};
    // One conversion per row, reused for its six cells.
    std::array<QString, 6> cells;
    fill_table(_records_table, int(records.size()), alignments,
               [&records, &cells](int row, int column) {
                   if (column == 0)
                       cells = record_cells(records[row]);
                   return std::move(cells[column]);
               });
}

void HistoryWindow::_render_stats(const QList<DailyStats> &stats)
{
    static constexpr int alignments[] = {0, 0, 0};
    fill_table(_stats_table, int(stats.size()), alignments, [&stats](int row, int column) {
        const DailyStats &s = stats[row];
        switch (column) {
        case 0:
            return s.date();
        case 1:
            return QString::number(s.focus_count());
        default:
            return QString::number(s.focus_minutes());
        }
    });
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
    QString message = tr_(READ_ERROR);
    message.replace(QStringLiteral("{path}"), *_read_error_path);
    _read_error->setText(message);
}

} // namespace zelmo
