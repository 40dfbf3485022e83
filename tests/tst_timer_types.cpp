// SPDX-License-Identifier: MIT
#include <QTest>

#include "zelmo_app/core/timer_types.h"

#include "validation_message.h"

using namespace zelmo;

// Checks the defaults of a TimerConfig, the message for a value that is not a positive integer,
// and the change of one field through with(). Each row of the data table goes through
// testing::validation_message and the text is compared whole. An empty message in a row stands for
// a config that passes.
class TestTimerTypes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void config_defaults_and_validation_data();
    void config_defaults_and_validation();
    void config_overrides_keep_other_fields();
};

void TestTimerTypes::config_defaults_and_validation_data()
{
    QTest::addColumn<TimerConfig>("config");
    QTest::addColumn<QString>("message");

    QTest::newRow("defaults") << TimerConfig() << QString();
    QTest::newRow("every one") << TimerConfig(25, 5, 15, 1) << QString();
    QTest::newRow("very large") << TimerConfig(1000, 1000, 1000, 1000) << QString();
    QTest::newRow("focus zero") << TimerConfig(0, 5, 15, 4) << QStringLiteral("focus_minutes 必须是正整数，当前为 0");
    // Two fields are wrong here, -1 and 0, and the message names just the short break: the earlier
    // field wins.
    QTest::newRow("first bad field named")
        << TimerConfig(25, -1, 15, 0) << QStringLiteral("short_break_minutes 必须是正整数，当前为 -1");
    QTest::newRow("long break") << TimerConfig(25, 5, -15, 4)
                                << QStringLiteral("long_break_minutes 必须是正整数，当前为 -15");
    QTest::newRow("every zero") << TimerConfig(25, 5, 15, 0)
                                << QStringLiteral("long_break_every_focus 必须是正整数，当前为 0");
}

void TestTimerTypes::config_defaults_and_validation()
{
    QFETCH(TimerConfig, config);
    QFETCH(QString, message);
    QCOMPARE(testing::validation_message(config), message);
}

void TestTimerTypes::config_overrides_keep_other_fields()
{
    const TimerConfig defaults;
    QCOMPARE(defaults, TimerConfig(25, 5, 15, 4));
    TimerConfigOverrides o;
    o.long_break_minutes = 20;
    QCOMPARE(defaults.with(o), TimerConfig(25, 5, 20, 4));
    // with() hands back a changed copy: defaults still reads 25, 5, 15, 4 after the override.
    QCOMPARE(defaults, TimerConfig(25, 5, 15, 4));
}

QTEST_GUILESS_MAIN(TestTimerTypes)
#include "tst_timer_types.moc"
