// SPDX-License-Identifier: MIT
#include <QTest>
#include <QTimeZone>

#include "zelmo_app/core/history_records.h"
#include "zelmo_app/core/timer_types.h"

#include <stdexcept>

using namespace zelmo;

namespace {

using Minutes = std::optional<int>;

// Parses the text, then rebuilds the same date and time in a zone with a fixed offset, so that
// expected values do not depend on the time zone of the machine. The default offset is 7200
// seconds, +02:00. The text must match the format exactly, otherwise the date-time is invalid.
QDateTime at(const QString &text, int offset_seconds = 2 * 3600)
{
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QDateTime(t.date(), t.time(), QTimeZone(offset_seconds));
}

} // namespace

// Qt Test pairs the slots by name: a slot ending in _data fills a table, and the slot without that
// suffix runs once for each of its rows. Renaming one of a pair without the other breaks this
// link.
class TestHistoryRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void from_phase_finished_data();
    void from_phase_finished();
    void to_csv_row_names_every_column();
    void cells_come_back_as_the_record_data();
    void cells_come_back_as_the_record();
    void from_csv_row_data();
    void from_csv_row();
    void from_csv_row_rejects_non_integers_data();
    void from_csv_row_rejects_non_integers();
};

void TestHistoryRecords::from_phase_finished_data()
{
    // Column names and types must agree with the QFETCH calls in the test function, which look the
    // values up by name at run time.
    QTest::addColumn<PhaseFinished>("finished");
    QTest::addColumn<SessionRecord>("expected");

    QTest::newRow("focus")
        << PhaseFinished(Phase::focus, 25, 1500, at("2024-05-01 09:00:00"), at("2024-05-01 09:25:00"), 1)
        << SessionRecord("2024-05-01", 25, {}, {}, "2024-05-01 09:00:00", "2024-05-01 09:25:00");
    QTest::newRow("short break")
        << PhaseFinished(Phase::short_break, 5, 300, at("2024-05-01 09:25:00"), at("2024-05-01 09:30:00"), 1)
        << SessionRecord("2024-05-01", {}, 5, {}, "2024-05-01 09:25:00", "2024-05-01 09:30:00");
    QTest::newRow("long break")
        << PhaseFinished(Phase::long_break, 15, 900, at("2024-05-02 10:00:00"), at("2024-05-02 10:15:00"), 0)
        << SessionRecord("2024-05-02", {}, {}, 15, "2024-05-02 10:00:00", "2024-05-02 10:15:00");
    // The planned minutes are kept also when the phase ran shorter.
    QTest::newRow("ended early")
        << PhaseFinished(Phase::focus, 25, 1500, at("2024-05-01 09:00:00"), at("2024-05-01 09:03:07"), 1)
        << SessionRecord("2024-05-01", 25, {}, {}, "2024-05-01 09:00:00", "2024-05-01 09:03:07");
    // Runs from 23:50 on 1 May to 00:15 on 2 May. The whole session belongs to 1 May; its minutes
    // are not split between the days.
    QTest::newRow("past midnight is dated by its start")
        << PhaseFinished(Phase::focus, 25, 1500, at("2024-05-01 23:50:00"), at("2024-05-02 00:15:00"), 1)
        << SessionRecord("2024-05-01", 25, {}, {}, "2024-05-01 23:50:00", "2024-05-02 00:15:00");
    // 01:30 at +09:00 is the previous day in UTC; the record keeps the local wall clock.
    QTest::newRow("own offset, not UTC")
        << PhaseFinished(Phase::focus, 25, 1500, at("2024-05-01 01:30:00", 9 * 3600),
                         at("2024-05-01 01:55:00", 9 * 3600), 1)
        << SessionRecord("2024-05-01", 25, {}, {}, "2024-05-01 01:30:00", "2024-05-01 01:55:00");
    // The event carries 25 minutes, but idle has no column of its own, so the value must not end
    // up in any of the three.
    QTest::newRow("idle leaves every minute absent")
        << PhaseFinished(Phase::idle, 25, 0, at("2024-05-01 09:00:00"), at("2024-05-01 09:00:00"), 0)
        << SessionRecord("2024-05-01", {}, {}, {}, "2024-05-01 09:00:00", "2024-05-01 09:00:00");
}

void TestHistoryRecords::from_phase_finished()
{
    QFETCH(PhaseFinished, finished);
    QFETCH(SessionRecord, expected);
    QCOMPARE(SessionRecord::from_phase_finished(finished), expected);
}

void TestHistoryRecords::to_csv_row_names_every_column()
{
    // Only the long break has minutes, so the row must still hold keys for the two absent values.
    const SessionRecord long_break("2024-05-02", {}, {}, 15, "2024-05-02 10:00:00", "2024-05-02 10:15:00");
    const CsvRow row = long_break.to_csv_row();
    QStringList cells;
    for (const QString &name : CSV_HEADER)
        cells << row.value(name, QStringLiteral("<missing>"));
    // The loop looks up known names only; the size check is what notices an additional key.
    QCOMPARE(row.size(), 6);
    QCOMPARE(cells, (QStringList{"2024-05-02", "", "", "15", "2024-05-02 10:00:00", "2024-05-02 10:15:00"}));
    // Reading the row back must turn the empty cells into absent minutes again, not into zeros.
    QCOMPARE(SessionRecord::from_csv_row(row), long_break);
}

void TestHistoryRecords::cells_come_back_as_the_record_data()
{
    QTest::addColumn<SessionRecord>("record");
    QTest::addColumn<QStringList>("cells");

    QTest::newRow("focus") << SessionRecord("2024-05-01", 25, {}, {}, "2024-05-01 09:00:00", "2024-05-01 09:25:00")
                           << QStringList{"2024-05-01", "25", "", "", "2024-05-01 09:00:00", "2024-05-01 09:25:00"};
    // Zero is written as "0" and absent as an empty cell, so the two stay distinct. The texts "d",
    // "s" and "e" show that dates and times pass through as they are.
    QTest::newRow("every minute, negative and zero")
        << SessionRecord("d", -1, 0, 2147483647, "s", "e") << QStringList{"d", "-1", "0", "2147483647", "s", "e"};
    QTest::newRow("nothing") << SessionRecord() << QStringList{"", "", "", "", "", ""};
}

void TestHistoryRecords::cells_come_back_as_the_record()
{
    QFETCH(SessionRecord, record);
    QFETCH(QStringList, cells);
    QCOMPARE(record.cells(), cells);
    QCOMPARE(cells.size(), CSV_HEADER.size());
    // The views own no text. They point into the strings of cells, which has to stay alive and
    // unchanged while they are used.
    QList<QStringView> views(cells.cbegin(), cells.cend());
    QCOMPARE(SessionRecord::from_cells(views), record);
    // A short row: the cells it lacks count as missing.
    views.resize(4);
    // Four cells leave the date and the three minutes, while both times come back empty. For the
    // focus row that is 2024-05-01 and 25, with no start or end.
    QCOMPARE(SessionRecord::from_cells(views),
             SessionRecord(record.date(), record.focus_minutes(), record.short_break_minutes(),
                           record.long_break_minutes(), QString(), QString()));
}

void TestHistoryRecords::from_csv_row_data()
{
    QTest::addColumn<CsvRow>("row");
    QTest::addColumn<SessionRecord>("expected");

    const CsvRow full{{"日期", "2024-05-01"},
                      {"集中精力", "25"},
                      {"短暂休息", ""},
                      {"长休息", ""},
                      {"开始时间", "2024-05-01 09:00:00"},
                      {"结束时间", "2024-05-01 09:25:00"}};
    QTest::newRow("full row") << full
                              << SessionRecord("2024-05-01", 25, {}, {}, "2024-05-01 09:00:00", "2024-05-01 09:25:00");
    // A cell of blanks counts as empty, and the long break, whose key is left out here, gives the
    // same absent value.
    QTest::newRow("cells trimmed") << CsvRow{{"日期", " 2024-05-01\t"},
                                             {"集中精力", " 7 "},
                                             {"短暂休息", "  "},
                                             {"开始时间", " a "},
                                             {"结束时间", "b "}}
                                   << SessionRecord("2024-05-01", 7, {}, {}, "a", "b");
    QTest::newRow("missing cells") << CsvRow{{"集中精力", "1"}} << SessionRecord("", 1, {}, {}, "", "");
    QTest::newRow("signs, zero and negatives")
        << CsvRow{{"集中精力", "+5"}, {"短暂休息", "-3"}, {"长休息", "0"}} << SessionRecord("", 5, -3, 0, "", "");
    // Both ends of a 32-bit int are still accepted, and "-0" is plain zero. The rejected rows
    // below start one step beyond each end.
    QTest::newRow("int range edges")
        << CsvRow{{"集中精力", "2147483647"}, {"短暂休息", "-2147483648"}, {"长休息", "-0"}}
        << SessionRecord("", 2147483647, -2147483648, 0, "", "");
    QTest::newRow("leading zeros") << CsvRow{{"长休息", "007"}} << SessionRecord("", {}, {}, 7, "", "");
    QTest::newRow("dates are not checked") << CsvRow{{"日期", "yesterday"}, {"开始时间", "x"}, {"结束时间", "y"}}
                                           << SessionRecord("yesterday", {}, {}, {}, "x", "y");
}

void TestHistoryRecords::from_csv_row()
{
    QFETCH(CsvRow, row);
    QFETCH(SessionRecord, expected);
    QCOMPARE(SessionRecord::from_csv_row(row), expected);
}

void TestHistoryRecords::from_csv_row_rejects_non_integers_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("cell");

    QTest::newRow("decimal") << "集中精力"
                             << "25.5";
    QTest::newRow("letters") << "集中精力"
                             << "abc";
    QTest::newRow("sign alone") << "短暂休息"
                                << "+";
    QTest::newRow("two signs") << "短暂休息"
                               << "--1";
    // Trimming removes blanks at the ends only, so this one remains and must not be skipped to
    // give 10.
    QTest::newRow("inner blank") << "长休息"
                                 << "1 0";
    QTest::newRow("trailing letter") << "长休息"
                                     << "10m";
    QTest::newRow("exponent") << "集中精力"
                              << "1e3";
    // These characters are digits in Unicode, so a test for "is a digit" alone would let them
    // through. Only ASCII digits count.
    QTest::newRow("full-width digit") << "集中精力"
                                      << "２５";
    QTest::newRow("above int") << "集中精力"
                               << "2147483648";
    QTest::newRow("below int") << "集中精力"
                               << "-2147483649";
    // Too large for 64 bits as well, so parsing into a wider type and then comparing with the int
    // range is not enough by itself.
    QTest::newRow("far above int") << "集中精力"
                                   << "99999999999999999999999";
}

void TestHistoryRecords::from_csv_row_rejects_non_integers()
{
    QFETCH(QString, column);
    QFETCH(QString, cell);
    // The other cells are valid and the remaining minute columns are missing, which is allowed, so
    // the exception can come only from the cell under test.
    const CsvRow row{{"日期", "2024-05-01"}, {column, cell}, {"开始时间", "a"}, {"结束时间", "b"}};
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, SessionRecord::from_csv_row(row));
}

// These tests need no widgets, so they run with a QCoreApplication and without a display.
QTEST_GUILESS_MAIN(TestHistoryRecords)
#include "tst_history_records.moc"
