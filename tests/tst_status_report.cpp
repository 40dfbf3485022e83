// SPDX-License-Identifier: MIT
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include "zelmo_app/control/status_report.h"
#include "zelmo_app/i18n/phase_texts.h"
#include "zelmo_app/i18n/translator.h"

#include "engine_steps.h"

using namespace zelmo;

// Puts a TimerEngine into a named state and compares what is reported about it: the JSON object,
// the one-line status and the clock text. In the JSON test the data function names a state,
// drive() turns that name into engine calls, and the test checks the report against the other
// columns of the row. Expected texts are Chinese because init() selects that language beforehand;
// the test of the status line switches to English halfway through.
class TestStatusReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before every test function and every data row, so a language chosen inside
    // one test doesn't carry over into the next.
    void init() { Translator::setup("zh"); }
    void json_per_state_data();
    void json_per_state();
    void started_at_has_an_offset();
    void clock_text_data();
    void clock_text();
    void line_in_the_interface_language();
};

namespace {
// Puts a fresh engine into the named state.
void drive(TimerEngine &engine, const QString &state)
{
    // Nothing to drive: a newly constructed engine is expected to be idle with a focus next.
    if (state == "idle")
        return;
    // Finishing the focus leaves the engine idle with a short break pending, where a new engine
    // has a focus pending.
    if (state == "idle after a focus") {
        engine.start_focus();
        engine.force_finish_phase();
    } else if (state.startsWith("focus, ")) {
        engine.start_focus();
        // The second word of the state name is the number of steps: "focus, 61 s gone" splits at
        // blanks into "focus,", "61", "s" and "gone", giving 61.
        const int gone = state.section(' ', 1, 1).toInt();
        for (int i = 0; i < gone; ++i)
            step(engine);
    } else if (state == "paused short break") {
        engine.start_short_break();
        engine.pause();
    } else if (state == "fourth focus") {
        // Three focuses finish and a fourth is left running, since the long break is offered only
        // while that one runs. The breaks between them are skipped.
        for (int i = 0; i < 3; ++i) {
            engine.start_focus();
            engine.force_finish_phase();
        }
        engine.start_focus();
    } else if (state == "long break") {
        engine.start_long_break();
    } else if (state == "locked focus") {
        engine.start_focus();
        // The lock alone pauses the focus. Calling pause() as well would make it a pause by the
        // user, with another reason.
        engine.set_screen_locked(true);
    }
}
} // namespace

void TestStatusReport::json_per_state_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("phase");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("css_class");
    QTest::addColumn<int>("percentage");
    QTest::addColumn<QString>("reason"); // empty for null

    // Idle shows what a click starts, in the interface language.
    QTest::newRow("idle") << "idle"
                          << "idle" << false << 0 << 0 << "focus"
                          << "集中精力"
                          << "idle" << 0 << "";
    QTest::newRow("idle with a pending break") << "idle after a focus"
                                               << "idle" << false << 0 << 0 << "short_break"
                                               << "短暂休息"
                                               << "idle" << 0 << "";
    // 1500 - 61 leaves 1439 s, which is 23 min 59 s. 61 of 1500 s is 4.07 %, reported as 4.
    QTest::newRow("running focus") << "focus, 61 s gone"
                                   << "focus" << false << 1439 << 1500 << "short_break"
                                   << "23:59"
                                   << "focus" << 4 << "";
    // A pause shows in the text as a leading "|| " and in the class as "-paused", while the phase
    // keeps its bare name.
    QTest::newRow("paused break") << "paused short break"
                                  << "short_break" << true << 300 << 300 << "focus"
                                  << "|| 5:00"
                                  << "short_break-paused" << 0 << "user";
    QTest::newRow("fourth focus offers the long break") << "fourth focus"
                                                        << "focus" << false << 1500 << 1500 << "long_break"
                                                        << "25:00"
                                                        << "focus" << 0 << "";
    QTest::newRow("long break") << "long break"
                                << "long_break" << false << 900 << 900 << "focus"
                                << "15:00"
                                << "long_break" << 0 << "";
    // 1499 of 1500 s is 99.93 %, cut down to 99, so a phase that still runs isn't shown as
    // complete.
    QTest::newRow("last second") << "focus, 1499 s gone"
                                 << "focus" << false << 1 << 1500 << "short_break"
                                 << "0:01"
                                 << "focus" << 99 << "";
    QTest::newRow("focus paused by a lock") << "locked focus"
                                            << "focus" << true << 1500 << 1500 << "short_break"
                                            << "|| 25:00"
                                            << "focus-paused" << 0 << "lock";
}

void TestStatusReport::json_per_state()
{
    QFETCH(QString, state);
    TimerEngine engine;
    drive(engine, state);
    const QJsonObject json = status_report::to_json(engine);

    QFETCH(QString, phase);
    QFETCH(bool, paused);
    QFETCH(int, remaining);
    QFETCH(int, total);
    QFETCH(QString, next);
    QFETCH(QString, text);
    QFETCH(QString, css_class);
    QFETCH(int, percentage);
    QFETCH(QString, reason);
    // QJsonObject returns its keys sorted, hence the alphabetical list. A key added to or dropped
    // from the report fails here.
    QCOMPARE(json.keys(),
             (QStringList{"alt", "class", "next", "paused", "percentage", "phase", "reason", "remaining_seconds",
                          "running", "started_at", "text", "tooltip", "total_seconds"}));
    // toString() gives an empty string for null too, so the next comparison couldn't tell null
    // from "".
    QCOMPARE(json["reason"].isNull(), reason.isEmpty());
    QCOMPARE(json["reason"].toString(), reason);
    QCOMPARE(json["running"].toBool(), true);
    QCOMPARE(json["alt"].toString(), css_class);
    // The default of -1 is returned for a missing or non-numeric value, which would otherwise pass
    // as the 0 that several rows expect.
    QCOMPARE(json["percentage"].toInt(-1), percentage);
    QCOMPARE(json["phase"].toString(), phase);
    QCOMPARE(json["paused"].toBool(), paused);
    QCOMPARE(json["remaining_seconds"].toInt(-1), remaining);
    QCOMPARE(json["total_seconds"].toInt(-1), total);
    QCOMPARE(json["next"].toString(), next);
    QCOMPARE(json["text"].toString(), text);
    // Checks that the report passes the tooltip on unchanged, not what the tooltip says.
    QCOMPARE(json["tooltip"].toString(), tooltip_text(engine));
    QCOMPARE(json["class"].toString(), css_class);
    QCOMPARE(json["started_at"].isNull(), phase == "idle");
}

void TestStatusReport::started_at_has_an_offset()
{
    TimerEngine engine;
    engine.start_focus();
    const QString started = status_report::to_json(engine)["started_at"].toString();
    // The numeric offset is required: a bare local time or a trailing Z doesn't match.
    QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)").match(started).hasMatch(),
             qPrintable(started));
    // Compared in whole seconds, because the text carries no fraction. Parsing applies the offset,
    // so a wrong one shows up as a different instant.
    QCOMPARE(QDateTime::fromString(started, Qt::ISODate).toSecsSinceEpoch(),
             engine.phase_run().started_at()->toSecsSinceEpoch());
}

void TestStatusReport::clock_text_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0:00";
    QTest::newRow("one second") << qint64(1) << "0:01";
    QTest::newRow("a minute") << qint64(60) << "1:00";
    // 100 * 60 + 5 = 6005 s gives 100:05; minutes run past 59 instead of turning into hours.
    QTest::newRow("hours stay minutes") << qint64(100 * 60 + 5) << "100:05";
    QTest::newRow("negative") << qint64(-5) << "0:00";
}

void TestStatusReport::clock_text()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    // The qualification is needed: inside this class the plain name finds the test slot.
    QCOMPARE(zelmo::clock_text(seconds), text);
}

void TestStatusReport::line_in_the_interface_language()
{
    TimerEngine engine;
    QCOMPARE(status_line(engine), QStringLiteral("空闲，下一阶段：集中精力"));
    engine.start_focus();
    engine.pause();
    QCOMPARE(status_line(engine), QStringLiteral("集中精力，已暂停，剩余 25:00，下一阶段：短暂休息"));
    // The same engine now reports in English, so the line is put together from the language in
    // force at the time of the call.
    Translator::setup("en");
    QCOMPARE(status_line(engine), QStringLiteral("Focus, paused, 25:00 left, next: Short break"));
    // A pause that time away made says why.
    engine.resume();
    // The focus was resumed first, so the lock meets a running phase. No step is taken in this
    // test, hence the constant 25:00.
    engine.set_screen_locked(true);
    QCOMPARE(status_line(engine),
             QStringLiteral("Focus, paused while the screen was locked, 25:00 left, next: Short break"));
    // Stopping doesn't count as finishing: the next phase is a focus again, not the short break.
    engine.stop();
    QCOMPARE(status_line(engine), QStringLiteral("Idle, next: Focus"));
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestStatusReport)
#include "tst_status_report.moc"
