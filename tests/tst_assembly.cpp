// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "zelmo_app/app/assembly.h"
#include "zelmo_app/app/assembly_p.h"
#include "zelmo_app/control/control_server.h"
#include "zelmo_app/core/timer_engine_p.h"
#include "zelmo_app/i18n/phase_texts.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/i18n/translator_p.h"
#include "zelmo_app/notify/notifications_p.h"
#include "zelmo_app/platform/screen_lock.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/platform/system_p.h"
#include "zelmo_app/platform/windows_services.h"
#include "zelmo_app/storage/paths.h"
#include "zelmo_app/ui/history_window.h"
#include "zelmo_app/ui/phase_end_window.h"
#include "zelmo_app/ui/settings_window.h"
#include "zelmo_app/ui/tray.h"
#include "zelmo_app/ui/tray_icon.h"
#include "zelmo_app/ui/tray_p.h"

#include "engine_steps.h"
#include "fake_notification_server.h"
#include "temp_home.h"
#include "test_files.h"
#include "warning_log.h"

using namespace zelmo;

namespace {

// Runs the assembled program inside the test process and checks what a user would find: messages,
// windows, the tray, the rows of the history and the state file. init() makes a private home
// before a test creates its Assembly, because configuration, state and history are found through
// the environment while the Assembly is made. Tests then drive the engine or the user's own entry
// points and catch outgoing messages in a list or in a fake notification server. A second Assembly
// on the same home stands for a restart. Work that the Assembly leaves to the event loop, such as
// the check of the data folder, has to be waited for.
PhaseFinished finished_focus(int focus_index)
{
    const QDateTime t = _now_local();
    return PhaseFinished(Phase::focus, 25, 1500, t, t, focus_index);
}

// Counts line ends and takes off the header's: a header and two rows have three, which gives 2. A
// missing file counts as no rows. A file that exists but cannot be read gives -1, which matches no
// expected count.
int history_rows(const QString &path)
{
    if (!QFile::exists(path))
        return 0;
    return int(read_file(path).count("\r\n")) - 1;
}

} // namespace

// The tests share nothing but these members, which init() renews before each row of a table. The
// Assembly is a local variable of each test, so it ends before cleanup() takes its folders away.
class TestAssembly : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void focus_title_counts_within_the_cycle_data();
    void focus_title_counts_within_the_cycle();
    void titles_and_messages_data();
    void titles_and_messages();

    void starts_from_the_stored_configuration_and_language();
    void receivers_run_in_order_on_a_phase_end();
    void todays_count_is_read_after_the_icon_and_kept_at_each_end();
    void cycle_notifications_with_the_real_engine();
    void windows_are_made_once_on_first_use();
    void history_shows_each_phase_that_ends();
    void language_change_retranslates_what_exists();
    void quitting_records_nothing();
    void hooks_hear_each_change_in_order();
    void forced_exit_only_on_macos_without_dock_icon_data();
    void forced_exit_only_on_macos_without_dock_icon();
    void failed_history_write_is_reported_and_the_phase_still_ends();
    void a_compressed_day_leaves_one_row_per_finished_phase();
    void unusable_data_dir_is_told_at_start_data();
    void unusable_data_dir_is_told_at_start();
    void unreadable_config_is_told_once_on_windows_data();
    void unreadable_config_is_told_once_on_windows();
    void user_files_survive_start_save_and_phase_end();
    void other_machines_phases_reach_history_while_running();
    void no_usable_home_writes_nothing_data();
    void no_usable_home_writes_nothing();
    void time_asleep_pauses_focus_and_ends_a_used_up_break();
    void a_lock_pauses_the_focus_and_the_unlock_tells_once();
    void a_focus_survives_a_crash_and_a_quit_data();
    void a_focus_survives_a_crash_and_a_quit();
    void a_break_used_up_while_away_ends_at_start_once();
    void a_broken_state_file_is_kept_aside();
    void the_data_folders_state_file_is_taken_over_once();
    void a_phase_whose_state_was_not_saved_is_recorded_once_data();
    void a_phase_whose_state_was_not_saved_is_recorded_once();
    void a_row_no_file_takes_waits_in_the_state();

    void phase_end_button_starts_the_offered_phase();
    void a_toast_clicked_later_starts_only_the_phase_still_offered();
    void a_phase_started_any_way_withdraws_the_notification_data();
    void a_phase_started_any_way_withdraws_the_notification();
    void a_notification_that_is_no_longer_true_goes_data();
    void a_notification_that_is_no_longer_true_goes();
    void quitting_withdraws_the_notification();
    void without_a_server_the_phase_end_has_its_own_window();
    void own_messages_go_to_the_notification_server();
    void the_toast_shows_the_tomato_of_the_phase_that_ended();
    void zelmoctl_stop_does_what_the_menus_stop_does_data();
    void zelmoctl_stop_does_what_the_menus_stop_does();
    void the_sound_follows_the_preferences_and_a_save();

private:
    // The next Assembly talks to a fake notification server, kept in _server.
    void use_fake_server();

    // The default data folder below the XDG_DATA_HOME that TempHome sets. It does not follow a
    // DataDir from settings.ini, so a test that sets one has to build that path itself.
    QString data_dir() const { return _home->filePath(QStringLiteral("xdg/zelmo-tray-timer")); }
    // Lies outside the data folder, so a test can spoil one of the two and leave the other usable.
    QString state_file() const { return _home->state_home() + QStringLiteral("/zelmo/state.json"); }
    void write_config(const QByteArray &json);
    void write_translations();

    // Optional, so that init() can build a new home in place (the type cannot be copied) and
    // cleanup() can end it at a chosen point.
    std::optional<TempHome> _home;
    std::unique_ptr<QTemporaryDir> _i18n;
    std::unique_ptr<WarningLog> _warnings;
    // Title and text of the messages meant for the tray. It fills in those tests whose
    // set_tray_message() hook appends to it.
    QList<QPair<QString, QString>> _messages;
    // Not owned: the factory of use_fake_server() hands the server itself to its caller. Null
    // until that factory runs, and not to be used once the Assembly that asked for the server is
    // gone.
    FakeNotificationServer *_server = nullptr;
};

void TestAssembly::init()
{
    // Comes first, since the environment must point into the new folder before anything derives a
    // path from it.
    _home.emplace();
    _i18n = std::make_unique<QTemporaryDir>();
    // Starts as an empty folder, so the translations a test sees are those it wrote with
    // write_translations().
    TranslatorInternals::set_translations_dir(_i18n->path());
    Translator::setup(QStringLiteral("zh"));
    _messages.clear();
    _warnings = std::make_unique<WarningLog>();
    // No bus of the machine running the tests: notifications take the tray unless a test says otherwise.
    _server = nullptr;
    // Returning no server makes the Assembly fall back to the tray, and keeps test messages off
    // the desktop of whoever runs the tests.
    set_session_notification_server_for_testing([] { return nullptr; });
}

void TestAssembly::cleanup()
{
    // The factory that use_fake_server() installs holds `this`, so it must not outlive the test.
    set_session_notification_server_for_testing({});
    _warnings.reset();
    // Restores the environment and deletes the folder with whatever the test wrote there.
    _home.reset();
    TranslatorInternals::set_translations_dir(QString());
}

// Has to run before the Assembly is made, which reads the file during its construction. A fresh
// home has no data folder yet, so this makes one.
void TestAssembly::write_config(const QByteArray &json)
{
    QVERIFY(QDir().mkpath(data_dir()));
    QFile f(data_dir() + QStringLiteral("/config.json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(json);
}

// Maps a few Chinese source texts to English, enough to recognise a window title or a menu entry
// in the other language. The tests call it before they make their Assembly.
void TestAssembly::write_translations()
{
    QFile f(_i18n->filePath(QStringLiteral("en.json")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(R"({"设置": "Settings", "历史记录": "History", "退出": "Quit",
                "短暂休息结束": "Short break over", "下一阶段：集中精力": "Next: focus"})");
}

// The number shown is the place within the cycle, (index - 1) modulo the total, plus 1. Index 5 of
// 4 gives 4 modulo 4 plus 1, so 1, and index 3 of 2 gives 2 modulo 2 plus 1, also 1. Index 0 lies
// below the range and is counted as 1.
void TestAssembly::focus_title_counts_within_the_cycle_data()
{
    QTest::addColumn<int>("focus_index");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("title");

    QTest::newRow("first of four") << 1 << 4 << QStringLiteral("第1/4次集中精力");
    QTest::newRow("fourth of four") << 4 << 4 << QStringLiteral("第4/4次集中精力");
    QTest::newRow("fifth after a skipped long break") << 5 << 4 << QStringLiteral("第1/4次集中精力");
    QTest::newRow("third after lowering to two") << 3 << 2 << QStringLiteral("第1/2次集中精力");
    QTest::newRow("index zero counts as one") << 0 << 4 << QStringLiteral("第1/4次集中精力");
}

void TestAssembly::focus_title_counts_within_the_cycle()
{
    QFETCH(int, focus_index);
    QFETCH(int, total);
    QFETCH(QString, title);
    QCOMPARE(phase_finished_title(finished_focus(focus_index), total), title);
}

// The two texts of a row belong to different moments: `title` is shown when the phase has ended,
// `message` when the same phase comes next. They are paired for the sake of the table and do not
// appear together in one notification.
void TestAssembly::titles_and_messages_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");

    QTest::newRow("short break") << Phase::short_break << QStringLiteral("短暂休息结束")
                                 << QStringLiteral("下一阶段：短暂休息");
    QTest::newRow("long break") << Phase::long_break << QStringLiteral("长休息结束")
                                << QStringLiteral("下一阶段：长时间休息");
    // Idle stands for a phase without a text of its own and gets the general wording in both
    // places.
    QTest::newRow("other") << Phase::idle << QStringLiteral("阶段结束") << QStringLiteral("下一阶段：开始专注");
}

void TestAssembly::titles_and_messages()
{
    QFETCH(Phase, phase);
    QFETCH(QString, title);
    QFETCH(QString, message);
    const QDateTime t = _now_local();
    QCOMPARE(phase_finished_title(PhaseFinished(phase, 5, 300, t, t, 1), 4), title);
    QCOMPARE(next_phase_message(phase), message);
    // The focus is missing from the table because its title carries a count, which has its own
    // test. Its message is checked here instead.
    QCOMPARE(next_phase_message(Phase::focus), QStringLiteral("下一阶段：集中精力"));
}

void TestAssembly::starts_from_the_stored_configuration_and_language()
{
    write_translations();
    write_config(R"({"focus_minutes": 1, "short_break_minutes": 2, "long_break_minutes": 3,
                     "long_break_every_focus": 2, "language": "en"})");
    // Configuration and language are read while the Assembly is made, so both files have to exist
    // by now.
    Assembly assembly(*qApp, false);
    // The order is focus, short break, long break, and focuses per cycle.
    QCOMPARE(assembly.engine().config(), TimerConfig(1, 2, 3, 2));
    QCOMPARE(Translator::instance().language(), QStringLiteral("en"));
    QCOMPARE(assembly.tray().menu()->actions().last()->text(), QStringLiteral("Quit"));
    QVERIFY(assembly.tray().tray_icon()->isVisible());
    // Neither window exists after the start. They are made when first opened, so a test must open
    // them before it uses these pointers.
    QCOMPARE(assembly.history(), nullptr);
    QCOMPARE(assembly.settings(), nullptr);
    QCOMPARE(assembly.storage().path(), data_dir() + QStringLiteral("/history.csv"));
}

void TestAssembly::receivers_run_in_order_on_a_phase_end()
{
    Assembly assembly(*qApp, false);
    const QString history = assembly.storage().path();
    QStringList order;
    // A failed check in here returns from the lambda alone. The entry for the notification is then
    // missing from `order`, so the comparison at the end fails as well.
    AssemblyInternals::set_tray_message(assembly, [&](const QString &title, const QString &message) {
        // The tray has already drawn the ended phase; the row is not written yet.
        QVERIFY(assembly.tray().tray_icon()->toolTip().contains(QStringLiteral("：0 ")));
        QCOMPARE(history_rows(history), 0);
        order << QStringLiteral("notify:") + title + QLatin1Char('|') + message;
    });
    // Qt calls receivers in the order they were connected. This one joins after the Assembly's
    // own, so it finds the row already written, where the notification still found none.
    connect(&assembly.engine(), &TimerEngine::phase_finished, this,
            [&] { order << QStringLiteral("rows:%1").arg(history_rows(history)); });

    assembly.engine().start_focus();
    assembly.engine().force_finish_phase();

    // One list for both receivers shows their order: first the notification with no row in the
    // file, then the row.
    QCOMPARE(order,
             (QStringList{QStringLiteral("notify:第1/4次集中精力|下一阶段：短暂休息"), QStringLiteral("rows:1")}));
    QCOMPARE(assembly.engine().phase(), Phase::idle);
}

// The history is read once the event loop has turned (the icon first); then
// each finished focus adds to the count without a second reading.
void TestAssembly::todays_count_is_read_after_the_icon_and_kept_at_each_end()
{
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    QVERIFY(QDir().mkpath(data_dir()));
    // Yesterday's focus and today's break are there to be left out. What counts are the two
    // focuses of today, 25 and 50 minutes, which make 75.
    write_file(data_dir() + QStringLiteral("/history.csv"),
               (QStringLiteral("日期,集中精力,短暂休息,长休息,开始时间,结束时间\r\n"
                               "%1,25,,,%1 09:00:00,%1 09:25:00\r\n"
                               "%2,25,,,%2 09:00:00,%2 09:25:00\r\n"
                               "%2,,5,,%2 09:25:00,%2 09:30:00\r\n"
                               "%2,50,,,%2 10:00:00,%2 10:50:00\r\n")
                    .arg(yesterday, today))
                   .toUtf8());
    Assembly assembly(*qApp, false);
    AssemblyInternals::set_tray_message(assembly, [](const QString &, const QString &) {});
    // Still 0, because the event loop has not turned since the Assembly was made.
    QCOMPARE(assembly.today().focus_count(), 0);
    QTRY_COMPARE(assembly.today().focus_count(), 2);
    QCOMPARE(assembly.today().focus_minutes(), 75);
    QVERIFY(assembly.tray().tooltip().endsWith(QStringLiteral("\n今天：2 个专注，75 分钟")));

    // The file is gone: a count kept in memory does not need it.
    QVERIFY(QFile::remove(data_dir() + QStringLiteral("/history.csv")));
    assembly.engine().start_focus();
    // The default focus of 25 minutes becomes 30, so the total goes from 75 to 105. The count
    // takes the length the phase really had, not the configured one.
    assembly.engine().extend(5);
    assembly.engine().force_finish_phase();
    QCOMPARE(assembly.today().focus_count(), 3);
    QCOMPARE(assembly.today().focus_minutes(), 105);
    QVERIFY(assembly.tray().tooltip().endsWith(QStringLiteral("\n今天：3 个专注，105 分钟")));
    assembly.engine().start_short_break();
    assembly.engine().force_finish_phase();
    // A finished break leaves the count of focuses as it was.
    QCOMPARE(assembly.today().focus_count(), 3);
}

void TestAssembly::cycle_notifications_with_the_real_engine()
{
    Assembly assembly(*qApp, false);
    AssemblyInternals::set_tray_message(assembly, [&](const QString &title, const QString &message) {
        _messages.append({title, message});
    });
    TimerEngine &engine = assembly.engine();
    // Each turn is a focus and the break it offers, so four turns send eight messages. Even places
    // in the list belong to a focus, odd ones to a break, and focus n stands at 2(n - 1).
    for (int i = 0; i < 4; ++i) {
        engine.start_focus();
        engine.force_finish_phase();
        engine.start_pending();
        engine.force_finish_phase();
    }
    QCOMPARE(_messages.size(), 8);
    QCOMPARE(_messages.at(0), qMakePair(QStringLiteral("第1/4次集中精力"), QStringLiteral("下一阶段：短暂休息")));
    QCOMPARE(_messages.at(1), qMakePair(QStringLiteral("短暂休息结束"), QStringLiteral("下一阶段：集中精力")));
    // The fourth focus completes the cycle, so it offers the long break. The message after it
    // names a long break as ended, which shows that the offer was also the phase started.
    QCOMPARE(_messages.at(6), qMakePair(QStringLiteral("第4/4次集中精力"), QStringLiteral("下一阶段：长时间休息")));
    QCOMPARE(_messages.at(7), qMakePair(QStringLiteral("长休息结束"), QStringLiteral("下一阶段：集中精力")));
    // The journal has every phase; history.csv has equal rows once, and these,
    // forced to end in one second, are often equal.
    QCOMPARE(history_rows(assembly.history_sync().journal_path()), 8);
}

void TestAssembly::windows_are_made_once_on_first_use()
{
    Assembly assembly(*qApp, false);
    assembly.on_open_history();
    HistoryWindow *history = assembly.history();
    QVERIFY(history && history->isVisible());
    // Closing hides the window and keeps the object, so the pointer stays valid for the comparison
    // below.
    history->close();
    QVERIFY(!history->isVisible());
    assembly.on_open_history();
    QCOMPARE(assembly.history(), history);
    QVERIFY(history->isVisible());

    assembly.on_open_settings();
    SettingsWindow *settings = assembly.settings();
    QVERIFY(settings && settings->isVisible());
    settings->close();
    assembly.on_open_settings();
    // The same object again: a window made anew would lose what the user had set in it and leave
    // the old one behind.
    QCOMPARE(assembly.settings(), settings);
    QVERIFY(settings->isVisible());
}

// Open while a phase ends, or shown again after one: History has its row,
// and keeps the range and tab the user chose.
void TestAssembly::history_shows_each_phase_that_ends()
{
    Assembly assembly(*qApp, false);
    TimerEngine &engine = assembly.engine();
    assembly.on_open_history();
    HistoryWindow *history = assembly.history();
    // The widgets are found by their object names, so renaming one in the window's code breaks
    // this lookup. The check below catches that before a null pointer is used.
    auto *records = history->findChild<QTableWidget *>(QStringLiteral("records_table"));
    auto *stats = history->findChild<QTableWidget *>(QStringLiteral("stats_table"));
    auto *tabs = history->findChild<QTabWidget *>(QStringLiteral("tabs"));
    auto *from = history->findChild<QDateEdit *>(QStringLiteral("from_date"));
    QVERIFY(records && stats && tabs && from);
    QCOMPARE(records->rowCount(), 0);
    // A start of range that includes today, so new rows fall inside it, and that can be recognised
    // later if a refresh were to reset it.
    const QDate chosen = QDate::currentDate().addDays(-2);
    from->setDate(chosen);
    tabs->setCurrentIndex(1);

    engine.start_focus();
    engine.force_finish_phase();
    // No refresh is called here. The open window has taken in the new row by the time the phase
    // end returns.
    QCOMPARE(records->rowCount(), 1);
    QCOMPARE(stats->item(0, 1)->text(), QStringLiteral("1"));

    history->close();
    engine.start_pending();
    engine.force_finish_phase();
    // One machine starts no two phases in one second: equal rows are one phase.
    const qint64 second = _now_local().toSecsSinceEpoch();
    // Waits for the clock to reach the next second. Without it the second focus could have the
    // same start and end as the first and count as the same row.
    QTRY_VERIFY(_now_local().toSecsSinceEpoch() > second);
    engine.start_pending();
    engine.force_finish_phase();
    QCOMPARE(records->rowCount(), 1); // hidden: nothing read meanwhile
    assembly.on_open_history();
    // Focus, break and focus: opening the window again reads what was missed while it was hidden.
    // The statistics count the focuses alone, so they show 2.
    QCOMPARE(records->rowCount(), 3);
    QCOMPARE(stats->item(0, 1)->text(), QStringLiteral("2"));
    QCOMPARE(from->date(), chosen);
    QCOMPARE(tabs->currentIndex(), 1);
}

void TestAssembly::language_change_retranslates_what_exists()
{
    write_translations();
    Assembly assembly(*qApp, false);
    // The translator is switched first and the signal follows. The receivers fetch their texts
    // when they hear the signal, so the other order would give them the old language again.
    Translator::switch_language(QStringLiteral("en"));
    Q_EMIT assembly.engine().language_changed(QStringLiteral("en"));
    QCOMPARE(assembly.tray().menu()->actions().last()->text(), QStringLiteral("Quit"));
    // A change of language must not create a window just to translate it.
    QCOMPARE(assembly.settings(), nullptr);

    // A window made after the change starts out in the new language without having heard the
    // signal.
    assembly.on_open_settings();
    QCOMPARE(assembly.settings()->windowTitle(), QStringLiteral("Settings"));
    assembly.on_open_history();
    Translator::switch_language(QStringLiteral("zh"));
    Q_EMIT assembly.engine().language_changed(QStringLiteral("zh"));
    QCOMPARE(assembly.settings()->windowTitle(), QStringLiteral("设置"));
    QCOMPARE(assembly.history()->windowTitle(), QStringLiteral("历史记录"));
}

// Quitting in the middle of a focus stops the engine, but this is no phase end: no signal, no
// message and no row. The history file is not even created with its header.
void TestAssembly::quitting_records_nothing()
{
    Assembly assembly(*qApp, false);
    AssemblyInternals::set_tray_message(assembly, [&](const QString &title, const QString &message) {
        _messages.append({title, message});
    });
    QSignalSpy finished(&assembly.engine(), &TimerEngine::phase_finished);
    assembly.engine().start_focus();
    assembly.on_quit();
    QVERIFY(!assembly.tray().tray_icon()->isVisible());
    QCOMPARE(assembly.engine().phase(), Phase::idle);
    QCOMPARE(finished.count(), 0);
    QVERIFY(_messages.isEmpty());
    QVERIFY(!QFile::exists(assembly.storage().path()));
}

// The engine's changes reach the hooks in their order, ended with the row
// counted; a restored focus is a pause for the restart, and Quit's own stop no
// Stop of the user's.
void TestAssembly::hooks_hear_each_change_in_order()
{
#ifndef Q_OS_UNIX
    QSKIP("the hooks here are shell scripts");
#else
    const QString hooks = _home->config_home() + QStringLiteral("/zelmo/hooks");
    QVERIFY(QDir().mkpath(hooks));
    const QString log = _home->filePath(QStringLiteral("hooks.log"));
    // Each event runs the script that bears its name. The scripts are alike and write to one log,
    // so the log keeps the order across the events.
    for (const char *event : {"started", "paused", "resumed", "extended", "ended", "stopped"}) {
        const QString path = hooks + QLatin1Char('/') + QLatin1String(event);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The shell prints "-" where ZELMO_REASON is empty or unset, and the word ended_at where
        // ZELMO_ENDED_AT has a value. Otherwise nothing follows the last blank, which is why most
        // of the expected lines below end in one.
        file.write("#!/bin/sh\necho \"$ZELMO_EVENT $ZELMO_PHASE $ZELMO_NEXT ${ZELMO_REASON:--} "
                   "$ZELMO_TODAY_FOCUS_COUNT ${ZELMO_ENDED_AT:+ended_at}\" >> '"
                   + QFile::encodeName(log) + "'\n");
        file.close();
        // Without the right to execute, the scripts could not be run.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    // Reads the log afresh at each call, so a waiting comparison can poll it. Until the first hook
    // has written, there is no file and the list is empty.
    const auto lines = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList{};
    };
    {
        Assembly assembly(*qApp, false);
        AssemblyInternals::set_tray_message(assembly, [](const QString &, const QString &) {});
        TimerEngine &engine = assembly.engine();
        engine.start_focus();
        engine.pause();
        engine.extend(1);
        engine.resume();
        engine.force_finish_phase();
        engine.start_pending();
        engine.stop();
        // Not in the second the first focus started: its row would count this one ended.
        const qint64 second = _now_local().toSecsSinceEpoch();
        QTRY_VERIFY(_now_local().toSecsSinceEpoch() > second);
        engine.start_focus();
        // The fields are event, phase, next phase, reason, today's count and the end mark. The
        // ended line already counts 1, since the row is counted before the hook hears of it. The
        // stopped line names the short break twice, because a stopped break stays on offer.
        const QStringList expected{"started focus short_break - 0 ",
                                   "paused focus short_break user 0 ",
                                   "extended focus short_break - 0 ",
                                   "resumed focus short_break - 0 ",
                                   "ended focus short_break - 1 ended_at",
                                   "started short_break focus - 1 ",
                                   "stopped short_break short_break - 1 ended_at",
                                   "started focus short_break - 1 "};
        // The hooks are processes of their own and finish some time after the engine's call has
        // returned, so the log is awaited for up to ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(lines(), expected, 10000);
        assembly.on_quit();
    }
    // Gives a ninth line, should Quit wrongly send one, the time to arrive. The count must still
    // be the eight from before.
    QTest::qWait(300);
    QCOMPARE(lines().size(), 8);

    // The next start takes the focus up paused: the restart's pause, with today's count.
    Assembly again(*qApp, false);
    AssemblyInternals::set_tray_message(again, [](const QString &, const QString &) {});
    // Place 8 is the ninth line, written by the second run. Its 1 shows that the count was read
    // from the history before the hook was told.
    QTRY_COMPARE_WITH_TIMEOUT(lines().value(8), QStringLiteral("paused focus short_break restart 1 "), 10000);
    again.on_quit();
#endif
}

void TestAssembly::forced_exit_only_on_macos_without_dock_icon_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<bool>("accessory");
    QTest::addColumn<bool>("exits");

    QTest::newRow("macOS, no Dock icon") << QStringLiteral("darwin") << true << true;
    QTest::newRow("macOS, Dock icon") << QStringLiteral("darwin") << false << false;
    QTest::newRow("windows") << QStringLiteral("windows") << false << false;
    QTest::newRow("linux") << QStringLiteral("linux") << false << false;
}

void TestAssembly::forced_exit_only_on_macos_without_dock_icon()
{
    QFETCH(QString, system);
    QFETCH(bool, accessory);
    QFETCH(bool, exits);
    platform::set_system_name_for_testing(system);
    Assembly assembly(*qApp, accessory);
    // Empty means that the exit was not called, which has to be told apart from a call with code
    // 0.
    std::optional<int> exit_code;
    // The real exit would end the test process, so the call is recorded instead.
    AssemblyInternals::set_exit(assembly, [&](int code) { exit_code = code; });
    // A short delay keeps the test quick. The waits below, up to 1000 ms for an exit and 300 ms
    // for none, are well above it.
    AssemblyInternals::set_forced_exit_delay(assembly, 100);
    assembly.on_quit();
    if (exits) {
        QTRY_COMPARE_WITH_TIMEOUT(exit_code, std::optional<int>(0), 1000);
    } else {
        QTest::qWait(300);
        QCOMPARE(exit_code, std::nullopt);
    }
}

void TestAssembly::failed_history_write_is_reported_and_the_phase_still_ends()
{
    Assembly assembly(*qApp, false);
    AssemblyInternals::set_tray_message(assembly, [&](const QString &title, const QString &message) {
        _messages.append({title, message});
    });
    // Long enough to see the phase-end message alone first, and the failure message after it.
    AssemblyInternals::set_failure_message_delay(assembly, 200);
    // The start's check sees the folder as it was.
    QSignalSpy checked(&assembly, &Assembly::data_dir_checked);
    // Waiting here keeps the start's check from meeting the blocked folder below and adding a
    // message of its own to the list.
    QVERIFY(checked.wait());
    // The data directory cannot be made: its parent is a regular file.
    QFile blocker(_home->filePath(QStringLiteral("xdg")));
    QVERIFY(!QFileInfo::exists(blocker.fileName()) || QDir(blocker.fileName()).removeRecursively());
    // A regular file now stands where the parent of the data folder should be, so the folder
    // cannot be made and no row can be written.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QSignalSpy changed(&assembly.engine(), &TimerEngine::phase_changed);
    assembly.engine().start_focus();
    assembly.engine().force_finish_phase();

    QCOMPARE(assembly.engine().phase(), Phase::idle);
    QCOMPARE(assembly.engine().pending_phase(), std::optional<Phase>(Phase::short_break));
    // One change for the start and one for the end: the failed write neither stops the phase from
    // ending nor makes it end twice.
    QCOMPARE(changed.count(), 2);
    const QString path = QDir::toNativeSeparators(assembly.storage().path());
    QVERIFY(
        _warnings->take().contains(QStringLiteral("zelmo_app.storage_csv: failed to append history row to ") + path));
    // The notification stays on screen; the failure follows once its time is over.
    QCOMPARE(_messages.size(), 1);
    QCOMPARE(_messages.at(0).second, next_phase_message(Phase::short_break));
    QTRY_COMPARE(_messages.size(), 2);
    QCOMPARE(_messages.at(1).first, QStringLiteral("zelmo：历史记录写入失败"));
    QVERIFY(_messages.at(1).second.contains(path));

    // The next phase works normally once the disk is back, and the row the
    // state kept meanwhile goes first.
    QVERIFY(QFile::remove(blocker.fileName()));
    assembly.engine().start_pending();
    assembly.engine().force_finish_phase();
    // Two rows: the focus that could not be written and the break that ended after the folder
    // could be made again.
    const QList<SessionRecord> rows = assembly.storage().read_all();
    QCOMPARE(rows.size(), 2);
    // Exactly one of the two has focus minutes, so the focus was kept and was not written a second
    // time.
    QCOMPARE(std::count_if(rows.cbegin(), rows.cend(), [](const SessionRecord &r) { return r.focus_minutes(); }), 1);
}

void TestAssembly::a_compressed_day_leaves_one_row_per_finished_phase()
{
    write_translations();
    Assembly assembly(*qApp, false);
    TimerEngine &engine = assembly.engine();
    QSignalSpy finished(&engine, &TimerEngine::phase_finished);
    int expected = 0;
    // Each cycle opens both windows, switches the language, runs eight phases and stops one of
    // them. That leaves 7 rows per cycle, 84 in all.
    for (int cycle = 0; cycle < 12; ++cycle) {
        assembly.on_open_history();
        assembly.on_open_settings();
        const QString lang = cycle % 2 ? QStringLiteral("zh") : QStringLiteral("en");
        Translator::switch_language(lang);
        Q_EMIT engine.language_changed(lang);
        for (int i = 0; i < 8; ++i) {
            // With nothing on offer the engine is still idle after this, and a focus is started
            // instead, so each turn works on a running phase.
            engine.start_pending();
            if (engine.phase() == Phase::idle)
                engine.start_focus();
            if (i == 3) {
                engine.pause();
                engine.stop(); // a stopped phase leaves no row
                continue;
            }
            engine.force_finish_phase();
            ++expected;
        }
        assembly.history()->refresh();
        assembly.history()->close();
        assembly.settings()->close();
    }
    QCOMPARE(finished.count(), expected);
    // Counted in the journal: history.csv keeps equal rows once, and phases
    // forced to end in one second have them.
    QCOMPARE(history_rows(assembly.history_sync().journal_path()), expected);
    // Reading through CsvStorage parses the rows, so this shows that they are well formed, where
    // the line above merely counts line ends.
    QCOMPARE(CsvStorage(assembly.history_sync().journal_path()).read_all().size(), expected);
}

// Where DataDir points decides; a missing directory is fine and stays missing.
void TestAssembly::unusable_data_dir_is_told_at_start_data()
{
    QTest::addColumn<QString>("data_dir"); // %h is the test's home
    QTest::addColumn<bool>("usable");

    QTest::newRow("default, not made yet") << QString() << true;
    // A folder that is missing counts as usable when it could be made. The check must not make it,
    // which the end of the test verifies.
    QTest::newRow("missing below a writable folder") << QStringLiteral("%h/sync/timer") << true;
    QTest::newRow("a regular file") << QStringLiteral("%h/file") << false;
    QTest::newRow("below a regular file") << QStringLiteral("%h/file/timer") << false;
#ifdef Q_OS_UNIX
    // No ordinary folder can be made there, not even by root, so this row also works where tests
    // run as root and the next one is left out.
    QTest::newRow("inside /proc") << QStringLiteral("/proc/zelmo-data") << false;
    if (::geteuid() != 0) // permission bits do not stop root
        QTest::newRow("read-only folder") << QStringLiteral("%h/readonly") << false;
#endif
}

void TestAssembly::unusable_data_dir_is_told_at_start()
{
    QFETCH(QString, data_dir);
    QFETCH(bool, usable);
    // The table is filled before the row's own home is made, so the path is put in here.
    data_dir.replace(QLatin1String("%h"), _home->path());
    QVERIFY(QDir().mkpath(_home->filePath(QStringLiteral("xdg/zelmo-tray-timer"))));
    write_file(_home->filePath(QStringLiteral("file")), "not a folder");
    QVERIFY(QDir().mkpath(_home->filePath(QStringLiteral("readonly"))));
    // Prepared for every row, so the folder is the same whatever the row points at. The owner may
    // look into it but not write.
    QVERIFY(QFile::setPermissions(_home->filePath(QStringLiteral("readonly")), QFile::ReadOwner | QFile::ExeOwner));
    if (!data_dir.isEmpty())
        write_file(_home->filePath(QStringLiteral("xdg/zelmo-tray-timer/settings.ini")),
                   "[app]\nDataDir = " + data_dir.toUtf8() + "\n");
    // Taken before the Assembly is made, so that a folder or a probe left by the check would show
    // in the comparison at the end.
    const QStringList before = QDir(_home->path()).entryList(QDir::AllEntries | QDir::Hidden);

    Assembly assembly(*qApp, false);
    // The start's check reports through the event loop, which has not run yet.
    QSignalSpy checked(&assembly, &Assembly::data_dir_checked);
    AssemblyInternals::set_tray_message(assembly, [&](const QString &title, const QString &message) {
        _messages.append({title, message});
    });
    QVERIFY(checked.wait());
    // The report comes once, and its argument carries the verdict.
    QCOMPARE(checked.count(), 1);
    QCOMPARE(checked.at(0).at(0).toBool(), usable);
    const QString shown = QDir::toNativeSeparators(paths::data_dir());
    // Only our own warnings: the offscreen platform adds some of its own about the tray.
    const QStringList warnings = _warnings->take().filter(QRegularExpression(QStringLiteral("^zelmo_app\\.")));

    if (usable) {
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('|'))));
        QCOMPARE(_messages.size(), 0);
    } else {
        // An unusable folder is told twice, as a warning in the log and as a message on screen,
        // and both name the folder in the platform's own spelling.
        QCOMPARE(warnings,
                 QStringList{QStringLiteral("zelmo_app.app: data directory %1 cannot be written").arg(shown)});
        QCOMPARE(_messages.size(), 1);
        QCOMPARE(_messages.at(0).first, QStringLiteral("zelmo：数据文件夹不可用"));
        QCOMPARE(_messages.at(0).second, QStringLiteral("无法写入数据文件夹：") + shown);
    }
    // The check makes nothing: no data directory, no leftover probe.
    QVERIFY(!QFileInfo::exists(_home->filePath(QStringLiteral("sync"))));
    QCOMPARE(QDir(_home->path()).entryList(QDir::AllEntries | QDir::Hidden), before);
    // The folder holds nothing but the settings.ini the test wrote, and is empty for the default
    // row: looking at the folder adds no file to it.
    QCOMPARE(QDir(_home->filePath(QStringLiteral("xdg/zelmo-tray-timer"))).entryList(QDir::Files | QDir::Hidden),
             data_dir.isEmpty() ? QStringList() : QStringList{QStringLiteral("settings.ini")});
    QFile::setPermissions(_home->filePath(QStringLiteral("readonly")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// zelmo.exe's warnings reach no console: the one that changes what the user
// sees, settings that are not in use, is told on screen too.
void TestAssembly::unreadable_config_is_told_once_on_windows_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("told");

    // 30 minutes is not the default of 25, so the engine's configuration tells whether this file
    // was used or set aside.
    const QByteArray good = R"({"focus_minutes": 30, "short_break_minutes": 5, "long_break_minutes": 15})";
    QTest::newRow("windows, a byte-order mark") << "windows" << QByteArray("\xef\xbb\xbf" + good) << true;
    QTest::newRow("windows, not JSON") << "windows" << QByteArray("{focus") << true;
    // Proper JSON, but no focus can last 0 minutes, so this counts as unreadable just like broken
    // text.
    QTest::newRow("windows, invalid values")
        << "windows" << QByteArray(R"({"focus_minutes": 0, "short_break_minutes": 5, "long_break_minutes": 15})")
        << true;
    QTest::newRow("windows, readable") << "windows" << good << false;
    // The same bytes as in the first row are refused here too and the defaults apply, but no
    // message goes on screen.
    QTest::newRow("linux: standard error serves") << "linux" << QByteArray("\xef\xbb\xbf" + good) << false;
}

void TestAssembly::unreadable_config_is_told_once_on_windows()
{
    QFETCH(QString, system);
    QFETCH(QByteArray, config);
    QFETCH(bool, told);
    // The system is posed before config_path() is asked and before the Assembly is made, so both
    // work with the same platform.
    platform::set_system_name_for_testing(system);
    write_file(config_path(), config);

    Assembly assembly(*qApp, false);
    QSignalSpy checked(&assembly, &Assembly::data_dir_checked);
    AssemblyInternals::set_tray_message(assembly, [&](const QString &title, const QString &message) {
        _messages.append({title, message});
    });
    QVERIFY(checked.wait());
    // Leaves time for a second message, which the comparison with a list of one would then show.
    QTest::qWait(50);
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("zelmo：无法读取设置"),
         QStringLiteral("无法读取 %1，已使用默认设置。").arg(QDir::toNativeSeparators(config_path()))}};
    QCOMPARE(_messages, (told ? expected : QList<QPair<QString, QString>>()));
    // 30 is expected in one row alone, the readable file on Windows. The other rows use the
    // default of 25, on Linux without being told on screen.
    QCOMPARE(assembly.engine().config().focus_minutes(), told || system != QLatin1String("windows") ? 25 : 30);
    _warnings->take();
}

namespace {
// Every entry below `root`, with the bytes of each file, so that any change shows.
QStringList tree(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // A regular file becomes its relative path, "=" and its bytes in hex, so a file "a"
        // holding the letter m reads "a=6d". Folders and symbolic links are listed by name alone.
        entries << QDir(root).relativeFilePath(path)
                       + (info.isFile() && !info.isSymLink() ? QLatin1Char('=') + read_file(path).toHex() : QString());
    }
    // The iterator promises no order, so two listings can be compared only once they are sorted.
    entries.sort();
    return entries;
}
} // namespace

// A user's own files in the data folder, whatever their names, are never removed,
// renamed or rewritten; only what carries the program's mark is cleaned up.
void TestAssembly::user_files_survive_start_save_and_phase_end()
{
    const QString data = data_dir();
    // Names close to the program's own files, as backups, editors and sync tools make them.
    // Cleaning up by a pattern such as "history.csv.*" would take them away.
    const QStringList user_files = {"history.csv.backup", "config.json.backup", "history.csv.2024q4",
                                    "config.json.AbC123", "history.csv.Xy9876", "history.csv.old",
                                    "history.csv.bak",    ".history.csv.swp",   "config.json.unreadable"};
    for (const QString &name : user_files)
        write_file(data + "/" + name, "mine: " + name.toUtf8());
    // A folder whose name looks like a temporary file. It has to stay, together with what is
    // inside.
    QVERIFY(QDir().mkpath(data + "/history.csv.tmp001"));
    write_file(data + "/history.csv.tmp001/inside", "mine");
    // These carry the program's mark ".zelmo-tmp-", as a run that was killed would leave them, and
    // are the ones that have to go.
    const QStringList own = {".zelmo-tmp-config.json", ".zelmo-tmp-history.csv.AbC123", ".zelmo-tmp-probe-Xy9876"};
    for (const QString &name : own)
        write_file(data + "/" + name, "left by a kill");
    // The pattern leaves out the entries with the mark. The full listing after the start must
    // equal this one, so the marked files have to be gone and the user's files unchanged, byte for
    // byte.
    const QStringList before = tree(data).filter(QRegularExpression(QStringLiteral("^(?!\\.zelmo-tmp-)")));

    Assembly assembly(*qApp, false);
    // The check's probe is gone once it has reported.
    QSignalSpy checked(&assembly, &Assembly::data_dir_checked);
    QVERIFY(checked.wait());
    QCOMPARE(tree(data), before);

    assembly.on_open_settings();
    auto *focus = assembly.settings()->findChild<QSpinBox *>(QStringLiteral("spin_focus"));
    QVERIFY(focus);
    // A changed value saved through the window makes the program rewrite config.json, the moment
    // when neighbours with similar names are most at risk.
    focus->setValue(40);
    assembly.settings()->findChild<QPushButton *>(QStringLiteral("btn_save"))->click();
    QCOMPARE(load_config().focus_minutes(), 40);

    assembly.engine().start_focus();
    assembly.engine().force_finish_phase();
    QCOMPARE(history_rows(assembly.storage().path()), 1);

    QStringList after = tree(data);
    // Takes out what the program itself may write. The "=" after a name matters: "config.json="
    // matches that file alone, so "config.json.backup=" stays in the comparison.
    after.removeIf([](const QString &entry) {
        return entry.startsWith(QLatin1String("config.json=")) || entry.startsWith(QLatin1String("history.csv="))
               || entry.startsWith(QLatin1String("history.d")) || entry.startsWith(QLatin1String("state.json="));
    });
    QCOMPARE(after, before);
}

// On a synced folder: what the sync tool brings in while zelmo runs, another
// machine's journal and a newer save of config.json, is taken in by itself
// within a moment, and an open History shows the new row.
void TestAssembly::other_machines_phases_reach_history_while_running()
{
    const QString data = data_dir();
    Assembly assembly(*qApp, false);
    assembly.engine().start_focus();
    assembly.engine().force_finish_phase();
    QCOMPARE(history_rows(assembly.storage().path()), 1);
    // This machine's phase stands in both places: in its own journal and in the history.csv that
    // gathers the rows of the machines.
    QCOMPARE(history_rows(assembly.history_sync().journal_path()), 1);
    assembly.on_open_history();
    const auto *table = assembly.history()->findChild<QTableWidget *>(QStringLiteral("records_table"));
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 1);

    // An hour ago, so the other machine's row, 1500 seconds or 25 minutes long, differs from the
    // one just written and is not taken for the same phase.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    write_file(data + "/history.d/other-machine.csv",
               "日期,集中精力,短暂休息,长休息,开始时间,结束时间\r\n"
                   + QStringLiteral("%1,25,,,%2,%3\r\n")
                         .arg(start.date().toString(Qt::ISODate), start.toString(format),
                              start.addSecs(1500).toString(format))
                         .toUtf8());
    // Saved first with 30 minutes, so the 45 of the file written next can be told apart from it
    // and from the default of 25.
    save_config(AppConfig(30, 5, 15, 4));
    write_file(data + "/config.sync-conflict-20261221-094631-5YOIZ7O.json",
               R"({"focus_minutes": 45, "short_break_minutes": 5, "long_break_minutes": 15})");
    // Nothing is called to fetch the new files. The test just lets the event loop turn, for up to
    // ten seconds, until the Assembly has noticed them by itself.
    QTRY_COMPARE_WITH_TIMEOUT(history_rows(assembly.storage().path()), 2, 10000);
    QTRY_COMPARE(table->rowCount(), 2);
    QTRY_COMPARE(load_config().focus_minutes(), 45);
    // Once its settings are taken over, the conflict copy is removed, so it is not considered
    // again.
    QVERIFY(!QFile::exists(data + "/config.sync-conflict-20261221-094631-5YOIZ7O.json"));
    // The other machine's row went into history.csv but not into this machine's journal, which
    // holds its own phases.
    QCOMPARE(history_rows(assembly.history_sync().journal_path()), 1);
}

// With no home that names an absolute folder faithfully, nothing is written
// anywhere (not below "/", the working folder or a mangled name); the timer
// still runs, and the unusable data folder is told.
void TestAssembly::no_usable_home_writes_nothing_data()
{
    QTest::addColumn<QByteArray>("home"); // "<unset>" leaves it unset; %r is the test's root
    QTest::addColumn<QByteArray>("xdg");
    QTest::addColumn<QString>("shown");

#ifdef Q_OS_WIN
    QSKIP("HOME and XDG_DATA_HOME place the data on Unix only");
#else
    const QByteArray unset = "<unset>";
    // With neither variable there is no folder to name, so the message shows "~" in its place.
    QTest::newRow("HOME and XDG_DATA_HOME unset") << unset << unset << "~/.local/share/zelmo-tray-timer";
    // The byte 0xff is not valid UTF-8. The message shows the replacement character U+FFFD for it,
    // and a folder with that mangled name must not be made.
    QTest::newRow("XDG_DATA_HOME not UTF-8")
        << QByteArray("%r/home") << QByteArray("%r/x\xff") << "%r/x\uFFFD/zelmo-tray-timer";
    // A relative XDG_DATA_HOME does not count, so the path falls back to HOME, which here holds a
    // byte that is not valid UTF-8.
    QTest::newRow("HOME not UTF-8, XDG_DATA_HOME relative")
        << QByteArray("%r/h\xe9") << QByteArray("xdg") << "%r/h\uFFFD/.local/share/zelmo-tray-timer";
#endif
}

void TestAssembly::no_usable_home_writes_nothing()
{
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, xdg);
    QFETCH(QString, shown);
    const QByteArray root = QFile::encodeName(_home->path());
    home.replace("%r", root);
    xdg.replace("%r", root);
    shown.replace(QLatin1String("%r"), _home->path());
    // An unset variable and an empty one are different cases, so the marker removes the variable
    // instead of storing a text.
    home == "<unset>" ? qunsetenv("HOME") : qputenv("HOME", home);
    xdg == "<unset>" ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", xdg);
    // The state folder's variable as bad as the data folder's.
    xdg == "<unset>" ? qunsetenv("XDG_STATE_HOME") : qputenv("XDG_STATE_HOME", xdg);
    // The working folder is the test's root, so a relative write would show.
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(_home->path()));
    const QStringList before = tree(_home->path());
    // The machine may have such a folder already. What matters is that the test does not change
    // whether it exists.
    const bool root_had_local = QFileInfo::exists(QStringLiteral("/.local"));

    Assembly assembly(*qApp, false);
    QSignalSpy checked(&assembly, &Assembly::data_dir_checked);
    AssemblyInternals::set_tray_message(assembly, [&](const QString &title, const QString &message) {
        _messages.append({title, message});
    });
    // Empties the log of what was said during the start, so the comparison below sees the warnings
    // of the folder check alone.
    _warnings->take();
    QVERIFY(checked.wait());
    QCOMPARE(_warnings->take().filter(QRegularExpression(QStringLiteral("^zelmo_app\\."))),
             QStringList{QStringLiteral("zelmo_app.app: data directory %1 cannot be written").arg(shown)});
    QCOMPARE(_messages.size(), 1);
    QCOMPARE(_messages.at(0).second, QStringLiteral("无法写入数据文件夹：") + shown);

    // Saving the settings fails loudly with an exception, so the caller can tell the user, instead
    // of writing to some other place.
    QVERIFY_THROWS_EXCEPTION(FileError, save_config(default_config()));
    AssemblyInternals::set_failure_message_delay(assembly, 0);
    assembly.engine().start_focus();
    assembly.engine().force_finish_phase();
    QCOMPARE(assembly.engine().phase(), Phase::idle);
    QCOMPARE(assembly.engine().pending_phase(), std::optional<Phase>(Phase::short_break));
    // The lost row is named where it would have gone.
    const QString lost = QStringLiteral("无法记录本阶段：") + shown + QStringLiteral("/history.csv");
    // The phase end sends its own message too, so the one about the lost row is looked for
    // anywhere in the list.
    QTRY_VERIFY(std::any_of(_messages.cbegin(), _messages.cend(), [&](const auto &m) { return m.second == lost; }));

    QCOMPARE(tree(_home->path()), before);
    QCOMPARE(QFileInfo::exists(QStringLiteral("/.local")), root_had_local);
    QVERIFY(QDir::setCurrent(cwd));
}

// Must be called before the Assembly is made. Each time a server is asked for, the factory builds
// one, keeps a plain pointer for the test and gives the server away, so `_server` is the latest
// one.
void TestAssembly::use_fake_server()
{
    set_session_notification_server_for_testing([this] {
        auto server = std::make_unique<FakeNotificationServer>();
        _server = server.get();
        return server;
    });
}

void TestAssembly::phase_end_button_starts_the_offered_phase()
{
    use_fake_server();
    Assembly assembly(*qApp, false);
    AssemblyInternals::set_tray_message(assembly, [&](const QString &title, const QString &message) {
        _messages.append({title, message});
    });
    assembly.engine().start_focus();
    assembly.engine().force_finish_phase();

    QCOMPARE(_server->sent.size(), 1);
    const ServerNotification &n = _server->sent.first();
    QCOMPARE(n.summary, QStringLiteral("第1/4次集中精力"));
    QCOMPARE(n.body, QStringLiteral("下一阶段：短暂休息"));
    // The list holds pairs of a key and its label. By the desktop notification standard, the key
    // "default" is also the action of a click on the notification itself.
    QCOMPARE(n.actions, (QStringList{QStringLiteral("default"), QStringLiteral("开始短暂休息")}));
    // The tomato the tray draws in the colour of the phase that ended, in the icon's size.
    const auto tomato = [&assembly](Phase phase) {
        return render_tray_icon(assembly.tray().theme(), assembly.tray().icon_size(), false, std::nullopt, phase, false)
            .pixmap(assembly.tray().icon_size())
            .toImage()
            .convertToFormat(QImage::Format_ARGB32);
    };
    QCOMPARE(n.image.size(), QSize(assembly.tray().icon_size(), assembly.tray().icon_size()));
    // Images in different pixel formats do not compare as equal, so both sides are brought to the
    // same one first.
    QCOMPARE(n.image.convertToFormat(QImage::Format_ARGB32), tomato(Phase::focus));
    // Copies of an image share this key while a newly drawn one gets another, so it can show later
    // that the picture was reused and not just drawn alike.
    const qint64 focus_picture = n.image.cacheKey();
    QVERIFY(_messages.isEmpty());

    const quint32 id = _server->ids.first();
    // Stands for the user's press of the button.
    _server->invoke(id);
    QCOMPARE(assembly.engine().phase(), Phase::short_break);
    QVERIFY(!assembly.engine().is_paused());
    // The notification is closed once its phase has started, so its button cannot be pressed a
    // second time.
    QCOMPARE(_server->closed, QList<quint32>{id});

    // After the break the button offers the focus, beside a green tomato.
    assembly.engine().force_finish_phase();
    QCOMPARE(_server->sent.last().actions.at(1), QStringLiteral("开始集中精力"));
    // 0 asks the server for a new notification instead of replacing one, as the earlier one has
    // been closed.
    QCOMPARE(_server->sent.last().replaces_id, 0u);
    QCOMPARE(_server->sent.last().image.convertToFormat(QImage::Format_ARGB32), tomato(Phase::short_break));

    // Each colour is drawn once: the next focus end shows the same picture,
    // and zelmo's own messages keep the idle tomato.
    assembly.engine().start_focus();
    assembly.engine().force_finish_phase();
    QCOMPARE(_server->sent.last().image.cacheKey(), focus_picture);
    AssemblyInternals::control_actions(assembly).announce_running();
    QCOMPARE(_server->sent.last().image.convertToFormat(QImage::Format_ARGB32), tomato(Phase::idle));
}

// A click that reaches zelmo after the toast's pop-up (handed over by a second
// zelmo, or from the activator) names the phase it offered: only that offer,
// while still standing, starts anything, and never twice.
void TestAssembly::a_toast_clicked_later_starts_only_the_phase_still_offered()
{
    use_fake_server();
    Assembly assembly(*qApp, false);
    AssemblyInternals::set_tray_message(assembly, [](const QString &, const QString &) {});
    // The same action that a request over the control socket ends in, called here without the
    // socket.
    const auto activate = AssemblyInternals::control_actions(assembly).activate;
    QVERIFY(activate);
    TimerEngine &engine = assembly.engine();
    // Nothing offered yet but the focus a click on the icon starts.
    activate(QStringLiteral("start-short-break"));
    QCOMPARE(engine.phase(), Phase::idle);

    engine.start_focus();
    engine.force_finish_phase();
    QCOMPARE(engine.pending_phase(), std::optional<Phase>(Phase::short_break));
    // Names of other phases, a cut-off name and an empty one. None of them matches the offered
    // short break, so the engine has to stay idle.
    for (const char *other : {"start-focus", "start-long-break", "start", ""})
        activate(QString::fromLatin1(other));
    QCOMPARE(engine.phase(), Phase::idle);
    activate(QStringLiteral("start-short-break"));
    QCOMPARE(engine.phase(), Phase::short_break);
    QVERIFY(!engine.is_paused());
    // A second click on the same toast neither pauses the break nor starts another.
    activate(QStringLiteral("start-short-break"));
    QCOMPARE(engine.phase(), Phase::short_break);
    QVERIFY(!engine.is_paused());
    _warnings->take();
}

// Posing as Windows: the toast of a phase end shows the tomato of the phase
// that ended, each colour written to its file once, beside the idle tomato
// the toasts' identity is registered with.
void TestAssembly::the_toast_shows_the_tomato_of_the_phase_that_ended()
{
    platform::WindowsServices &services = platform::windows_services();
    // A copy of the process-wide services, put back at the end so that other tests do not meet the
    // recorders below.
    const platform::WindowsServices saved = services;
    QList<platform::ToastRequest> toasts;
    QList<platform::ToastIdentity> identities;
    services.show_toast = [&toasts](const platform::ToastRequest &request) {
        toasts.append(request);
        return true;
    };
    services.register_identity = [&identities](const platform::ToastIdentity &identity) {
        identities.append(identity);
        return true;
    };
    // Cleared so that an id recorded earlier in this process cannot stand in for the one
    // registration expected below.
    services.registered_app_id.clear();
    platform::set_system_name_for_testing(QStringLiteral("windows"));
    {
        // The Assembly lives in a block of its own, so it is gone before the services are restored
        // and before the lists the recorders fill.
        Assembly assembly(*qApp, false);
        const auto tomato = [&assembly](Phase phase) {
            return render_tray_pixmap(assembly.tray().theme(), assembly.tray().icon_size(), std::nullopt, phase, false)
                .toImage()
                .convertToFormat(QImage::Format_ARGB32);
        };
        // Takes the picture's address out of the toast's XML and turns the URL into a local path,
        // so the test can open the very file the toast names.
        const auto logo = [](const platform::ToastRequest &toast) {
            static const QRegularExpression src(QStringLiteral("placement=\"appLogoOverride\" src=\"([^\"]+)\""));
            return QUrl(src.match(toast.xml).captured(1)).toLocalFile();
        };
        TimerEngine &engine = assembly.engine();
        engine.start_focus();
        engine.force_finish_phase();
        engine.start_pending();
        engine.force_finish_phase();
        QCOMPARE(toasts.size(), 2);
        const QString red = logo(toasts.at(0));
        const QString green = logo(toasts.at(1));
        // Two colours must lie in two files. With a shared one, the second toast would change the
        // picture of the first.
        QVERIFY2(!red.isEmpty() && red != green, qPrintable(toasts.at(0).xml));
        QCOMPARE(QImage(red).convertToFormat(QImage::Format_ARGB32), tomato(Phase::focus));
        QCOMPARE(QImage(green).convertToFormat(QImage::Format_ARGB32), tomato(Phase::short_break));
        // Two toasts were shown, but the identity was registered once.
        QCOMPARE(identities.size(), 1);
        QCOMPARE(QImage(identities.first().icon_path).convertToFormat(QImage::Format_ARGB32), tomato(Phase::idle));

        // With the file gone, writing it again would bring it back, so its absence after the next
        // focus shows that it was written once.
        QFile::remove(red);
        engine.start_focus();
        engine.force_finish_phase();
        QCOMPARE(logo(toasts.last()), red);
        // Written once in a run: removed, it is not drawn and written again.
        QVERIFY(!QFileInfo::exists(red));
        assembly.on_quit();
    }
    platform::set_system_name_for_testing(std::nullopt);
    services = saved;
    _warnings->take();
}

// Whichever way the next phase starts, the notification goes, and a late
// press of its button neither pauses the phase nor starts one after a stop.
void TestAssembly::a_phase_started_any_way_withdraws_the_notification_data()
{
    // "click" and "toggle" name the tray icon and the control command. Any other text is the label
    // of a menu entry.
    QTest::addColumn<QString>("means");
    QTest::addColumn<Phase>("started");
    QTest::newRow("icon click") << QStringLiteral("click") << Phase::short_break;
    QTest::newRow("menu: start focus") << QStringLiteral("开始集中精力") << Phase::focus;
    QTest::newRow("menu: long break") << QStringLiteral("开始长时间休息") << Phase::long_break;
    QTest::newRow("menu: restart cycle") << QStringLiteral("重新开始zelmo循环") << Phase::focus;
    QTest::newRow("command: toggle") << QStringLiteral("toggle") << Phase::short_break;
}

void TestAssembly::a_phase_started_any_way_withdraws_the_notification()
{
    QFETCH(QString, means);
    QFETCH(Phase, started);
    use_fake_server();
    Assembly assembly(*qApp, false);
    TimerEngine &engine = assembly.engine();
    engine.start_focus();
    engine.force_finish_phase();
    // Kept from here on, because the press further down has to name this notification after it was
    // withdrawn.
    const quint32 id = _server->ids.first();

    if (means == QLatin1String("click")) {
        assembly.tray().left_click();
    } else if (means == QLatin1String("toggle")) {
        AssemblyInternals::control_actions(assembly).toggle();
    } else {
        const QList<QAction *> entries = assembly.tray().menu()->actions();
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](QAction *a) { return a->text() == means; });
        QVERIFY(entry != entries.end());
        (*entry)->trigger();
    }
    QCOMPARE(engine.phase(), started);
    // Exactly one withdrawal, and of this notification.
    QCOMPARE(_server->closed, QList<quint32>{id});

    // A press may already be on its way when the notification is withdrawn. It must change
    // nothing, even where the running phase is the one the button offered.
    _server->invoke(id);
    QCOMPARE(engine.phase(), started);
    QVERIFY(!engine.is_paused());
    // After a stop the engine is idle again, the state in which a button that was still alive
    // would start a phase.
    engine.stop();
    _server->invoke(id);
    QCOMPARE(engine.phase(), Phase::idle);
}

// With no phase started, the notification stays while what it says holds, and
// goes (its button dead) once the offer or its text changed.
void TestAssembly::a_notification_that_is_no_longer_true_goes_data()
{
    QTest::addColumn<Phase>("ended");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("withdrawn");
    // For a withdrawn notification this is idle, since its button must start nothing.
    QTest::addColumn<Phase>("button_starts"); // when it stays
    QTest::newRow("focus ended, Stop drops the offered break") << Phase::focus << "stop" << true << Phase::idle;
    QTest::newRow("break ended, Stop: the focus is still offered")
        << Phase::short_break << "stop" << false << Phase::focus;
    // The title says "1/4". With two focuses to a cycle it would have to say "1/2", so the
    // notification on screen is out of date.
    QTest::newRow("Settings change the count it names") << Phase::focus << "every 2" << true << Phase::idle;
    // The text names the coming short break and the place in the cycle, not the length of a focus,
    // so it still holds.
    QTest::newRow("Settings change what it does not name") << Phase::focus << "focus 30" << false << Phase::short_break;
    QTest::newRow("the language changes") << Phase::focus << "language en" << true << Phase::idle;
}

void TestAssembly::a_notification_that_is_no_longer_true_goes()
{
    QFETCH(Phase, ended);
    QFETCH(QString, change);
    QFETCH(bool, withdrawn);
    QFETCH(Phase, button_starts);
    use_fake_server();
    Assembly assembly(*qApp, false);
    TimerEngine &engine = assembly.engine();
    if (ended == Phase::focus)
        engine.start_focus();
    else
        engine.start_short_break();
    engine.force_finish_phase();
    const quint32 id = _server->ids.first();

    if (change == QLatin1String("stop")) {
        const QList<QAction *> entries = assembly.tray().menu()->actions();
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [](QAction *a) { return a->text() == QStringLiteral("终止时钟"); });
        QVERIFY(entry != entries.end());
        (*entry)->trigger();
    } else if (change == QLatin1String("every 2")) {
        // The fields are focus, short break, long break and focuses per cycle. Empty ones stay as
        // they are.
        engine.update_config({{}, {}, {}, 2});
    } else if (change == QLatin1String("focus 30")) {
        engine.update_config({30, {}, {}, {}});
    } else {
        Translator::switch_language(QStringLiteral("en"));
        Q_EMIT engine.language_changed(QStringLiteral("en"));
    }
    // Compared as whole lists, so a notification that is still true must not have been closed and
    // sent anew either.
    QCOMPARE(_server->closed, withdrawn ? QList<quint32>{id} : QList<quint32>());
    // Pressing the button shows whether it is alive: one that stayed starts its offer, one that
    // was withdrawn leaves the engine idle.
    _server->invoke(id);
    QCOMPARE(engine.phase(), button_starts);
    Translator::switch_language(QStringLiteral("zh"));
}

// No notification server: the balloon, and zelmo's own window beside it, a
// fixed size and shown without being activated, whose button starts the offered break.
void TestAssembly::without_a_server_the_phase_end_has_its_own_window()
{
    Assembly assembly(*qApp, false);
    AssemblyInternals::set_tray_message(assembly, [&](const QString &title, const QString &message) {
        _messages.append({title, message});
    });
    TimerEngine &engine = assembly.engine();
    // The window is made at the first phase end that needs it.
    QVERIFY(!assembly.phase_end_window());
    engine.start_focus();
    engine.force_finish_phase();

    QCOMPARE(_messages.size(), 1);
    PhaseEndWindow *window = assembly.phase_end_window();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->title(), QStringLiteral("第1/4次集中精力"));
    QCOMPARE(window->message(), QStringLiteral("下一阶段：短暂休息"));
    QCOMPARE(window->button()->text(), QStringLiteral("开始短暂休息"));
    // Equal lower and upper limits are what makes the size fixed.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    // Keeps the window from taking the keyboard while the user is typing somewhere else.
    QVERIFY(window->testAttribute(Qt::WA_ShowWithoutActivating));

    window->button()->click();
    QCOMPARE(engine.phase(), Phase::short_break);
    QVERIFY(!window->isVisible());
    // The break is running now. If the button still worked, a second click could pause that break
    // or start another phase.
    window->button()->click(); // hidden and dead
    QCOMPARE(engine.phase(), Phase::short_break);
    QVERIFY(!engine.is_paused());

    // It goes with Stop too, as the notification would.
    engine.force_finish_phase();
    // The same window object serves again after the break and after the next focus.
    QVERIFY(window->isVisible());
    engine.start_focus();
    engine.force_finish_phase();
    QVERIFY(window->isVisible());
    // Stop drops the break the ended focus had offered, so the window has nothing left to start
    // and hides.
    engine.stop();
    QVERIFY(!window->isVisible());
    _warnings->take();
}

// A notification left behind by a program that has ended would carry a button nobody answers, so
// Quit takes it back.
void TestAssembly::quitting_withdraws_the_notification()
{
    use_fake_server();
    Assembly assembly(*qApp, false);
    assembly.engine().start_focus();
    assembly.engine().force_finish_phase();
    assembly.on_quit();
    QCOMPARE(_server->closed, QList<quint32>{_server->ids.first()});
}

// The data-folder and history messages take the server too, without a button.
void TestAssembly::own_messages_go_to_the_notification_server()
{
    write_file(_home->filePath(QStringLiteral("file")), "not a folder");
    QVERIFY(QDir().mkpath(data_dir()));
    // The DataDir names a regular file, which makes the folder unusable at the start and makes the
    // history write fail later. One setting thus brings about both messages.
    write_file(data_dir() + QStringLiteral("/settings.ini"),
               "[app]\nDataDir = " + _home->filePath(QStringLiteral("file")).toUtf8() + "\n");
    use_fake_server();
    Assembly assembly(*qApp, false);
    AssemblyInternals::set_failure_message_delay(assembly, 0);
    QSignalSpy checked(&assembly, &Assembly::data_dir_checked);
    QVERIFY(checked.wait());
    QCOMPARE(_server->sent.size(), 1);
    QCOMPARE(_server->sent.first().summary, QStringLiteral("zelmo：数据文件夹不可用"));
    // There is nothing to start from such a message, so it has no action at all.
    QCOMPARE(_server->sent.first().actions, QStringList());

    assembly.engine().start_focus();
    assembly.engine().force_finish_phase(); // the history cannot be written there
    // The folder message, the phase end and then the failure. The last one goes through a timer
    // even with a delay of 0, so it is awaited.
    QTRY_COMPARE(_server->sent.size(), 3);
    QCOMPARE(_server->sent.at(2).summary, QStringLiteral("zelmo：历史记录写入失败"));
    QCOMPARE(_server->sent.at(2).actions, QStringList());
    // A second start, told by the running one.
    AssemblyInternals::control_actions(assembly).announce_running();
    QCOMPARE(_server->sent.size(), 4);
    QCOMPARE(_server->sent.at(3).body, QStringLiteral("zelmo 已在运行"));
    QVERIFY(_messages.isEmpty());
    _warnings->take();
}

// zelmo.conf's switch holds from the start, and a Save in Settings changes it
// for the next phase end.
void TestAssembly::the_sound_follows_the_preferences_and_a_save()
{
    // The switch lies in the configuration folder and not in the data folder, and is written
    // before the Assembly reads it.
    write_file(_home->config_home() + QStringLiteral("/zelmo/zelmo.conf"), "[notify]\nsound=false\n");
    use_fake_server();
    Assembly assembly(*qApp, false);
    // Runs one focus to its end and returns the hints of the notification it caused, so the
    // settings before and after the save are tested in the same way.
    const auto phase_end_hints = [&assembly, this] {
        assembly.engine().start_focus();
        assembly.engine().force_finish_phase();
        return _server->sent.last().hints;
    };
    QVariantMap hints = phase_end_hints();
    QVERIFY(!hints.contains(QStringLiteral("sound-name")));
    // Leaving out the sound's name is not enough, since a server may have a sound of its own. This
    // hint asks it to stay silent.
    QCOMPARE(hints.value(QStringLiteral("suppress-sound")), QVariant(true));

    assembly.on_open_settings();
    auto *box = assembly.settings()->findChild<QCheckBox *>(QStringLiteral("check_sound"));
    QVERIFY(box);
    QVERIFY(!box->isChecked());
    box->setChecked(true);
    assembly.settings()->findChild<QPushButton *>(QStringLiteral("btn_save"))->click();
    QVERIFY(!assembly.settings()->isVisible());

    hints = phase_end_hints();
    QCOMPARE(hints.value(QStringLiteral("sound-name")), QVariant(QStringLiteral("alarm-clock-elapsed")));
    QVERIFY(!hints.contains(QStringLiteral("suppress-sound")));
    // The saved file is compared whole, with the line ends brought to one form because they may
    // differ between platforms.
    QCOMPARE(read_file(_home->config_home() + QStringLiteral("/zelmo/zelmo.conf")).replace("\r\n", "\n"),
             QByteArray("[notify]\nsound=true\n"));
    _warnings->take();
}

// The computer sleeps (as the engine's sleep source says) while a focus phase and then a
// break run, and every part a user sees follows.
void TestAssembly::time_asleep_pauses_focus_and_ends_a_used_up_break()
{
    QTemporaryDir socket_dir;
    // Claims the instance in a temporary folder, so a zelmo running on this machine is not
    // disturbed.
    InstanceClaim claim = claim_instance(socket_dir.filePath(QStringLiteral("zelmo.sock")));
    QVERIFY2(claim.server, qPrintable(claim.error));
    Assembly assembly(*qApp, false, std::move(claim));
    AssemblyInternals::set_tray_message(assembly, [&](const QString &title, const QString &message) {
        _messages.append({title, message});
    });
    TimerEngine &engine = assembly.engine();
    TrayController &tray = assembly.tray();
    // The total time asleep that the engine is told. The source holds a reference, so adding to
    // this number is a sleep of that length.
    qint64 asleep_ms = 0;
    engine.set_sleep_source([&asleep_ms] { return std::optional(asleep_ms); });
    ControlServer &control = assembly.control();
    const auto status = [&control] { return QJsonDocument::fromJson(control.status_json()).object(); };
    // Icons cannot be compared directly, so both are drawn at one size and compared as images.
    const auto icon_image = [](const QIcon &icon) { return icon.pixmap(64, 64).toImage(); };
    QAction *pause_entry = nullptr;
    // The entry is found once by its label. The pointer is kept, because the label changes to "继续"
    // while the focus is paused.
    for (QAction *action : tray.menu()->actions()) {
        if (action->text() == QStringLiteral("暂停"))
            pause_entry = action;
    }
    QVERIFY(pause_entry);

    engine.start_focus();
    step(engine, 100);
    asleep_ms += 45 * 60 * 1000;
    // Runs the engine's tick by hand, as the first one after the wake would, so the test does not
    // wait for a real timer.
    TimerEngineInternals::on_timeout(engine); // the wake: the awake clock stood still

    QCOMPARE(_messages, (QList<QPair<QString, QString>>{{QStringLiteral("集中精力已暂停"),
                                                         QStringLiteral("电脑曾处于睡眠状态，准备好后请继续。")}}));
    // 1500 seconds less the 100 that ran are 1400, or 23 minutes and 20 seconds. The icon rounds
    // up and shows 24.
    QCOMPARE(icon_image(tray.tray_icon()->icon()),
             icon_image(TrayControllerInternals::render_icon(tray, 24, Phase::focus, true)));
    QVERIFY2(tray.tooltip().startsWith(QStringLiteral("zelmo（集中精力，因电脑睡眠已暂停）\n")),
             qPrintable(tray.tooltip()));
    QCOMPARE(pause_entry->text(), QStringLiteral("继续"));
    QJsonObject json = status();
    QCOMPARE(json.value(QStringLiteral("phase")).toString(), QStringLiteral("focus"));
    QCOMPARE(json.value(QStringLiteral("paused")).toBool(), true);
    // The 45 minutes asleep took nothing off the focus.
    QCOMPARE(json.value(QStringLiteral("remaining_seconds")).toInteger(), 1400);
    // A paused focus has not ended, so there is no row yet.
    QCOMPARE(history_rows(assembly.storage().path()), 0);

    // Resuming goes on where the focus stood.
    tray.left_click();
    QVERIFY(engine.is_running());
    QCOMPARE(engine.phase_run().remaining_seconds(), 1400);
    QCOMPARE(pause_entry->text(), QStringLiteral("暂停"));

    _messages.clear();
    engine.start_short_break();
    step(engine, 60);
    const QDateTime woke = _now_local();
    // The break lasts 300 seconds and 60 are used, so 240 are left. The 600 asleep are more than
    // that, and the break is over at the wake.
    asleep_ms += 10 * 60 * 1000;
    TimerEngineInternals::on_timeout(engine);

    QCOMPARE(_messages,
             (QList<QPair<QString, QString>>{{QStringLiteral("短暂休息结束"), QStringLiteral("下一阶段：集中精力")}}));
    const QList<SessionRecord> rows = assembly.storage().read_all();
    // One row, the break's. The focus that was left for the break before its end has none.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).short_break_minutes(), std::optional<int>(5));
    // The break ended at the wake (the times are written to the second, so they compare as text).
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // `woke` was taken just before the tick, so the recorded end must lie between that moment and
    // now, not at the time the break would have run out during the sleep.
    QVERIFY(rows.at(0).end_time() >= woke.toString(format));
    QVERIFY(rows.at(0).end_time() <= _now_local().toString(format));
    QCOMPARE(engine.pending_phase(), std::optional<Phase>(Phase::focus));
    QCOMPARE(icon_image(tray.tray_icon()->icon()),
             icon_image(TrayControllerInternals::render_icon(tray, std::nullopt, Phase::idle, false)));
    json = status();
    QCOMPARE(json.value(QStringLiteral("phase")).toString(), QStringLiteral("idle"));
    QCOMPARE(json.value(QStringLiteral("paused")).toBool(), false);
}

void TestAssembly::a_lock_pauses_the_focus_and_the_unlock_tells_once()
{
    Assembly assembly(*qApp, false);
    AssemblyInternals::set_tray_message(assembly, [&](const QString &title, const QString &message) {
        _messages.append({title, message});
    });
    TimerEngine &engine = assembly.engine();
    // Replaces the clock of awake time, so the time spent locked can pass at once.
    qint64 steady_ms = 0;
    engine.set_awake_clock([&steady_ms] { return steady_ms; });
    platform::ScreenLockSource &lock = AssemblyInternals::screen_lock(assembly);

    engine.start_focus();
    step(engine, 10);
    // Sends the signal by hand, as the platform's watcher would, so the screen is not really
    // locked.
    Q_EMIT lock.locked_changed(true);
    QVERIFY(engine.is_paused());
    QVERIFY2(assembly.tray().tooltip().startsWith(QStringLiteral("zelmo（集中精力，因屏幕锁定已暂停）\n")),
             qPrintable(assembly.tray().tooltip()));
    steady_ms += 70'000;
    // Nobody sees a message on a locked screen, so none is sent until the unlock.
    QVERIFY(_messages.isEmpty());
    Q_EMIT lock.locked_changed(false);
    QCOMPARE(_messages, (QList<QPair<QString, QString>>{
                            {QStringLiteral("集中精力已暂停"), QStringLiteral("屏幕曾被锁定，准备好后请继续。")}}));
    // The unlock tells the user but does not resume. The focus stays paused for the same reason
    // until the user goes on.
    QCOMPARE(engine.pause_reason(), std::optional(PauseReason::lock));
    // 10 of 1500 seconds ran, so 1490 are left, which the status line shows as 24:50. The 70
    // seconds locked do not count.
    QCOMPARE(engine.phase_run().remaining_seconds(), 1490);
    QCOMPARE(status_line(engine), QStringLiteral("集中精力，因屏幕锁定已暂停，剩余 24:50，下一阶段：短暂休息"));
}

// zelmo ends in the middle of a focus, by a kill (the state of the last
// minute is what is left) or by Quit (the state of that moment), and starts again.
void TestAssembly::a_focus_survives_a_crash_and_a_quit_data()
{
    QTest::addColumn<bool>("quit");
    QTest::addColumn<qint64>("remaining");
    // The focus has run for 100 of its 1500 seconds. The state saved at 60 leaves 1440 after a
    // crash, while Quit saves at 100 and leaves 1400.
    QTest::newRow("crash") << false << qint64(1440);
    QTest::newRow("quit") << true << qint64(1400);
}

void TestAssembly::a_focus_survives_a_crash_and_a_quit()
{
    QFETCH(bool, quit);
    QFETCH(qint64, remaining);
    {
        Assembly assembly(*qApp, false);
        // A finished focus and break come first, so the restart has a cycle count of 1 and two
        // rows of history to preserve.
        assembly.engine().start_focus();
        assembly.engine().force_finish_phase();
        assembly.engine().start_pending();
        assembly.engine().force_finish_phase();
        // A phase is known by its start to the second, and one machine starts
        // no two in one second: the first focus's row is not this one's.
        const qint64 second = _now_local().toSecsSinceEpoch();
        QTRY_VERIFY(_now_local().toSecsSinceEpoch() > second);
        assembly.engine().start_focus();
        step(assembly.engine(), 100);
        // Without this call the Assembly is destroyed with the state as last saved, which stands
        // for the crash.
        if (quit)
            assembly.on_quit();
    }
    QVERIFY(QFile::exists(state_file()));

    // Installed before the second Assembly is made, because the message about the restart is sent
    // during its construction.
    use_fake_server();
    Assembly assembly(*qApp, false);
    QCOMPARE(_server->sent.size(), 1);
    QCOMPARE(_server->sent.at(0).summary, QStringLiteral("集中精力已暂停"));
    QCOMPARE(_server->sent.at(0).body, QStringLiteral("zelmo 重新启动了，准备好后请继续。"));
    const TimerEngine &engine = assembly.engine();
    QCOMPARE(engine.phase(), Phase::focus);
    QCOMPARE(engine.pause_reason(), std::optional(PauseReason::restart));
    QCOMPARE(engine.phase_run().remaining_seconds(), remaining);
    QCOMPARE(engine.focus_completed_in_cycle(), 1);
    QVERIFY2(assembly.tray().tooltip().startsWith(QStringLiteral("zelmo（集中精力，因 zelmo 重新启动已暂停）\n")),
             qPrintable(assembly.tray().tooltip()));
    QCOMPARE(status_line(engine),
             fill(QStringLiteral("集中精力，因 zelmo 重新启动已暂停，剩余 {time}，下一阶段：短暂休息"),
                  {{"time", clock_text(remaining)}}));
    // Still the two earlier rows: the interrupted focus is under way and has not been recorded.
    QCOMPARE(history_rows(assembly.storage().path()), 2);
}

void TestAssembly::a_break_used_up_while_away_ends_at_start_once()
{
    QVERIFY(QDir().mkpath(data_dir()));
    RunState state;
    state.phase = Phase::long_break;
    // 400 of 900 seconds were used when the state was saved, so 500 were left. The 600 seconds
    // since then are more, and the break has run out while zelmo was away.
    state.saved_at = _now_local().addSecs(-600);
    state.started_at = state.saved_at.addSecs(-400);
    state.total_seconds = 900;
    state.elapsed_seconds = 400;
    // Four focuses done is the state of a long break. Its end closes the cycle, so the count goes
    // back to 0.
    state.focus_completed_in_cycle = 4;
    write_file(state_file(), state_to_json(state));
    // The second start finds no state file and must not add the row again.
    for (int start = 0; start < 2; ++start) {
        Assembly assembly(*qApp, false);
        const TimerEngine &engine = assembly.engine();
        QCOMPARE(engine.phase(), Phase::idle);
        QCOMPARE(engine.focus_completed_in_cycle(), 0);
        QCOMPARE(history_rows(assembly.storage().path()), 1);
        QVERIFY(!QFile::exists(state_file()));
    }
    const QList<SessionRecord> rows = CsvStorage(data_dir() + "/history.csv").read_all();
    QCOMPARE(rows.at(0).long_break_minutes(), std::optional<int>(15));
    // The row begins when the break really began, before the restart, not at the start that
    // recorded it.
    QCOMPARE(rows.at(0).start_time(), state.started_at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QCOMPARE(_warnings->take().filter(QRegularExpression("^zelmo_app")), QStringList());
}

void TestAssembly::a_broken_state_file_is_kept_aside()
{
    QVERIFY(QDir().mkpath(data_dir()));
    // The text is proper JSON, so parsing alone does not refuse it. The length is far beyond what
    // a count of seconds can hold, so the value has to be checked too.
    write_file(state_file(), "{\"phase\": \"focus\", \"total_seconds\": 1e99}");
    Assembly assembly(*qApp, false);
    QCOMPARE(assembly.engine().phase(), Phase::idle);
    QCOMPARE(_warnings->take().filter(QRegularExpression("^zelmo_app")),
             QStringList{"zelmo_app.state_store: ignored the unusable state file, kept as " + state_file() + ".bad"});
    QVERIFY(!QFile::exists(state_file()));
    // The content stays available under another name, and the next save cannot overwrite it.
    QVERIFY(QFile::exists(state_file() + ".bad"));
}

// state.json moved out of the data folder, which a DataDir may sync: the one an
// older version left there is taken over at the first start, and one that
// appears there later is another machine's, neither read nor removed.
void TestAssembly::the_data_folders_state_file_is_taken_over_once()
{
    RunState state;
    state.phase = Phase::focus;
    state.saved_at = _now_local().addSecs(-60);
    state.started_at = state.saved_at.addSecs(-300);
    state.total_seconds = 1500;
    state.elapsed_seconds = 300;
    state.focus_completed_in_cycle = 2;
    // Written to the data folder, where an older version kept it, and not to state_file().
    write_file(data_dir() + "/state.json", state_to_json(state));
    {
        Assembly assembly(*qApp, false);
        QCOMPARE(assembly.engine().phase(), Phase::focus);
        QCOMPARE(assembly.engine().pause_reason(), std::optional(PauseReason::restart));
        QCOMPARE(assembly.engine().focus_completed_in_cycle(), 2);
        // Moved rather than copied: the old place is empty afterwards and the new one holds the
        // state.
        QVERIFY(!QFile::exists(data_dir() + "/state.json"));
        QVERIFY(QFile::exists(state_file()));
        // This stop ends the focus but leaves the cycle's count of 2. Restarting the cycle clears
        // the count, and the second stop ends the focus that this started. Then nothing is left to
        // remember, and the state file goes.
        assembly.engine().stop();
        assembly.engine().restart_cycle();
        assembly.engine().stop();
        QVERIFY(!QFile::exists(state_file()));
    }
    // A peer's running phase, synced in: this machine stays idle.
    const QByteArray theirs = state_to_json(state);
    write_file(data_dir() + "/state.json", theirs);
    for (int start = 0; start < 2; ++start) {
        Assembly assembly(*qApp, false);
        // The file says a focus is running with 2 done. Idle and 0 show that it was not read,
        // although this machine has no state file of its own.
        QCOMPARE(assembly.engine().phase(), Phase::idle);
        QCOMPARE(assembly.engine().focus_completed_in_cycle(), 0);
        QCOMPARE(read_file(data_dir() + "/state.json"), theirs);
        QVERIFY(!QFile::exists(state_file()));
    }
    QCOMPARE(_warnings->take().filter(QRegularExpression("^zelmo_app")), QStringList());
}

// The row is written before the state that says the phase ended: a kill in
// between, or a state that cannot be saved (a folder at its temporary name),
// leaves a state.json that still names the phase as running. The row in the
// history shows it ended.
void TestAssembly::a_phase_whose_state_was_not_saved_is_recorded_once_data()
{
    QTest::addColumn<bool>("focus");
    QTest::newRow("a focus that ran to its end") << true;
    QTest::newRow("a break used up while away, ended at a start") << false;
}

void TestAssembly::a_phase_whose_state_was_not_saved_is_recorded_once()
{
    QFETCH(bool, focus);
    // The state is written under this temporary name first. A folder standing there makes the save
    // fail, while the state file already in place stays readable.
    const QString blocker = QFileInfo(state_file()).dir().filePath(QStringLiteral(".zelmo-tmp-state.json"));
    if (focus) {
        Assembly assembly(*qApp, false);
        assembly.engine().start_focus();
        QVERIFY(QFile::exists(state_file()));
        // Placed after the focus has started, so the file on disk says "running" and cannot be
        // brought up to date when the focus ends.
        QVERIFY(QDir().mkpath(blocker));
        assembly.engine().force_finish_phase();
        QCOMPARE(history_rows(assembly.storage().path()), 1);
    } else {
        RunState state;
        state.phase = Phase::short_break;
        // 100 of 300 seconds were used, 200 were left and 600 have passed, so the first start
        // finds the break over and records it.
        state.saved_at = _now_local().addSecs(-600);
        state.started_at = state.saved_at.addSecs(-100);
        state.total_seconds = 300;
        state.elapsed_seconds = 100;
        state.focus_completed_in_cycle = 2;
        write_file(state_file(), state_to_json(state));
        QVERIFY(QDir().mkpath(blocker));
    }
    // Each start reads the same outdated file. For the break, the first start writes the row and
    // the later ones find it there. For the focus, the row was there from the beginning.
    for (int start = 0; start < 3; ++start) {
        Assembly assembly(*qApp, false);
        // Still blocked: the file names the phase as under way.
        QCOMPARE(QJsonDocument::fromJson(read_file(state_file())).object().value("phase"),
                 focus ? QLatin1String("focus") : QLatin1String("short_break"));
        const TimerEngine &engine = assembly.engine();
        QCOMPARE(engine.phase(), Phase::idle);
        // The finished focus counts for the cycle, so it gives 1. A short break leaves the saved
        // count of 2 as it is.
        QCOMPARE(engine.focus_completed_in_cycle(), focus ? 1 : 2);
        QCOMPARE(engine.pending_phase(), std::optional(focus ? Phase::short_break : Phase::focus));
        QCOMPARE(history_rows(assembly.storage().path()), 1);
    }
    // Once the way is clear, the state says so too.
    QVERIFY(QDir(blocker).removeRecursively());
    {
        // A start and a stop make the Assembly save its state, which can succeed now.
        Assembly assembly(*qApp, false);
        assembly.engine().start_focus();
        assembly.engine().stop();
    }
    QCOMPARE(load_state(state_file(), _now_local().addSecs(60), TimerConfig()).run->phase, Phase::idle);
}

// No file takes the row (the data folder cannot be made): the state keeps it,
// and the first start that can write it does, once.
void TestAssembly::a_row_no_file_takes_waits_in_the_state()
{
    // A regular file where the data folder's parent should be keeps the folder from being made.
    // The state folder lies elsewhere and can still be written.
    const QString blocker = _home->xdg_data_home();
    write_file(blocker, "not a folder");
    {
        Assembly assembly(*qApp, false);
        AssemblyInternals::set_failure_message_delay(assembly, 0);
        assembly.engine().start_focus();
        assembly.engine().force_finish_phase();
    }
    // Reads the waiting rows from the file itself, so the test sees what a later start would find,
    // not what an Assembly has in memory.
    const auto kept = [this] { return load_state(state_file(), _now_local().addSecs(60), TimerConfig()).unrecorded; };
    const QList<SessionRecord> rows = kept();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).focus_minutes(), std::optional(25));
    {
        Assembly assembly(*qApp, false);
        // A start that still cannot write keeps the row as it was, neither lost nor doubled.
        QCOMPARE(kept(), rows);
    }

    QVERIFY(QFile::remove(blocker));
    // The first start writes the row and takes it out of the state. The second one must leave a
    // single row.
    for (int start = 0; start < 2; ++start) {
        Assembly assembly(*qApp, false);
        QCOMPARE(assembly.storage().read_all(), rows);
        QCOMPARE(kept(), QList<SessionRecord>());
        // The cycle stays as the phase left it.
        QCOMPARE(assembly.engine().pending_phase(), std::optional(Phase::short_break));
    }
}

// The menu's Stop and `zelmoctl stop` from the same state end in the same
// state; the command refuses (exit 3) only where Stop changes nothing.
void TestAssembly::zelmoctl_stop_does_what_the_menus_stop_does_data()
{
    QTest::addColumn<QString>("before");
    // The status as zelmoctl would return it: 0 for a stop that was carried out, 3 for a refusal.
    QTest::addColumn<int>("exit_status");
    QTest::addColumn<Phase>("phase_after");
    QTest::addColumn<bool>("break_offered_after");
    QTest::newRow("idle, nothing on offer") << "idle" << 3 << Phase::idle << false;
    QTest::newRow("idle, a break on offer") << "offered" << 0 << Phase::idle << false;
    QTest::newRow("focus running") << "focus" << 0 << Phase::idle << false;
    QTest::newRow("focus paused") << "paused" << 0 << Phase::idle << false;
    // A stopped break stays on offer, for both.
    QTest::newRow("break running") << "break" << 0 << Phase::idle << true;
}

void TestAssembly::zelmoctl_stop_does_what_the_menus_stop_does()
{
    QFETCH(QString, before);
    QFETCH(int, exit_status);
    QFETCH(Phase, phase_after);
    QFETCH(bool, break_offered_after);
    const std::optional<Phase> offered_after = break_offered_after ? std::optional<Phase>(Phase::short_break)
                                                                   : std::nullopt;
    Assembly assembly(*qApp, false);
    TimerEngine &engine = assembly.engine();
    // Run once before the menu's Stop and once before the command's, so it first brings the engine
    // to a known point. Restarting the cycle and stopping leaves it idle with nothing on offer,
    // whatever came before.
    const auto set_up = [&] {
        engine.restart_cycle();
        engine.stop();
        if (before == QLatin1String("offered")) {
            engine.start_focus();
            engine.force_finish_phase();
        } else if (before == QLatin1String("focus") || before == QLatin1String("paused")) {
            engine.start_focus();
        } else if (before == QLatin1String("break")) {
            engine.start_short_break();
        }
        if (before == QLatin1String("paused"))
            engine.pause();
    };
    // The three values that make up the state a user can see, taken together so that both ways can
    // be compared in one step.
    const auto state = [&] { return std::make_tuple(engine.phase(), engine.is_paused(), engine.pending_phase()); };

    set_up();
    QAction *stop = nullptr;
    for (QAction *action : assembly.tray().menu()->actions()) {
        if (action->text() == QStringLiteral("终止时钟"))
            stop = action;
    }
    QVERIFY(stop);
    // Made after the preparation, so it counts what the Stop alone changes.
    QSignalSpy menu_changes(&engine, &TimerEngine::phase_changed);
    stop->trigger();
    const auto after_menu = state();
    QCOMPARE(std::get<0>(after_menu), phase_after);
    QCOMPARE(std::get<2>(after_menu), offered_after);
    // Stop changed nothing exactly where the command refuses.
    QCOMPARE(menu_changes.isEmpty(), exit_status == 3);

    set_up();
    QSignalSpy command_changes(&engine, &TimerEngine::phase_changed);
    // Asks the server's own answering code directly, without a socket or a second process.
    const control::Answer answer = assembly.control().answer({control::Verb::stop, QString()});
    // Any other kind of answer becomes -1, which no row expects, so it fails the test instead of
    // passing for one of the two.
    QCOMPARE(answer.kind == control::AnswerKind::refused ? 3
             : answer.kind == control::AnswerKind::ok    ? 0
                                                         : -1,
             exit_status);
    QCOMPARE(state(), after_menu);
    QCOMPARE(command_changes.isEmpty(), exit_status == 3);
}

// Makes a full QApplication, which the windows and the tray need. The tests hand it to each
// Assembly as qApp.
QTEST_MAIN(TestAssembly)
#include "tst_assembly.moc"
