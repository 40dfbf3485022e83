// SPDX-License-Identifier: MIT
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

#include "zelmo_app/core/history_records.h"
#include "zelmo_app/core/history_summary.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/storage/storage_csv.h"
#include "zelmo_app/ui/history_chart.h"
#include "zelmo_app/ui/history_chart_p.h"
#include "zelmo_app/ui/history_window.h"

#include "test_files.h"

#include <optional>

using namespace zelmo;

namespace {

// date, focus, short break, long break minutes; -1 leaves a cell empty.
struct Rec
{
    // Raw text, so that a row can hold an unpadded date such as 2025-1-5 or something that is no
    // date.
    const char *date;
    int focus;
    int short_break;
    int long_break;
};
using Recs = QList<Rec>;

// A negative number gives an empty cell, while 0 stays a real value. The row about a focus of 0
// minutes depends on that difference.
std::optional<int> cell(int minutes)
{
    return minutes < 0 ? std::nullopt : std::optional<int>(minutes);
}

// Each record runs from 09:00 to 09:25 whatever minutes it holds, so the expected sums have to
// come from the minute cells and not from the clock times.
QList<SessionRecord> records(const Recs &recs)
{
    QList<SessionRecord> out;
    for (const Rec &r : recs) {
        const QString date = QString::fromLatin1(r.date);
        out.append(SessionRecord(date, cell(r.focus), cell(r.short_break), cell(r.long_break),
                                 date + QStringLiteral(" 09:00:00"), date + QStringLiteral(" 09:25:00")));
    }
    return out;
}

// The daily rows of the records, as the History window hands them to the chart.
QList<DailyStats> stats(const Recs &recs)
{
    return CsvStorage(QStringLiteral("unused.csv")).aggregate_daily(records(recs));
}

// A text as it reads on screen: word joiners are drawn as nothing, no-break
// spaces as spaces.
QString as_read(QString text)
{
    return text.remove(QChar(0x2060)).replace(QChar(QChar::Nbsp), QLatin1Char(' '));
}

// A text that does not parse gives an invalid date, which summary() takes as an open end, so a
// typing error in a row changes its range without any message.
QDate iso(const char *text)
{
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// A day's focus, short and long break minutes; -1 for none.
struct Minutes
{
    int focus;
    int short_break;
    int long_break;
};

// Consecutive days from `first`, each with the given minutes.
QList<DailyStats> days_from(const QDate &first, const QList<Minutes> &minutes)
{
    QList<DailyStats> days;
    for (const Minutes &m : minutes) {
        // One value of 0 is enough for a record: {0, -1, 0} gives one focus, zero minutes and a
        // record count of 1, while three times -1 gives a day without records.
        const bool has_record = m.focus >= 0 || m.short_break >= 0 || m.long_break >= 0;
        // The list's size is read before the append, so it is the new day's offset: 0 for the
        // first, 1 for the second. The -1 marks are raised to 0 so that they never lower a sum.
        days.append(DailyStats(first.addDays(days.size()).toString(Qt::ISODate), m.focus >= 0 ? 1 : 0,
                               std::max(0, m.focus), std::max(0, m.short_break), std::max(0, m.long_break),
                               has_record ? 1 : 0));
    }
    return days;
}

// The image is sized in device pixels while the chart paints in its own units: 600 by 300 at a
// ratio of 1.5 gives 900 by 450 pixels. Callers must multiply a chart position by the ratio before
// they read a pixel there.
QImage render(HistoryChart &chart, double dpr)
{
    QImage image(chart.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new QImage holds uninitialised pixels, so it needs a known colour before painting starts.
    image.fill(Qt::white);
    chart.render(&image);
    return image;
}

// The rows, top first, whose pixel in device column `x` has colour `colour`.
QList<int> rows_of(const QImage &image, int x, const QColor &colour)
{
    // The match is exact, so an edge pixel blended from two colours is left out. Rows come in
    // ascending order, which lets callers take first() as the top of a bar and last() as its
    // bottom.
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixel(x, y) == colour.rgb())
            rows.append(y);
    }
    return rows;
}

// A bar pixel: clearly saturated, where text, axis and grid are grey.
bool coloured(QRgb pixel)
{
    // Saturation runs from 0 for pure grey to 255. A faint tint stays below the limit: red 200,
    // green 200, blue 160 has 255 * 40 / 200 = 51 and does not count.
    return QColor::fromRgb(pixel).hsvSaturation() > 60;
}

} // namespace

// The tests go from plain values to the whole window: first the daily rows and their summary, then
// a chart painted alone into an image, then the chart inside a HistoryWindow that reads a
// temporary file. Positions that cannot be seen from outside, such as the plot area, come from
// HistoryChartInternals.
class TestHistoryChart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void summary_data();
    void summary();
    void days_sum_each_kind_on_its_day();
    void one_day_written_two_ways_is_one_column();
    void summary_text_follows_the_language_data();
    void summary_text_follows_the_language();
    void summary_wraps_only_between_items_data();
    void summary_wraps_only_between_items();

    void columns_in_pixels_data();
    void columns_in_pixels();
    void no_record_says_so();
    void ticks_are_round_data();
    void ticks_are_round();
    void tooltip_names_the_day_and_its_sums();

    void date_labels_never_overlap_data();
    void date_labels_never_overlap();

    void window_fills_the_tab_from_its_refresh();
};

// Qt Test calls this before each test function and again for each data row, so a language set by
// one test does not carry over into the next.
void TestHistoryChart::init()
{
    // The shipped translation files, copied beside the test.
    Translator::setup(QStringLiteral("zh"));
}

void TestHistoryChart::summary_data()
{
    QTest::addColumn<Recs>("recs");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<int>("columns");
    QTest::addColumn<qint64>("focus_minutes");
    QTest::addColumn<int>("focus_count");
    QTest::addColumn<int>("days_with_records");
    QTest::addColumn<qint64>("average");
    QTest::addColumn<int>("streak");

    // May 4 has two records but is one day: six focuses over five days give 150 / 5 = 30, and the
    // run from May 4 to 6 beats the one from May 1 to 2.
    QTest::newRow("streak across a gap")
        << Recs{{"2024-05-01", 25, -1, -1}, {"2024-05-02", 25, -1, -1}, {"2024-05-04", 25, -1, -1},
                {"2024-05-04", 25, -1, -1}, {"2024-05-05", 25, -1, -1}, {"2024-05-06", 25, -1, -1}}
        << iso("2024-05-01") << iso("2024-05-07") << 7 << qint64(150) << 6 << 5 << qint64(30) << 3;
    QTest::newRow("streak across a month's end")
        << Recs{{"2024-01-30", 25, -1, -1},
                {"2024-01-31", 25, -1, -1},
                {"2024-02-01", 25, -1, -1},
                {"2024-02-02", 25, -1, -1}}
        << iso("2024-01-28") << iso("2024-02-03") << 7 << qint64(100) << 4 << 4 << qint64(25) << 4;
    QTest::newRow("streak across a leap day")
        << Recs{{"2024-02-28", 25, -1, -1}, {"2024-02-29", 25, -1, -1}, {"2024-03-01", 25, -1, -1}} << iso("2024-02-28")
        << iso("2024-03-01") << 3 << qint64(75) << 3 << 3 << qint64(25) << 3;
    // 125 minutes over four days is 31.25, rounded to 31. The run covers December 30 to January 1,
    // and the missing January 2 ends it.
    QTest::newRow("streak across a year's end")
        << Recs{{"2023-12-30", 25, -1, -1},
                {"2023-12-31", 25, -1, -1},
                {"2024-01-01", 50, -1, -1},
                {"2024-01-03", 25, -1, -1}}
        << iso("2023-12-25") << iso("2024-01-05") << 12 << qint64(125) << 4 << 4 << qint64(31) << 3;
    // The average divides by the days with any record, breaks included: 50 / 3 is 16.67, rounded
    // to 17. May 2 has no focus, so no run is longer than one day.
    QTest::newRow("a day of breaks only ends a streak")
        << Recs{{"2024-05-01", 25, -1, -1}, {"2024-05-02", -1, 5, -1}, {"2024-05-03", 25, -1, -1}} << iso("2024-05-01")
        << iso("2024-05-03") << 3 << qint64(50) << 2 << 3 << qint64(17) << 1;
    // The focus on May 2 lies outside the range, so neither its minutes nor its day may count.
    QTest::newRow("one-day range")
        << Recs{{"2024-05-01", 25, -1, -1}, {"2024-05-01", -1, 5, -1}, {"2024-05-02", 25, -1, -1}} << iso("2024-05-01")
        << iso("2024-05-01") << 1 << qint64(25) << 1 << 1 << qint64(25) << 1;
    QTest::newRow("only breaks")
        << Recs{{"2024-05-01", -1, 5, -1}, {"2024-05-01", -1, -1, 15}, {"2024-05-03", -1, 5, -1}} << iso("2024-05-01")
        << iso("2024-05-03") << 3 << qint64(0) << 0 << 2 << qint64(0) << 0;
    // Sessions and minutes are counted apart: the sum is 0, yet there is one focus and a streak of
    // one day.
    QTest::newRow("a focus of 0 minutes is a focus") << Recs{{"2024-05-01", 0, -1, -1}} << iso("2024-05-01")
                                                     << iso("2024-05-02") << 2 << qint64(0) << 1 << 1 << qint64(0) << 1;
    // Days without records are still columns, eight of them here. The average has no day to divide
    // by and must come out as 0.
    QTest::newRow("no record in the range") << Recs{{"2024-04-01", 25, -1, -1}} << iso("2024-05-01")
                                            << iso("2024-05-08") << 8 << qint64(0) << 0 << 0 << qint64(0) << 0;
    // A reversed range gives no columns at all; its ends are not swapped.
    QTest::newRow("start after end") << Recs{{"2024-05-01", 25, -1, -1}} << iso("2024-05-02") << iso("2024-05-01") << 0
                                     << qint64(0) << 0 << 0 << qint64(0) << 0;
    // Invalid dates stand for open ends, so the range runs from May 1 to May 3. The row whose date
    // cannot be read is left out, which makes the sum 50 and not 75.
    QTest::newRow("open ends come from the records")
        << Recs{{"2024-05-03", 25, -1, -1}, {"not a date", 25, -1, -1}, {"2024-05-01", 25, -1, -1}} << QDate()
        << QDate() << 3 << qint64(50) << 2 << 2 << qint64(25) << 1;
    // A date field at its minimum would span centuries of empty columns.
    QTest::newRow("a range of centuries is narrowed to its records")
        << Recs{{"2024-05-01", 25, -1, -1}, {"2024-05-10", 25, -1, -1}} << QDate(100, 1, 1) << iso("2024-05-10") << 10
        << qint64(50) << 2 << 2 << qint64(25) << 1;
}

void TestHistoryChart::summary()
{
    QFETCH(Recs, recs);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(int, columns);

    const DateRange range(from.isValid() ? std::optional<QDate>(from) : std::nullopt,
                          to.isValid() ? std::optional<QDate>(to) : std::nullopt);
    const QList<DailyStats> days = chart_days(stats(recs), range);
    QCOMPARE(days.size(), columns);
    // Neighbours must be exactly one day apart, which rules out gaps, duplicates and a wrong order
    // at once. With no column or a single one the loop does not run.
    for (qsizetype i = 1; i < days.size(); ++i)
        QCOMPARE(days[i - 1].calendar_date()->daysTo(*days[i].calendar_date()), qint64(1));

    HistorySummary expected;
    QFETCH(qint64, focus_minutes);
    QFETCH(int, focus_count);
    QFETCH(int, days_with_records);
    QFETCH(qint64, average);
    QFETCH(int, streak);
    expected.focus_minutes = focus_minutes;
    expected.focus_count = focus_count;
    expected.days_with_records = days_with_records;
    expected.average_focus_minutes = average;
    expected.longest_streak = streak;
    QCOMPARE(summarize(days), expected);
}

void TestHistoryChart::days_sum_each_kind_on_its_day()
{
    const QList<DailyStats> days = chart_days(stats({{"2024-05-02", 25, -1, -1},
                                                     {"2024-05-02", -1, 5, -1},
                                                     {"2024-05-02", 25, -1, -1},
                                                     {"2024-05-02", -1, -1, 15},
                                                     {"2024-05-01", -1, -1, -1}}),
                                              DateRange(iso("2024-05-01"), iso("2024-05-03")));
    // A record with three empty cells still counts as a record. That count of 1 is all that sets
    // this day apart from May 3, which has none.
    const DailyStats empty_record("2024-05-01", 0, 0, 0, 0, 1);
    // Two focuses of 25 make 50 minutes, and with one short and one long break the day has four
    // records.
    const DailyStats full("2024-05-02", 2, 50, 5, 15, 4);
    const DailyStats none("2024-05-03", 0, 0);
    QCOMPARE(days, (QList<DailyStats>{empty_record, full, none}));
}

void TestHistoryChart::one_day_written_two_ways_is_one_column()
{
    // The table keeps the two date texts apart; the chart adds their rows up.
    const QList<DailyStats> rows =
        stats({{"2025-01-05", 25, -1, -1}, {"2025-1-5", 30, -1, -1}, {"2025-1-5", -1, 5, -1}});
    QCOMPARE(rows.size(), 2);
    // Both spellings end up under the padded date: 25 + 30 = 55 minutes from two focuses, 5
    // minutes of short break, three records.
    const DailyStats day("2025-01-05", 2, 55, 5, 0, 3);
    QCOMPARE(chart_days(rows, DateRange(iso("2025-01-05"), iso("2025-01-05"))), QList<DailyStats>{day});
}

void TestHistoryChart::summary_text_follows_the_language_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zh") << "zh"
                        << "专注总计：20 小时 34 分钟  ·  专注次数：1,234  ·  "
                           "有记录日平均专注：45 分钟  ·  最长连续天数：7";
    // The escape is U+202F, the narrow no-break space that groups thousands in French; written as
    // a plain character it would look like a space. It takes exactly four hex digits, so the 234
    // after it is read as text.
    QTest::newRow("fr") << "fr"
                        << "Concentration totale : 20 h 34 min  ·  Séances de concentration : "
                           "1\u202F234  ·  Moyenne par jour avec enregistrements : 45 min  ·  "
                           "Plus longue série (jours) : 7";
    QTest::newRow("en") << "en"
                        << "Total focus: 20 h 34 min  ·  Focus sessions: 1,234  ·  "
                           "Average per day with records: 45 min  ·  Longest streak (days): 7";
    QTest::newRow("de") << "de"
                        << "Fokus gesamt: 20 Std. 34 Min.  ·  Fokusphasen: 1.234  ·  "
                           "Durchschnitt pro Tag mit Einträgen: 45 Min.  ·  "
                           "Längste Serie (Tage): 7";
}

void TestHistoryChart::summary_text_follows_the_language()
{
    QFETCH(QString, language);
    QFETCH(QString, expected);
    Translator::setup(language);
    HistorySummary s;
    s.focus_minutes = 20 * 60 + 34;
    // A count above 999 brings out the thousands separator, which differs between these languages:
    // a comma, a narrow space or a point.
    s.focus_count = 1234;
    s.days_with_records = 27;
    // The text must print this field as it stands. Dividing again would show another figure, since
    // 1,234 / 27 is 45.7 and rounds to 46.
    s.average_focus_minutes = 45;
    s.longest_streak = 7;
    QCOMPARE(summary_text(s, interface_locale()), expected);
}

void TestHistoryChart::summary_wraps_only_between_items_data()
{
    QTest::addColumn<QString>("language");
    for (const char *code : {"zh", "en", "ja", "ru", "fr", "de"})
        QTest::newRow(code) << QString::fromLatin1(code);
}

void TestHistoryChart::summary_wraps_only_between_items()
{
    QFETCH(QString, language);
    Translator::setup(language);
    // Long figures: the widest line the summary can have.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.csv"));
    // Dated today, so that the rows fall inside the range the window opens with.
    const QByteArray today = QDate::currentDate().toString(Qt::ISODate).toUtf8();
    QByteArray file = CSV_HEADER.join(QLatin1Char(',')).toUtf8() + "\r\n";
    // 1,234 rows of 99 minutes add up to 122,166 minutes, or 2,036 hours and 6 minutes, so both
    // the hours and the session count reach four digits.
    for (int i = 0; i < 1234; ++i)
        file += today + ",99,,," + today + " 09:00:00," + today + " 10:39:00\r\n";
    write_file(path, file);
    CsvStorage storage(path);
    HistoryWindow window(&storage);
    // Index 2 is the chart's tab. It has to be the current one, because a hidden page is not laid
    // out and its label would have no real width to measure.
    window.findChild<QTabWidget *>(QStringLiteral("tabs"))->setCurrentIndex(2);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(window.minimumSize());
    // The layout follows a resize through events, so they are handled here before the label's
    // width is read.
    QCoreApplication::processEvents();
    auto *label = window.findChild<QLabel *>(QStringLiteral("chart_summary"));
    QVERIFY(label && label->wordWrap());

    // Where the label's text breaks at its width, and at a much narrower one.
    const QString text = label->text();
    for (const int width : {label->contentsRect().width(), 300}) {
        QTextLayout layout(text, label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<int> starts;
        // createLine gives an invalid line once the text is used up, which ends the loop. Each
        // line needs its width set before the next one is made, because the width decides how much
        // text it takes.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            starts.append(line.textStart());
        }
        layout.endLayout();
        // At this width the text must take at least three lines, so the loop below has two or more
        // breaks to look at.
        if (width == 300)
            QVERIFY2(starts.size() > 2, qPrintable(QString::number(starts.size())));
        for (const int start : starts.mid(1)) {
            // The first line starts at 0 and is skipped. For each later one, the text before the
            // break must end with the middle dot, U+00B7, once trailing spaces are trimmed.
            const QString before = text.left(start).trimmed();
            QVERIFY2(before.endsWith(QChar(0xB7)), qPrintable(QStringLiteral("%1 px: a line starts inside an item: %2")
                                                                  .arg(width)
                                                                  .arg(text.mid(start).remove(QChar(0x2060)))));
        }
    }
    // What the label shows reads as the summary.
    QCOMPARE(as_read(text),
             as_read(summary_text(HistoryChartInternals::summary(*window.findChild<HistoryChartPage *>()),
                                  interface_locale())));
}

void TestHistoryChart::columns_in_pixels_data()
{
    QTest::addColumn<double>("dpr");
    QTest::newRow("ratio 1") << 1.0;
    // At a fractional ratio a bar's edge can fall between two device pixels, so bar heights are
    // compared with a tolerance of one row.
    QTest::newRow("ratio 1.5") << 1.5;
    QTest::newRow("ratio 2") << 2.0;
}

void TestHistoryChart::columns_in_pixels()
{
    QFETCH(double, dpr);
    HistoryChart chart;
    chart.resize(600, 300);
    // 25 focus; 50 focus; nothing; 25 focus under 10 short and 15 long; the tallest, 90.
    chart.set_days(
        days_from(iso("2024-05-01"), {{25, -1, -1}, {50, -1, -1}, {-1, -1, -1}, {25, 10, 15}, {60, 30, -1}}));
    const QImage image = render(chart, dpr);
    const QRectF plot = HistoryChartInternals::plot_rect(chart);
    const double slot = plot.width() / 5;
    // The five days share the plot's width evenly. With a plot 500 wide a slot is 100, so day 3 is
    // centred 350 from the left edge; the ratio then turns that into a device column.
    const auto centre = [&](int i) { return int((plot.left() + (i + 0.5) * slot) * dpr); };

    const QList<int> focus25 = rows_of(image, centre(0), chart.focus_colour());
    const QList<int> focus50 = rows_of(image, centre(1), chart.focus_colour());
    QVERIFY(!focus25.isEmpty());
    // Twice the minutes must give twice the height, which holds only if bars are measured from
    // zero.
    QVERIFY2(qAbs(focus50.size() - 2 * focus25.size()) <= 1,
             qPrintable(QStringLiteral("%1 vs %2").arg(focus50.size()).arg(focus25.size())));
    // Both stand on the same baseline, each one solid run.
    QCOMPARE(focus25.last(), focus50.last());
    // The span equals the number of rows only when none is missing: rows 10, 11 and 12 span 3 and
    // count 3, while 10 and 12 alone span 3 but count 2.
    QCOMPARE(focus25.last() - focus25.first() + 1, focus25.size());

    // An empty day leaves its whole slot without a coloured pixel.
    for (int x = int((plot.left() + 2 * slot) * dpr); x < int((plot.left() + 3 * slot) * dpr); ++x) {
        for (int y = 0; y < image.height(); ++y)
            QVERIFY2(!coloured(image.pixel(x, y)), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }

    // Focus at the bottom, the short break right on top of it, then the long break.
    const QList<int> focus = rows_of(image, centre(3), chart.focus_colour());
    const QList<int> short_break = rows_of(image, centre(3), chart.short_break_colour());
    const QList<int> long_break = rows_of(image, centre(3), chart.long_break_colour());
    QVERIFY(!short_break.isEmpty() && !long_break.isEmpty());
    QCOMPARE(focus.last(), focus25.last());
    // Rows are numbered downwards, so the part on top ends at the smaller number. A difference of
    // exactly 1 leaves no gap and no blended row between the two parts.
    QCOMPARE(short_break.last() + 1, focus.first());
    QCOMPARE(long_break.last() + 1, short_break.first());
    // This day has the same 25 focus minutes as the first one, so breaks stacked on top must not
    // change the focus part's height.
    QVERIFY(qAbs(focus.size() - focus25.size()) <= 1);

    // The tallest column reaches no higher than the plot's top.
    const QList<int> tallest_focus = rows_of(image, centre(4), chart.focus_colour());
    const QList<int> tallest_break = rows_of(image, centre(4), chart.short_break_colour());
    QVERIFY(!tallest_break.isEmpty());
    QCOMPARE(tallest_break.last() + 1, tallest_focus.first());
    QVERIFY2(tallest_break.first() >= int(plot.top() * dpr) - 1,
             qPrintable(QStringLiteral("%1 above %2").arg(tallest_break.first()).arg(plot.top() * dpr)));
    QVERIFY(tallest_focus.last() < int(plot.bottom() * dpr) + 1);
}

void TestHistoryChart::no_record_says_so()
{
    HistoryChart chart;
    chart.resize(600, 300);
    chart.set_days(days_from(iso("2024-05-01"), {{-1, -1, -1}, {-1, -1, -1}}));
    // The two days are there as columns, but neither holds a record, and that is what decides.
    QVERIFY(!chart.has_records());
    const QImage image = render(chart, 1);
    int dark_rows_mid = 0, dark_elsewhere = 0;
    for (int y = 0; y < image.height(); ++y) {
        bool dark = false;
        for (int x = 0; x < image.width(); ++x) {
            QVERIFY(!coloured(image.pixel(x, y)));
            // A row counts as dark as soon as one of its pixels is darker than middle grey.
            dark = dark || qGray(image.pixel(x, y)) < 128;
        }
        if (dark)
            ++(qAbs(y - image.height() / 2) < 20 ? dark_rows_mid : dark_elsewhere);
    }
    // One line of text in the middle, no grid or axis anywhere else.
    QVERIFY(dark_rows_mid > 4);
    QCOMPARE(dark_elsewhere, 0);
    // Even the centre of the chart names no day when there are no records, so no tooltip can be
    // asked for there.
    QCOMPARE(chart.day_at(QPointF(300, 150)), -1);
}

void TestHistoryChart::ticks_are_round_data()
{
    QTest::addColumn<int>("tallest");
    QTest::addColumn<QList<qint64>>("ticks");

    // A day of zero minutes still needs an axis with some height, so the scale runs from 0 to 1.
    QTest::newRow("a day of zero minutes") << 0 << QList<qint64>{0, 1};
    QTest::newRow("25 minutes") << 25 << QList<qint64>{0, 5, 10, 15, 20, 25};
    QTest::newRow("50 minutes") << 50 << QList<qint64>{0, 10, 20, 30, 40, 50};
    QTest::newRow("120 minutes, still minutes") << 120 << QList<qint64>{0, 30, 60, 90, 120};
    // One minute past 120 the steps become whole hours, and the top tick is the first step that
    // reaches the tallest day: 120 is too low for 121, so the axis ends at 180.
    QTest::newRow("121 minutes, in hours") << 121 << QList<qint64>{0, 60, 120, 180};
    QTest::newRow("10 hours") << 600 << QList<qint64>{0, 120, 240, 360, 480, 600};
    QTest::newRow("a bogus day of 100,000 minutes") << 100000 << QList<qint64>{0, 30000, 60000, 90000, 120000};
}

void TestHistoryChart::ticks_are_round()
{
    QFETCH(int, tallest);
    QFETCH(QList<qint64>, ticks);
    HistoryChart chart;
    chart.resize(600, 300);
    // The height is split between focus and long break, 25 into 12 and 13 for example, so the axis
    // has to follow the column's sum and not its largest part.
    chart.set_days(days_from(iso("2024-05-01"), {{tallest / 2, -1, tallest - tallest / 2}}));
    QCOMPARE(HistoryChartInternals::tick_minutes(chart), ticks);
}

void TestHistoryChart::tooltip_names_the_day_and_its_sums()
{
    Translator::setup(QStringLiteral("en"));
    HistoryChart chart;
    chart.resize(600, 300);
    chart.set_days(days_from(iso("2024-05-01"), {{-1, -1, -1}, {50, 5, -1}, {-1, -1, -1}}));
    const QRectF plot = HistoryChartInternals::plot_rect(chart);
    // With three days, the middle of the plot's width is the middle of day 1, and 2 above the
    // bottom edge is still inside the plot.
    const QPointF middle(plot.left() + plot.width() / 2, plot.bottom() - 2);
    QCOMPARE(chart.day_at(middle), 1);
    // The top left corner lies over an empty day, so the whole slot must answer and not just a
    // painted bar.
    QCOMPARE(chart.day_at(QPointF(plot.left() + 1, plot.top() + 1)), 0);
    // Below the plot, where the date labels stand, a position belongs to no day.
    QCOMPARE(chart.day_at(QPointF(plot.left() + 1, plot.bottom() + 5)), -1);
    QCOMPARE(chart.tooltip_text(1), QStringLiteral("Thursday, May 2, 2024\nFocus: 50 min\nShort break: 5 min\n"
                                                   "Long break: 0 min"));
}

void TestHistoryChart::date_labels_never_overlap_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("7 days") << 7;
    QTest::newRow("31 days") << 31;
    QTest::newRow("90 days") << 90;
    QTest::newRow("365 days") << 365;
    // Ten years from the start date below hold three leap days, in 2024, 2028 and 2032: 3,650 + 3.
    QTest::newRow("10 years") << 3653;
}

void TestHistoryChart::date_labels_never_overlap()
{
    QFETCH(int, count);
    QTemporaryDir dir;
    CsvStorage storage(dir.filePath(QStringLiteral("history.csv")));
    HistoryWindow window(&storage);
    window.resize(window.minimumSize());
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabs"));
    tabs->setCurrentIndex(2);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *chart = window.findChild<HistoryChart *>();
    QVERIFY(chart && chart->isVisible());
    // The chart sits inside a window at its minimum width, so it must be narrower than that. This
    // confirms that the labels are tested in the tightest space.
    QVERIFY(chart->width() < window.minimumWidth());

    const QDate first(2023, 11, 17);
    QList<DailyStats> days = days_from(first, QList<Minutes>(count, Minutes{25, -1, -1}));
    // The chart is filled directly and not through the storage, whose file does not exist in this
    // test.
    chart->set_days(days);
    const QList<DateLabel> labels = HistoryChartInternals::date_labels(*chart);
    // With fewer than two labels the pairs below would have nothing to compare.
    QVERIFY(labels.size() >= 2);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QRectF &a = labels[i].rect;
        QVERIFY2(a.left() >= 0 && a.right() <= chart->width(), qPrintable(labels[i].text));
        QVERIFY(a.top() >= HistoryChartInternals::plot_rect(*chart).bottom());
        for (qsizetype j = i + 1; j < labels.size(); ++j)
            QVERIFY2(!a.intersects(labels[j].rect),
                     qPrintable(labels[i].text + QStringLiteral(" / ") + labels[j].text));
    }
    // The finest step that fits: a week shows every day, a year its months.
    if (count == 7)
        QCOMPARE(labels.size(), 7);
    // From November 17, 2023, 365 days end on November 15, 2024. They hold twelve firsts of a
    // month, December to November, and each must carry a label.
    if (count == 365) {
        QCOMPARE(labels.size(), 12);
        for (const DateLabel &label : labels)
            QCOMPARE(days[label.day_index].calendar_date()->day(), 1);
    }
}

void TestHistoryChart::window_fills_the_tab_from_its_refresh()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.csv"));
    const auto day = [](int offset) { return QDate::currentDate().addDays(offset).toString(Qt::ISODate).toUtf8(); };
    // Three rows, newest first: 25 minutes of focus today, a short break three days ago and 30
    // minutes of focus ten days ago. Only the first two lie in the range the window opens with.
    write_file(path, CSV_HEADER.join(QLatin1Char(',')).toUtf8() + "\r\n" + day(0) + ",25,,," + day(0) + " 09:00:00,"
                         + day(0) + " 09:25:00\r\n" + day(-3) + ",,5,," + day(-3) + " 09:00:00," + day(-3)
                         + " 09:05:00\r\n" + day(-10) + ",30,,," + day(-10) + " 09:00:00," + day(-10)
                         + " 09:30:00\r\n");
    CsvStorage storage(path);
    HistoryWindow window(&storage);
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabs"));
    auto *page = window.findChild<HistoryChartPage *>(QStringLiteral("chart_page"));
    auto *summary = window.findChild<QLabel *>(QStringLiteral("chart_summary"));
    // findChild returns null unless both type and object name match, so the pointers are checked
    // before use.
    QVERIFY(tabs && page && summary);
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->widget(2), page);
    QCOMPARE(tabs->tabText(2), QStringLiteral("图表"));

    // The initial range: the last seven days and today.
    QCOMPARE(HistoryChartInternals::chart(*page)->days().size(), 8);
    QCOMPARE(HistoryChartInternals::summary(*page).focus_minutes, qint64(25));
    QCOMPARE(HistoryChartInternals::summary(*page).days_with_records, 2);

    window.findChild<QDateEdit *>(QStringLiteral("from_date"))->setDate(QDate::currentDate().addDays(-10));
    window.findChild<QPushButton *>(QStringLiteral("btn_apply"))->click();
    // Ten days back to today, both ends included, makes eleven columns, and the oldest focus joins
    // the sum: 25 + 30 = 55.
    QCOMPARE(HistoryChartInternals::chart(*page)->days().size(), 11);
    QCOMPARE(HistoryChartInternals::summary(*page).focus_minutes, qint64(55));
    QVERIFY(as_read(summary->text()).contains(QStringLiteral("55 分钟")));

    // Clearing brings back the opening range and not an open one, so the focus of ten days ago
    // drops out again.
    window.findChild<QPushButton *>(QStringLiteral("btn_clear"))->click();
    QCOMPARE(HistoryChartInternals::chart(*page)->days().size(), 8);
    QCOMPARE(HistoryChartInternals::summary(*page).focus_minutes, qint64(25));

    Translator::switch_language(QStringLiteral("en"));
    // The language is switched first, because this call fills the existing widgets with texts of
    // the current language. The figures must stay as they were.
    window.retranslate_ui();
    QCOMPARE(tabs->tabText(2), QStringLiteral("Chart"));
    QVERIFY2(as_read(summary->text()).startsWith(QStringLiteral("Total focus: 25 min")), qPrintable(summary->text()));
    QCOMPARE(HistoryChartInternals::summary(*page).focus_minutes, qint64(25));
}

// These tests build widgets, which need a QApplication, so the main function without a GUI would
// not do.
QTEST_MAIN(TestHistoryChart)
#include "tst_history_chart.moc"
