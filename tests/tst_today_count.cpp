// SPDX-License-Identifier: MIT
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "zelmo_app/control/status_report.h"
#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/core/today_count.h"
#include "zelmo_app/i18n/phase_texts.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/storage/history_tail.h"

using namespace zelmo;

namespace {

const QDate TODAY(2026, 5, 4);
const QByteArray HEADER = "日期,集中精力,短暂休息,长休息,开始时间,结束时间\r\n";

// A row of `date` with the focus minutes given (0: a short break of 5).
QByteArray row(const char *date, int focus_minutes, const char *time = "09:00:00")
{
    const QByteArray minutes = focus_minutes ? QByteArray::number(focus_minutes) + ",," : QByteArray(",5,");
    return QByteArray(date) + ',' + minutes + ',' + date + ' ' + time + ',' + date + ' ' + time + "\r\n";
}

// `n` focus rows of 25 minutes a day, oldest first, for the days before TODAY.
QByteArray years_of_history(int days, int n)
{
    QByteArray bytes;
    for (int d = days; d >= 1; --d) {
        const QByteArray date = TODAY.addDays(-d).toString(Qt::ISODate).toLatin1();
        for (int i = 0; i < n; ++i)
            bytes += row(date.constData(), 25);
    }
    return bytes;
}

SessionRecord focus_of(const char *date, int minutes)
{
    const QString day = QString::fromLatin1(date);
    return SessionRecord(day, minutes, {}, {}, day + QStringLiteral(" 09:00:00"), day + QStringLiteral(" 09:25:00"));
}

} // namespace

class TestTodayCount : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { Translator::setup(QStringLiteral("zh")); }
    void sums_of_the_day_from_the_file_end_data();
    void sums_of_the_day_from_the_file_end();
    void phase_ends_and_day_boundaries();
    void tooltip_and_json_say_the_same();
};

void TestTodayCount::sums_of_the_day_from_the_file_end_data()
{
    QTest::addColumn<QByteArray>("file"); // "missing": no file at all
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("minutes");

    QTest::newRow("missing") << QByteArray("missing") << 0 << qint64(0);
    QTest::newRow("header only") << HEADER << 0 << qint64(0);
    QTest::newRow("yesterday and today") << HEADER + row("2026-05-03", 25) + row("2026-05-03", 0)
                                                + row("2026-05-04", 25) + row("2026-05-04", 0) + row("2026-05-04", 50)
                                         << 2 << qint64(75);
    QTest::newRow("only earlier days") << HEADER + row("2026-05-01", 25) + row("2026-05-03", 25) << 0 << qint64(0);
    // A focus that began before midnight belongs to the day it began on.
    QTest::newRow("across midnight") << HEADER + row("2026-05-03", 25, "23:50:00") + row("2026-05-04", 25, "00:20:00")
                                     << 1 << qint64(25);
    // Dates as History reads them, leading zeros optional.
    QTest::newRow("date without zeros") << HEADER + row("2026-5-4", 30) << 1 << qint64(30);
    QTest::newRow("bad rows are skipped") << HEADER + row("2026-05-04", 25) + "2026-05-04,abc,,,x,y\r\n"
                                                 + ",25,,,2026-05-04 09:00:00,2026-05-04 09:25:00\r\n"
                                          << 1 << qint64(25);
    QTest::newRow("no final line break") << HEADER + row("2026-05-04", 25).chopped(2) << 1 << qint64(25);
    // Far more than the first reading holds: only the end is read, and all of today counts.
    QTest::newRow("a year, then today")
        << HEADER + years_of_history(365, 12) + row("2026-05-04", 25) + row("2026-05-04", 25) << 2 << qint64(50);
    QByteArray busy_day;
    for (int i = 0; i < 600; ++i)
        busy_day += row("2026-05-04", 1);
    QTest::newRow("today longer than the first reading")
        << HEADER + row("2026-05-03", 25) + busy_day << 600 << qint64(600);
    // A quoted cell may hide a line break: such a tail is read from the top.
    QTest::newRow("quotes near the end")
        << HEADER + years_of_history(30, 12) + row("2026-05-04", 25)
               + "\"2026-05-04\",\"25\",,,\"2026-05-04 10:00:00\",\"2026-05-04\r\n10:25\"\r\n"
        << 2 << qint64(50);
    QTest::newRow("columns in another order")
        << QByteArray("开始时间,结束时间,日期,集中精力\r\n2026-05-04 09:00:00,2026-05-04 09:25:00,2026-05-04,20\r\n")
        << 1 << qint64(20);
    QTest::newRow("not UTF-8") << HEADER + "2026-05-04,25,,,\xff,\xfe\r\n" << 0 << qint64(0);
}

void TestTodayCount::sums_of_the_day_from_the_file_end()
{
    QFETCH(QByteArray, file);
    QFETCH(int, count);
    QFETCH(qint64, minutes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.csv"));
    if (file != "missing") {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    const DailyStats sums = history_tail::day_sums(path, TODAY);
    QCOMPARE(sums.focus_count(), count);
    QCOMPARE(sums.focus_minutes(), minutes);
}

void TestTodayCount::phase_ends_and_day_boundaries()
{
    QDate day = TODAY;
    TodayCount today(nullptr, [&day] { return day; });
    QSignalSpy changed(&today, &TodayCount::changed);
    today.set(TODAY, DailyStats(QStringLiteral("2026-05-04"), 3, 75));
    QCOMPARE(today.focus_count(), 3);

    today.add(focus_of("2026-05-04", 30));
    QCOMPARE(today.focus_count(), 4);
    QCOMPARE(today.focus_minutes(), 105);
    // A break, or a focus that began yesterday and ended now, is no focus of today.
    today.add(SessionRecord(QStringLiteral("2026-05-04"), {}, 5, {}, QStringLiteral("x"), QStringLiteral("y")));
    today.add(focus_of("2026-05-03", 25));
    QCOMPARE(today.focus_count(), 4);
    QCOMPARE(changed.size(), 2);

    // At midnight the figures are of another day: zero until the new day counts.
    day = TODAY.addDays(1);
    QCOMPARE(today.focus_count(), 0);
    QCOMPARE(today.focus_minutes(), 0);
    today.add(focus_of("2026-05-05", 25));
    QCOMPARE(today.focus_count(), 1);
    QCOMPARE(today.focus_minutes(), 25);
    today.add(focus_of("2026-05-04", 25)); // began before midnight
    QCOMPARE(today.focus_count(), 1);
}

void TestTodayCount::tooltip_and_json_say_the_same()
{
    TodayCount today(nullptr, [] { return TODAY; });
    today.set(TODAY, DailyStats(QStringLiteral("2026-05-04"), 3, 75));
    TimerEngine engine;
    engine.start_focus();
    const QJsonObject json = status_report::to_json(engine, &today);
    QCOMPARE(json.value("today").toObject(), (QJsonObject{{"focus_count", 3}, {"focus_minutes", 75}}));
    QCOMPARE(json.value("tooltip").toString(), tooltip_text(engine, &today));
    QVERIFY(json.value("tooltip").toString().endsWith(QStringLiteral("\n今天：3 个专注，75 分钟")));
    Translator::setup(QStringLiteral("en"));
    QVERIFY(status_report::to_json(engine, &today)
                .value("tooltip")
                .toString()
                .endsWith(QStringLiteral("\nToday: 3 × focus, 75 min")));
    // Without a count, as before: no figures and no line.
    QVERIFY(!status_report::to_json(engine).contains("today"));
}

QTEST_GUILESS_MAIN(TestTodayCount)
#include "tst_today_count.moc"
