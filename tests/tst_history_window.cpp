// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "zelmo_app/core/history_records.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/i18n/translator_p.h"
#include "zelmo_app/storage/storage_csv.h"
#include "zelmo_app/ui/history_window.h"
#include "zelmo_app/ui/history_window_p.h"

#include "temp_home.h"
#include "test_files.h"
#include "warning_log.h"

#include <memory>

using namespace zelmo;

namespace {

using Rows = QList<QStringList>;

// The form in which the tests write dates to the history file and expect them in the tables.
const QString ISO = QStringLiteral("yyyy-MM-dd");

QString day(int days_from_today)
{
    return QDate::currentDate().addDays(days_from_today).toString(ISO);
}

// One history row: date, focus, short, long minutes, start time, end time.
QStringList row(const QString &date, const QString &focus, const QString &short_break, const QString &long_break,
                const QString &start)
{
    // The start time is used as the end time too, which is why the expected rows below repeat it
    // in their last cell.
    return {date, focus, short_break, long_break, start, start};
}

// Builds the file content by plain joining, with the header first and CRLF after every line.
// Nothing is quoted, so test cells must not contain commas, quotes or line breaks.
QByteArray csv(const Rows &rows)
{
    QByteArray out = CSV_HEADER.join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (const QStringList &r : rows)
        out += r.join(QLatin1Char(',')).toUtf8() + "\r\n";
    return out;
}

// Takes the displayed texts as plain lists, so that a whole table can be compared in one step and
// a snapshot stays valid after the table is refilled.
Rows cells(const QTableWidget *table)
{
    Rows out;
    for (int i = 0; i < table->rowCount(); ++i) {
        QStringList r;
        // A cell without an item looks the same on screen as one with empty text. The marker keeps
        // them apart, so a comparison with "" also proves that the item exists.
        for (int j = 0; j < table->columnCount(); ++j)
            r << (table->item(i, j) ? table->item(i, j)->text() : QStringLiteral("<none>"));
        out << r;
    }
    return out;
}

// Requires a header item in every column, since the pointer is used without a check.
QStringList headers(const QTableWidget *table)
{
    QStringList out;
    for (int j = 0; j < table->columnCount(); ++j)
        out << table->horizontalHeaderItem(j)->text();
    return out;
}

} // namespace

// Drives a real HistoryWindow over a real CsvStorage. Qt Test calls init before each test function
// and each of its data rows, so every run gets a fresh home and the Chinese interface; the
// translation directory is shared by the whole run. A test writes history.csv, builds the window,
// finds its widgets through ui() and compares what the tables show.
class TestHistoryWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void parse_date_data();
    void parse_date();
    void range_contains_data();
    void range_contains();

    void initial_range_is_the_last_seven_days_and_today();
    void malformed_dates_are_in_neither_table_data();
    void malformed_dates_are_in_neither_table();
    void statistics_come_from_the_kept_records_only_data();
    void statistics_come_from_the_kept_records_only();
    void cells_alignment_and_read_only_tables();
    void each_refresh_renders_every_cell_afresh();
    void minimum_date_shows_special_text_and_still_bounds();
    void clear_filter_takes_today_anew_and_refreshes();
    void retranslate_changes_texts_only();
    void date_edits_follow_the_interface_language();
    void date_edits_show_their_whole_text_data();
    void date_edits_show_their_whole_text();
    void failed_read_keeps_tables_and_says_so_data();
    void failed_read_keeps_tables_and_says_so();
    void close_hides_and_keeps_state();
    void keyboard_starts_on_the_table_and_ctrl_tab_goes_through_tabs();
    void first_size_fits_the_screen();

private:
    // Borrowed pointers to the window's own widgets. They are valid only as long as that window
    // lives.
    struct Ui
    {
        QDateEdit *from, *to;
        QPushButton *apply, *clear;
        QLabel *label_from, *label_to, *read_error;
        QTabWidget *tabs;
        QTableWidget *records, *stats;
    };
    static Ui ui(HistoryWindow &window);
    static void set_range(const Ui &u, const QDate &from, const QDate &to);
    // Usable only after init has created the home, because _home is dereferenced.
    QString history_path() const { return _home->filePath(QStringLiteral("history.csv")); }

    // Removed from disk when the test object is destroyed, after cleanupTestCase has pointed the
    // translator elsewhere.
    QTemporaryDir _translations;
    // Optional, so that init can replace it for each run: emplace destroys the previous home
    // before it constructs the next one.
    std::optional<TempHome> _home;
};

// Finds the widgets by object name, which makes these names part of the contract with
// HistoryWindow. After a rename there, findChild returns null and the assertion below stops the
// run.
TestHistoryWindow::Ui TestHistoryWindow::ui(HistoryWindow &window)
{
    Ui u{
        window.findChild<QDateEdit *>(QStringLiteral("from_date")),
        window.findChild<QDateEdit *>(QStringLiteral("to_date")),
        window.findChild<QPushButton *>(QStringLiteral("btn_apply")),
        window.findChild<QPushButton *>(QStringLiteral("btn_clear")),
        window.findChild<QLabel *>(QStringLiteral("label_from")),
        window.findChild<QLabel *>(QStringLiteral("label_to")),
        window.findChild<QLabel *>(QStringLiteral("read_error")),
        window.findChild<QTabWidget *>(QStringLiteral("tabs")),
        window.findChild<QTableWidget *>(QStringLiteral("records_table")),
        window.findChild<QTableWidget *>(QStringLiteral("stats_table")),
    };
    Q_ASSERT(u.from && u.to && u.apply && u.clear && u.label_from && u.label_to && u.read_error && u.tabs && u.records
             && u.stats);
    return u;
}

// Sets both ends before the click, so the window filters once, with the final range. click() runs
// the connected slots before it returns, so the tables can be compared straight away.
void TestHistoryWindow::set_range(const Ui &u, const QDate &from, const QDate &to)
{
    u.from->setDate(from);
    u.to->setDate(to);
    u.apply->click();
}

void TestHistoryWindow::initTestCase()
{
    QVERIFY(_translations.isValid());
    // The keys are the Chinese source texts, and the column names among them are the same strings
    // as in CSV_HEADER. The {path} placeholder has to be present in key and value alike, since the
    // read error test expects the path in its place.
    write_file(_translations.filePath(QStringLiteral("en.json")), R"json({
  "历史记录": "History",
  "开始日期": "Start date",
  "结束日期": "End date",
  "筛选/刷新": "Filter / Refresh",
  "清除筛选": "Clear filter",
  "从": "From",
  "到": "To",
  "记录明细": "Records",
  "每日统计": "Daily totals",
  "日期": "Date",
  "集中精力": "Focus",
  "短暂休息": "Short break",
  "长休息": "Long break",
  "开始时间": "Start time",
  "结束时间": "End time",
  "专注时钟数": "Focus sessions",
  "专注总分钟": "Focus minutes",
  "无法读取历史记录文件：{path}": "Cannot read the history file: {path}"
})json");
    TranslatorInternals::set_translations_dir(_translations.path());
}

void TestHistoryWindow::init()
{
    // Some tests end with the interface in English or French. Setting the language here keeps them
    // from affecting the next one, whatever the order.
    _home.emplace();
    Translator::setup(QStringLiteral("zh"));
}

void TestHistoryWindow::cleanupTestCase()
{
    _home.reset();
    // An empty directory name selects the real translations again, so the translator no longer
    // refers to the temporary directory.
    TranslatorInternals::set_translations_dir(QString());
}

void TestHistoryWindow::parse_date_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected"); // invalid: no date

    QTest::newRow("iso") << "2024-05-01" << QDate(2024, 5, 1);
    QTest::newRow("no leading zeros") << "2024-1-5" << QDate(2024, 1, 5);
    // Blanks are accepted around each part, not only at the ends of the text.
    QTest::newRow("white space around parts") << " 2024 - 01 -05 " << QDate(2024, 1, 5);
    QTest::newRow("leap day") << "2024-02-29" << QDate(2024, 2, 29);
    QTest::newRow("empty") << "" << QDate();
    QTest::newRow("slashes") << "2024/01/05" << QDate();
    QTest::newRow("two parts") << "2024-01" << QDate();
    QTest::newRow("four parts") << "2024-01-05-1" << QDate();
    // Splitting at the hyphens does give three parts, but the middle one is empty and must not be
    // read as zero or skipped.
    QTest::newRow("empty part") << "2024--05" << QDate();
    QTest::newRow("not a number") << "2024-01-x5" << QDate();
    QTest::newRow("fraction") << "2024-01-5.0" << QDate();
    QTest::newRow("no 30 February") << "2024-02-30" << QDate();
    QTest::newRow("no 29 February in 2023") << "2023-02-29" << QDate();
    QTest::newRow("no month 13") << "2024-13-01" << QDate();
    // QDate has no year 0: 1 BC is followed directly by 1 AD.
    QTest::newRow("no year 0") << "0-01-01" << QDate();
    // The year does not fit into an int, so the conversion itself must fail instead of wrapping to
    // some other year.
    QTest::newRow("huge year") << "99999999999999999999-01-01" << QDate();
}

void TestHistoryWindow::parse_date()
{
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    // An invalid QDate in the table stands for "no date", while the function reports that with an
    // empty optional. The two branches translate between them.
    const std::optional<QDate> parsed = _parse_date(text);
    if (expected.isValid()) {
        QVERIFY(parsed);
        QCOMPARE(*parsed, expected);
    } else {
        // The message tests parsed first, because dereferencing an empty optional is undefined
        // behaviour.
        QVERIFY2(!parsed, qPrintable(parsed ? parsed->toString(ISO) : QString()));
    }
}

void TestHistoryWindow::range_contains_data()
{
    QTest::addColumn<QDate>("start"); // invalid: absent
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<bool>("contained");

    // Both bounds belong to the range. The rows below check each bound itself and the day directly
    // outside it.
    const QDate a(2024, 5, 1), b(2024, 5, 8);
    QTest::newRow("start day is in") << a << b << a << true;
    QTest::newRow("end day is in") << a << b << b << true;
    QTest::newRow("day before start") << a << b << a.addDays(-1) << false;
    QTest::newRow("day after end") << a << b << b.addDays(1) << false;
    QTest::newRow("no start") << QDate() << b << QDate(1900, 1, 1) << true;
    QTest::newRow("no end") << a << QDate() << QDate(9999, 1, 1) << true;
    // 4 May lies between the two dates, so this row would fail if the range swapped bounds given
    // in the wrong order.
    QTest::newRow("start after end holds nothing") << b << a << QDate(2024, 5, 4) << false;
}

void TestHistoryWindow::range_contains()
{
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(QDate, day);
    QFETCH(bool, contained);
    // Turns the table's invalid dates into absent bounds. An absent bound leaves its side of the
    // range open.
    const auto bound = [](const QDate &d) { return d.isValid() ? std::optional(d) : std::nullopt; };
    QCOMPARE(DateRange(bound(start), bound(end)).contains(day), contained);
}

void TestHistoryWindow::initial_range_is_the_last_seven_days_and_today()
{
    // One row on each edge: seven days ago is the oldest day kept and eight days ago the first one
    // dropped. With today included the initial range covers eight dates.
    write_file(history_path(), csv({
                                   row(day(0), "25", "", "", day(0) + " 09:00:00"),
                                   row(day(-1), "", "5", "", day(-1) + " 09:00:00"),
                                   row(day(-7), "25", "", "", day(-7) + " 09:00:00"),
                                   row(day(-8), "25", "", "", day(-8) + " 09:00:00"),
                               }));
    CsvStorage storage(history_path());
    // The window is not shown in this test, so the tables must already be filled when the
    // constructor returns.
    HistoryWindow window(&storage);
    const Ui u = ui(window);

    QCOMPARE(u.from->date(), QDate::currentDate().addDays(-7));
    QCOMPARE(u.to->date(), QDate::currentDate());
    QStringList dates;
    for (const QStringList &r : cells(u.records))
        dates << r.at(0);
    QCOMPARE(dates, QStringList({day(0), day(-1), day(-7)}));
    // Yesterday has only a short break. The day still gets a line, with 0 sessions and 0 minutes,
    // because the lines follow the days that have records and not only those with focus time.
    QCOMPARE(cells(u.stats), Rows({{day(0), "1", "25"}, {day(-1), "0", "0"}, {day(-7), "1", "25"}}));
}

void TestHistoryWindow::malformed_dates_are_in_neither_table_data()
{
    QTest::addColumn<QString>("date");
    QTest::newRow("empty") << "";
    QTest::newRow("slashes") << "2024/01/05";
    QTest::newRow("no such day") << "2024-02-30";
    QTest::newRow("four parts") << "2024-01-05-1";
}

void TestHistoryWindow::malformed_dates_are_in_neither_table()
{
    QFETCH(QString, date);
    // The malformed row carries 25 focus minutes as well. If it were counted for the same day, the
    // statistics would read 2 and 50 instead of 1 and 25.
    write_file(history_path(), csv({
                                   row("2024-01-05", "25", "", "", "2024-01-05 09:00:00"),
                                   row(date, "25", "", "", "2024-01-05 10:00:00"),
                               }));
    CsvStorage storage(history_path());
    HistoryWindow window(&storage);
    const Ui u = ui(window);
    // Wide enough to catch a lenient reading too: 30 February taken as 1 March would fall inside
    // the range and show up in the tables.
    set_range(u, QDate(2024, 1, 1), QDate(2024, 3, 31));

    QCOMPARE(cells(u.records), Rows({{"2024-01-05", "25", "", "", "2024-01-05 09:00:00", "2024-01-05 09:00:00"}}));
    QCOMPARE(cells(u.stats), Rows({{"2024-01-05", "1", "25"}}));
}

void TestHistoryWindow::statistics_come_from_the_kept_records_only_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<int>("records");
    QTest::addColumn<Rows>("stats");

    // Of the six rows in the file, three from 1 May and one from 2 May are kept. 1 May has two
    // focus sessions, 2 x 25 = 50 minutes, and its short break adds nothing. 2 May has only a long
    // break and therefore shows zeros.
    QTest::newRow("two days of four") << QDate(2024, 5, 1) << QDate(2024, 5, 2) << 4
                                      << Rows({{"2024-05-02", "0", "0"}, {"2024-05-01", "2", "50"}});
    QTest::newRow("no record inside") << QDate(2024, 6, 1) << QDate(2024, 6, 30) << 0 << Rows();
    // A reversed range is not an error: it leaves both tables empty.
    QTest::newRow("start after end") << QDate(2024, 5, 2) << QDate(2024, 5, 1) << 0 << Rows();
}

void TestHistoryWindow::statistics_come_from_the_kept_records_only()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(int, records);
    QFETCH(Rows, stats);

    // The rows of 30 April and 3 May lie one day outside the first range. Including either by
    // mistake would change both the row count and the statistics.
    write_file(history_path(), csv({
                                   row("2024-04-30", "25", "", "", "2024-04-30 09:00:00"),
                                   row("2024-05-01", "25", "", "", "2024-05-01 09:00:00"),
                                   row("2024-05-01", "25", "", "", "2024-05-01 10:00:00"),
                                   row("2024-05-01", "", "5", "", "2024-05-01 10:30:00"),
                                   row("2024-05-02", "", "", "15", "2024-05-02 09:00:00"),
                                   row("2024-05-03", "25", "", "", "2024-05-03 09:00:00"),
                               }));
    CsvStorage storage(history_path());
    HistoryWindow window(&storage);
    const Ui u = ui(window);
    set_range(u, from, to);

    QCOMPARE(u.records->rowCount(), records);
    QCOMPARE(cells(u.stats), stats);
}

void TestHistoryWindow::cells_alignment_and_read_only_tables()
{
    write_file(history_path(), csv({
                                   row(day(0), "25", "", "", day(0) + " 09:00:00"),
                                   row(day(-1), "", "", "15", day(-1) + " 09:00:00"),
                               }));
    // Both rows fall into the initial range, so the tables show the whole file and no filter has
    // to be set.
    CsvStorage storage(history_path());
    HistoryWindow window(&storage);
    const Ui u = ui(window);

    QCOMPARE(cells(u.records).at(1),
             QStringList({day(-1), "", "", "15", day(-1) + " 09:00:00", day(-1) + " 09:00:00"}));
    // Each row shows what the record writes into the history file.
    const QList<SessionRecord> records = storage.read_all();
    // The loop below pairs records and table rows by index, which is meaningful only if nothing
    // was filtered out.
    QCOMPARE(records.size(), u.records->rowCount());
    for (int i = 0; i < records.size(); ++i) {
        const CsvRow csv_row = records[i].to_csv_row();
        QStringList expected;
        for (const QString &column : CSV_HEADER)
            expected << csv_row.value(column);
        QCOMPARE(cells(u.records).at(i), expected);
    }
    // Alignment is stored in the item as a plain integer, hence the conversion of the flags.
    const QVariant right = int(Qt::AlignRight | Qt::AlignVCenter);
    for (int i = 0; i < u.records->rowCount(); ++i) {
        for (int j = 0; j < u.records->columnCount(); ++j) {
            const QVariant alignment = u.records->item(i, j)->data(Qt::TextAlignmentRole);
            // Columns 1 to 3 hold the minutes. The others must carry no alignment value at all,
            // which leaves them to the view's default; an explicit left alignment would fail here
            // as well.
            if (j >= 1 && j <= 3)
                QCOMPARE(alignment.toInt(), right.toInt());
            else
                QVERIFY2(!alignment.isValid(), qPrintable(QString::number(j)));
        }
    }
    // The statistics table sets no alignment in any column, its numbers included.
    for (int i = 0; i < u.stats->rowCount(); ++i) {
        for (int j = 0; j < u.stats->columnCount(); ++j)
            QVERIFY(!u.stats->item(i, j)->data(Qt::TextAlignmentRole).isValid());
    }
    for (QTableWidget *table : {u.records, u.stats}) {
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
        // With sorting enabled, a QTableWidget may move a row as soon as an item is set in it, so
        // filling it cell by cell would scatter the values.
        QVERIFY(!table->isSortingEnabled());
        QVERIFY(table->horizontalHeader()->stretchLastSection());
        // The edit triggers stop only the user's ways into an editor. The missing item flag also
        // blocks an editor that is opened from code.
        QVERIFY(!(table->item(0, 0)->flags() & Qt::ItemIsEditable));
    }
    QCOMPARE(headers(u.records), CSV_HEADER);
    QCOMPARE(headers(u.stats), QStringList({"日期", "专注时钟数", "专注总分钟"}));
    // Checked before the window is shown. The last test covers how the minimum relates to the
    // screen.
    QCOMPARE(window.minimumSize(), QSize(860, 520));
}

void TestHistoryWindow::each_refresh_renders_every_cell_afresh()
{
    write_file(history_path(), csv({
                                   row("2024-05-03", "", "5", "", "2024-05-03 09:00:00"),
                                   row("2024-05-02", "25", "", "", "2024-05-02 09:00:00"),
                                   row("2024-05-01", "", "", "15", "2024-05-01 09:00:00"),
                               }));
    CsvStorage storage(history_path());
    HistoryWindow window(&storage);
    const Ui u = ui(window);
    set_range(u, QDate(2024, 5, 1), QDate(2024, 5, 3));
    QCOMPARE(u.records->rowCount(), 3);
    // Selects the row that the next filter drops, so that a selection surviving the refresh would
    // be noticed.
    u.records->selectRow(0);

    // Fewer rows: the first row now holds another record, nothing of the old one stays.
    set_range(u, QDate(2024, 5, 1), QDate(2024, 5, 2));
    // The old first row had an empty focus cell and a 5 in the short break column. Both must be
    // replaced by the values of 2 May, the empty text included.
    QCOMPARE(cells(u.records), Rows({{"2024-05-02", "25", "", "", "2024-05-02 09:00:00", "2024-05-02 09:00:00"},
                                     {"2024-05-01", "", "", "15", "2024-05-01 09:00:00", "2024-05-01 09:00:00"}}));
    QVERIFY(u.records->selectedItems().isEmpty());

    // More rows again, from a changed file.
    write_file(history_path(), csv({
                                   row("2024-05-02", "30", "", "", "2024-05-02 10:00:00"),
                                   row("2024-05-02", "", "5", "", "2024-05-02 09:30:00"),
                                   row("2024-05-01", "25", "", "", "2024-05-01 09:00:00"),
                               }));
    // The range stays the same; the click alone has to read the file again.
    u.apply->click();
    QCOMPARE(cells(u.records), Rows({{"2024-05-02", "30", "", "", "2024-05-02 10:00:00", "2024-05-02 10:00:00"},
                                     {"2024-05-02", "", "5", "", "2024-05-02 09:30:00", "2024-05-02 09:30:00"},
                                     {"2024-05-01", "25", "", "", "2024-05-01 09:00:00", "2024-05-01 09:00:00"}}));
    // 2 May now has one focus session of 30 minutes and a short break, giving 1 and 30. Nothing of
    // the earlier 25 may be added to it.
    QCOMPARE(cells(u.stats), Rows({{"2024-05-02", "1", "30"}, {"2024-05-01", "1", "25"}}));
    // Items created by a later refresh need the same alignment as the first ones: column 2 is a
    // minutes column, column 4 the start time.
    for (int i = 0; i < u.records->rowCount(); ++i) {
        QCOMPARE(u.records->item(i, 2)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
        QVERIFY(!u.records->item(i, 4)->data(Qt::TextAlignmentRole).isValid());
    }
}

void TestHistoryWindow::minimum_date_shows_special_text_and_still_bounds()
{
    CsvStorage storage(history_path());
    HistoryWindow window(&storage);
    const Ui u = ui(window);
    // Taken from the widget, so that the test does not depend on a particular minimum.
    const QDate minimum = u.to->minimumDate();
    // Written after the window was built, so these rows reach the tables only through the refresh
    // in set_range.
    write_file(history_path(), csv({
                                   row(minimum.toString(ISO), "25", "", "", "1800-01-01 09:00:00"),
                                   row(day(0), "25", "", "", day(0) + " 09:00:00"),
                               }));

    // QDateEdit shows its special value text in place of the date whenever it stands at its
    // minimum.
    set_range(u, minimum, minimum);

    QCOMPARE(u.from->text(), QStringLiteral("开始日期"));
    QCOMPARE(u.to->text(), QStringLiteral("结束日期"));
    // The special text does not mean "no limit". With the end at the minimum, only the row of that
    // very day remains and today's row is filtered out.
    QCOMPARE(cells(u.stats), Rows({{minimum.toString(ISO), "1", "25"}}));
}

void TestHistoryWindow::clear_filter_takes_today_anew_and_refreshes()
{
    CsvStorage storage(history_path());
    HistoryWindow window(&storage);
    const Ui u = ui(window);
    // Moves both dates far from the default, so that the reset below can be seen in each of them.
    set_range(u, QDate(2020, 1, 1), QDate(2020, 1, 2));
    // The window has not read this row yet. It can appear only if the one click on the clear
    // button both resets the range and rereads the file.
    write_file(history_path(), csv({row(day(-3), "25", "", "", day(-3) + " 09:00:00")}));

    u.clear->click();

    QCOMPARE(u.from->date(), QDate::currentDate().addDays(-7));
    QCOMPARE(u.to->date(), QDate::currentDate());
    QCOMPARE(u.records->rowCount(), 1);
    QCOMPARE(cells(u.stats), Rows({{day(-3), "1", "25"}}));
}

void TestHistoryWindow::retranslate_changes_texts_only()
{
    write_file(history_path(), csv({row(day(-2), "25", "", "", day(-2) + " 09:00:00")}));
    CsvStorage storage(history_path());
    HistoryWindow window(&storage);
    const Ui u = ui(window);
    // Changes the date without applying it. Retranslating must keep this pending choice as well as
    // the current tab.
    u.from->setDate(QDate::currentDate().addDays(-5));
    u.tabs->setCurrentIndex(1);
    // Snapshots from before the switch: they serve as the expected content afterwards, although
    // the file has changed by then.
    const Rows records_before = cells(u.records);
    const Rows stats_before = cells(u.stats);
    // A row added now must not appear: retranslating does not reread.
    write_file(history_path(), csv({row(day(-2), "25", "", "", day(-2) + " 09:00:00"),
                                    row(day(-1), "25", "", "", day(-1) + " 09:00:00")}));

    // The test switches the translator first and then calls retranslate_ui itself, because the
    // window takes its new texts from the language in force at that call.
    Translator::switch_language(QStringLiteral("en"));
    window.retranslate_ui();

    QCOMPARE(window.windowTitle(), QStringLiteral("History"));
    QCOMPARE(u.from->specialValueText(), QStringLiteral("Start date"));
    QCOMPARE(u.to->specialValueText(), QStringLiteral("End date"));
    QCOMPARE(u.label_from->text(), QStringLiteral("From"));
    QCOMPARE(u.label_to->text(), QStringLiteral("To"));
    QCOMPARE(u.apply->text(), QStringLiteral("Filter / Refresh"));
    QCOMPARE(u.clear->text(), QStringLiteral("Clear filter"));
    // Only the displayed headers are translated. The names in CSV_HEADER, used in the file itself,
    // stay Chinese.
    QCOMPARE(headers(u.records), QStringList({"Date", "Focus", "Short break", "Long break", "Start time", "End time"}));
    QCOMPARE(headers(u.stats), QStringList({"Date", "Focus sessions", "Focus minutes"}));
    QCOMPARE(u.tabs->tabText(0), QStringLiteral("Records"));
    QCOMPARE(u.tabs->tabText(1), QStringLiteral("Daily totals"));

    QCOMPARE(cells(u.records), records_before);
    QCOMPARE(cells(u.stats), stats_before);
    // Neither date may fall back to its default, and the current tab must remain the second one.
    QCOMPARE(u.from->date(), QDate::currentDate().addDays(-5));
    QCOMPARE(u.to->date(), QDate::currentDate());
    QCOMPARE(u.tabs->currentIndex(), 1);
}

void TestHistoryWindow::date_edits_follow_the_interface_language()
{
    // An empty set of translations is enough here, because the test looks at the locale of the
    // widgets and not at their texts.
    write_file(_translations.filePath(QStringLiteral("fr.json")), "{}");
    // A default that differs from the interface language: widgets that simply took the default
    // locale would report English below instead of Chinese.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    CsvStorage storage(history_path());
    HistoryWindow window(&storage);
    const Ui u = ui(window);
    // Collects four values, the locale language of each date edit and of its popup calendar. The
    // calendar is asked separately because a locale set on the edit alone would not prove that its
    // month and day names follow.
    const auto languages = [&u] {
        QList<QLocale::Language> out;
        for (QDateEdit *edit : {u.from, u.to})
            out << edit->locale().language() << edit->calendarWidget()->locale().language();
        return out;
    };
    // With parentheses the constructor makes four copies of the value; braces could be taken as a
    // list of elements.
    QCOMPARE(languages(), QList<QLocale::Language>(4, QLocale::Chinese));
    const QDate from = u.from->date();

    for (const auto &[code, language] : {std::pair{"fr", QLocale::French}, std::pair{"en", QLocale::English}}) {
        Translator::switch_language(QString::fromLatin1(code));
        window.retranslate_ui();
        QCOMPARE(languages(), QList<QLocale::Language>(4, language));
    }
    // A new locale changes how the date is displayed, never which date is chosen.
    QCOMPARE(u.from->date(), from);
    // The default locale is global to the process, so it must not stay at US English for the tests
    // that follow.
    QLocale::setDefault(QLocale::c());
}

void TestHistoryWindow::date_edits_show_their_whole_text_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("at_minimum"); // the special text instead of a date
    // Six languages, each with a date and with the special text, give twelve rows.
    for (const char *code : {"zh", "ja", "en", "ru", "fr", "de"}) {
        QTest::addRow("%s, a date", code) << QString::fromLatin1(code) << false;
        QTest::addRow("%s, the special text", code) << QString::fromLatin1(code) << true;
    }
}

// The widest date the edit can show, and its special text, fit inside its
// frame, beside the calendar's arrow, in every language: switched to in a
// window that was first made in Chinese, as Settings does.
void TestHistoryWindow::date_edits_show_their_whole_text()
{
    QFETCH(QString, code);
    QFETCH(bool, at_minimum);
    TranslatorInternals::set_translations_dir(QString()); // the real translations
    CsvStorage storage(history_path());
    HistoryWindow window(&storage);
    // Widget sizes are final only once the layout has run for a shown window, so measuring has to
    // wait until it is exposed.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Translator::switch_language(code);
    window.retranslate_ui();
    for (QDateEdit *edit : {ui(window).from, ui(window).to}) {
        edit->setDate(at_minimum ? edit->minimumDate() : QDate(2028, 12, 28));
        // Lets pending layout and resize events run, so that the width measured below is the one
        // after the language and the text changed.
        QCoreApplication::processEvents();
        // The edit draws its text in an inner QLineEdit, which is narrower than the edit itself
        // because of the frame and the arrow.
        const auto *line = edit->findChild<QLineEdit *>();
        QVERIFY(line);
        // QLineEdit scrolls (and clips) its text once it needs more than its
        // width less 2 px on either side: the text, 1 px and the cursor.
        const QRect room = line->contentsRect().marginsRemoved(line->textMargins());
        // The 2 * 2 stands for the margin on both sides, the last 2 for the extra pixel and the
        // cursor. A text 80 px wide therefore needs 86 px.
        const int needed = line->fontMetrics().horizontalAdvance(line->text()) + 2 * 2 + 2;
        QVERIFY2(room.width() >= needed,
                 qPrintable(
                     QStringLiteral("%1 in %2 px of %3 needed").arg(line->text()).arg(room.width()).arg(needed)));
    }
    // Puts the test translations back. Only initTestCase sets them otherwise, and it runs once.
    TranslatorInternals::set_translations_dir(_translations.path());
}

void TestHistoryWindow::failed_read_keeps_tables_and_says_so_data()
{
    QTest::addColumn<bool>("directory"); // else: text that is not UTF-8
    QTest::newRow("not UTF-8") << false;
    QTest::newRow("cannot be opened") << true;
}

void TestHistoryWindow::failed_read_keeps_tables_and_says_so()
{
    QFETCH(bool, directory);

    write_file(history_path(), csv({row(day(0), "25", "", "", day(0) + " 09:00:00")}));
    CsvStorage storage(history_path());
    HistoryWindow window(&storage);
    // isVisible is true only if the parents are visible too, so the checks of the error label say
    // something only for a shown window.
    window.show();
    const Ui u = ui(window);
    QVERIFY(!u.read_error->isVisible());
    const Rows records_before = cells(u.records);
    const Rows stats_before = cells(u.stats);
    // Makes sure that there is content to lose; comparing two empty tables would prove nothing.
    QCOMPARE(records_before.size(), 1);

    // A directory under the file's name makes opening it fail, without relying on file
    // permissions, which do not stop every user.
    if (directory) {
        QVERIFY(QFile::remove(history_path()));
        QVERIFY(QDir().mkdir(history_path()));
    } else {
        // The bytes FF and FE never occur in valid UTF-8. They follow a well-formed row, so the
        // read must fail as a whole: showing the rows before the damage is not accepted.
        write_file(history_path(), csv({row(day(0), "25", "", "", day(0) + " 09:00:00")}) + "\xff\xfe,1,,,x,y\r\n");
    }
    {
        // The failed read must log exactly one warning. It names the path with native separators,
        // while the label in the window shows storage.path() unchanged.
        WarningLog log;
        u.apply->click();
        QCOMPARE(log.take(), QStringList{QStringLiteral("zelmo_app.storage_csv: failed to read history from ")
                                         + QDir::toNativeSeparators(storage.path())});
    }

    QCOMPARE(cells(u.records), records_before);
    QCOMPARE(cells(u.stats), stats_before);
    QVERIFY(u.read_error->isVisible());
    // The message contains a file path. Plain text keeps characters such as < and & in it from
    // being interpreted as markup.
    QCOMPARE(u.read_error->textFormat(), Qt::PlainText);
    QCOMPARE(u.read_error->text(), QStringLiteral("无法读取历史记录文件：") + storage.path());

    // The message follows the language while it is shown.
    Translator::switch_language(QStringLiteral("en"));
    // The window has to remember that the last read failed and rebuild the message here, path
    // included, since no new read is made.
    window.retranslate_ui();
    QCOMPARE(u.read_error->text(), QStringLiteral("Cannot read the history file: ") + storage.path());

    if (directory)
        QVERIFY(QDir().rmdir(history_path()));
    // The file is readable again and has a second row, so the next refresh must do two things:
    // hide the message and show both rows.
    write_file(history_path(), csv({row(day(0), "25", "", "", day(0) + " 09:00:00"),
                                    row(day(-1), "25", "", "", day(-1) + " 09:00:00")}));
    u.apply->click();

    QVERIFY(!u.read_error->isVisible());
    QCOMPARE(u.records->rowCount(), 2);
}

void TestHistoryWindow::close_hides_and_keeps_state()
{
    write_file(history_path(), csv({row(day(-1), "25", "", "", day(-1) + " 09:00:00")}));
    CsvStorage storage(history_path());
    // QPointer turns null when its object is deleted, which makes an unwanted deletion on close
    // visible. The window is on the heap because an object on the stack must not be deleted that
    // way.
    QPointer<HistoryWindow> window = new HistoryWindow(&storage);
    QVERIFY(!window->testAttribute(Qt::WA_DeleteOnClose));
    const Ui u = ui(*window);
    window->show();
    u.from->setDate(QDate::currentDate().addDays(-3));
    u.tabs->setCurrentIndex(1);

    window->close();
    // Delivers any pending deleteLater at once. Without this step a window scheduled for deletion
    // would still exist at the next check, and the test would pass wrongly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window);
    QVERIFY(!window->isVisible());

    // Showing again rereads, for the range and tab as they were left.
    write_file(history_path(),
               csv({row(day(-1), "25", "", "", day(-1) + " 09:00:00"), row(day(0), "25", "", "", day(0) + " 09:00:00"),
                    row(day(-5), "25", "", "", day(-5) + " 09:00:00")}));
    // No button is pressed: showing the window has to trigger the reading. It also takes up the
    // start date that was changed before closing but never applied.
    window->show();
    QCOMPARE(u.from->date(), QDate::currentDate().addDays(-3));
    QCOMPARE(u.tabs->currentIndex(), 1);
    // The range runs from three days ago to today. The rows of yesterday and today are inside it,
    // the one from five days ago is not.
    QCOMPARE(u.records->rowCount(), 2);
    QCOMPARE(u.stats->rowCount(), 2);
    // The window has no parent, so the test owns it.
    delete window;
}

void TestHistoryWindow::keyboard_starts_on_the_table_and_ctrl_tab_goes_through_tabs()
{
    CsvStorage storage(history_path());
    HistoryWindow window(&storage);
    const Ui u = ui(window);
    // The page of the third tab, which Ui does not list.
    auto *chart = window.findChild<QWidget *>(QStringLiteral("chart_page"));
    window.show();
    window.activateWindow();
    // Keyboard focus exists only in the active window. Without this wait focusWidget() could still
    // be null or belong to something else.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(QApplication::focusWidget(), u.records);

    // Each key to the widget with the focus, as the platform delivers it; Ctrl+Shift+Tab comes as Backtab.
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        // Asks for the focus widget at each press, because the previous key may have moved the
        // focus.
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    // Starting at tab 0, three presses visit 1 and 2 and wrap round to 0. The first two tabs give
    // the focus to their table; on the chart tab it goes to the tab bar.
    const QList<QPair<int, QWidget *>> forward = {{1, u.stats}, {2, u.tabs->tabBar()}, {0, u.records}};
    for (const auto &[index, focused] : forward) {
        press(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(u.tabs->currentIndex(), index);
        QCOMPARE(QApplication::focusWidget(), focused);
    }
    // Backwards from tab 0 wraps to the last one, the chart. The next press leads from there to
    // tab 1, so the shortcut also has to work while the tab bar has the focus.
    press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(u.tabs->currentWidget(), chart);
    press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(u.tabs->currentIndex(), 1);
    QCOMPARE(QApplication::focusWidget(), u.stats);

    // Opened again after the user went to the date fields: the table again.
    u.from->setFocus();
    window.close();
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Tab 1 was left open, so the focus belongs to its table, the statistics, and not to the
    // records table as on the first showing.
    QCOMPARE(QApplication::focusWidget(), u.stats);
}

void TestHistoryWindow::first_size_fits_the_screen()
{
    // Run again at QT_SCALE_FACTOR=2, where the screen is smaller than the usual minimum.
    CsvStorage storage(history_path());
    HistoryWindow window(&storage);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The available geometry leaves out areas such as a task bar. It is compared with the frame
    // geometry, since the title bar and borders must fit as well as the content.
    const QRect free = window.screen()->availableGeometry();
    QVERIFY2(free.contains(window.frameGeometry()), qPrintable(QStringLiteral("%1x%2 at %3,%4 on %5x%6")
                                                                   .arg(window.frameGeometry().width())
                                                                   .arg(window.frameGeometry().height())
                                                                   .arg(window.frameGeometry().x())
                                                                   .arg(window.frameGeometry().y())
                                                                   .arg(free.width())
                                                                   .arg(free.height())));
    // A minimum larger than the window would push it back to a size that does not fit, so on a
    // small screen the minimum has to shrink along with it.
    QVERIFY(window.minimumWidth() <= window.width() && window.minimumHeight() <= window.height());
    // Where the screen has room, the window keeps its usual minimum.
    if (free.width() >= 1000 && free.height() >= 640)
        QCOMPARE(window.minimumSize(), QSize(860, 520));
}

// Real widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestHistoryWindow)
#include "tst_history_window.moc"
