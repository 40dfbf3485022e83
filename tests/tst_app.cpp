// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "zelmo_app/app/startup.h"
#include "zelmo_app/app/startup_p.h"
#include "zelmo_app/control/control_server.h"
#include "zelmo_app/core/env_switch.h"
#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/platform/appkit.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/platform/system_p.h"
#include "zelmo_app/platform/windows_pipe.h"
#include "zelmo_app/platform/windows_services.h"

#include "warning_log.h"
#include "wiring.h"

#include <memory>
#include <thread>
#include <vector>

using namespace zelmo;

namespace {

// Calls the start-up helpers of the app under posed conditions and compares what they return, what
// they ask of the platform and what they warn about. A test names a system, sets environment
// variables or replaces a platform service, calls one helper and then checks. The posed system
// name, the AppKit hook and the environment belong to the whole process, so init() and cleanup()
// put back what the tests share, and a test that changes something more restores it itself. Tables
// in the _data() slots feed the slot of the same name. One test goes further and runs a real
// control server, with its client on a second thread.
const char *const DOCK_VAR = "ZELMO_MACOS_SHOW_DOCK_ICON";

} // namespace

// Qt Test finds the tests through the private slots and runs them in the order declared here. It
// calls init() before and cleanup() after each row of a table, not once for the whole table, so a
// row starts from the same state as the one before it.
class TestApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void a_toasts_click_is_handed_to_the_running_zelmo();
    void the_toast_activator_is_registered_unless_another_copy_has_it_data();
    void the_toast_activator_is_registered_unless_another_copy_has_it();
    void init();
    void cleanup();

    void env_truthy_data();
    void env_truthy();
    void dock_policy_on_macos_data();
    void dock_policy_on_macos();
    void dock_policy_failure_warns();
    void dock_variable_ignored_elsewhere_data();
    void dock_variable_ignored_elsewhere();
    void tray_message_has_ten_lines();
    void linux_message_fits_desktop_and_display_data();
    void linux_message_fits_desktop_and_display();
    void tray_message_fits_the_platform_data();
    void tray_message_fits_the_platform();
    void graphical_session_data();
    void graphical_session();
    void unusable_runtime_dir_is_dropped_data();
    void unusable_runtime_dir_is_dropped();
    void app_user_model_id_is_set_on_windows_alone_data();
    void app_user_model_id_is_set_on_windows_alone();
    void app_user_model_id_reaches_the_process();

private:
    // The hooks as they stood before the test, held as a copy so that replacing the live ones
    // leaves it untouched.
    platform::AppKit _saved;
    // What the recorder from init() was asked for, in order. Comparing the whole list shows a
    // wrong policy as well as a second call.
    QList<platform::ActivationPolicy> _policies;
    // Held by pointer so that init() can make a fresh log and cleanup() can end it at a set point.
    std::unique_ptr<WarningLog> _warnings;
};

// Puts a recorder in the place of the AppKit call, so the Dock policy of the test process itself
// is not touched. The recorder answers true, which stands for success; dock_policy_failure_warns()
// replaces it with one that answers false.
void TestApp::init()
{
    // The copy has to come before the replacement below. Taken later, it would hold the recorder,
    // and cleanup() would put that back.
    _saved = platform::appkit();
    _policies.clear();
    platform::appkit().set_activation_policy = [this](platform::ActivationPolicy p) {
        _policies << p;
        return true;
    };
    _warnings = std::make_unique<WarningLog>();
    // A value from the shell that runs the tests would otherwise decide the rows that mean
    // "unset".
    qunsetenv(DOCK_VAR);
}

// Runs after a failed test too. A failed check returns from its function at once, so what that
// function had not yet undone of the shared state is undone here.
void TestApp::cleanup()
{
    _warnings.reset();
    platform::appkit() = _saved;
    platform::set_system_name_for_testing(std::nullopt);
    qunsetenv(DOCK_VAR);
    qunsetenv("ZELMO_TEST_SWITCH");
}

// An absent value means the variable is not set, which is a different case from one set to an
// empty text. In the rows with a known word the default is the opposite of the expected result, so
// a word that was not recognised would fail its row.
void TestApp::env_truthy_data()
{
    QTest::addColumn<std::optional<QByteArray>>("value");
    QTest::addColumn<bool>("default_value");
    QTest::addColumn<bool>("expected");

    using V = std::optional<QByteArray>;
    for (const char *word : {"1", "true", "yes", "y", "on", " YES ", "\tTrue\n", "On"}) {
        QTest::addRow("true word '%s'", word) << V(word) << false << true;
    }
    for (const char *word : {"0", "false", "no", "n", "off", "  OFF  ", "No"}) {
        QTest::addRow("false word '%s'", word) << V(word) << true << false;
    }
    QTest::newRow("unset, default true") << V() << true << true;
    QTest::newRow("unset, default false") << V() << false << false;
    // Nothing but blanks is no answer rather than a "no": with true as the default, the empty
    // value still gives true.
    QTest::newRow("empty keeps default") << V("") << true << true;
    QTest::newRow("blanks keep default") << V("   ") << false << false;
    QTest::newRow("other word keeps default") << V("maybe") << true << true;
    // Blanks are dropped at the ends alone. Were the inner one dropped too, "y es" would read as
    // "yes" and give true instead of the default false.
    QTest::newRow("inner blank is no word") << V("y es") << false << false;
}

void TestApp::env_truthy()
{
    QFETCH(std::optional<QByteArray>, value);
    QFETCH(bool, default_value);
    QFETCH(bool, expected);
    // Without a value nothing is set, and the variable is really absent because cleanup() removed
    // it after the previous row.
    if (value)
        qputenv("ZELMO_TEST_SWITCH", *value);
    QCOMPARE(_env_truthy("ZELMO_TEST_SWITCH", default_value), expected);
}

// `accessory` is true where zelmo runs without a Dock icon. An unknown word, an empty value and no
// value at all end there too, so the icon has to be asked for with a clear yes.
void TestApp::dock_policy_on_macos_data()
{
    QTest::addColumn<std::optional<QByteArray>>("value");
    QTest::addColumn<bool>("accessory");

    using V = std::optional<QByteArray>;
    QTest::newRow("yes in capitals with blanks keeps the Dock icon") << V("  YES ") << false;
    QTest::newRow("OFF") << V("OFF") << true;
    QTest::newRow("word in neither list") << V("perhaps") << true;
    QTest::newRow("empty") << V("") << true;
    QTest::newRow("unset") << V() << true;
}

// The result tells whether the accessory policy was set, not whether a call was made. For "  YES "
// it is false, yet the hook is still called once, with the regular policy.
void TestApp::dock_policy_on_macos()
{
    QFETCH(std::optional<QByteArray>, value);
    QFETCH(bool, accessory);
    platform::set_system_name_for_testing(QStringLiteral("darwin"));
    if (value)
        qputenv(DOCK_VAR, *value);

    QVERIFY(app::_is_macos());
    QCOMPARE(app::_set_macos_activation_policy(), accessory);
    const auto expected = accessory ? platform::ActivationPolicy::accessory : platform::ActivationPolicy::regular;
    QCOMPARE(_policies, QList<platform::ActivationPolicy>{expected});
    QVERIFY(_warnings->take().isEmpty());
}

// A refused call gives false, the same result as a Dock icon that was asked for, so the warning is
// what tells the two apart. init() has unset the variable, hence it is the accessory policy that
// is tried and refused.
void TestApp::dock_policy_failure_warns()
{
    platform::set_system_name_for_testing(QStringLiteral("darwin"));
    platform::appkit().set_activation_policy = [](platform::ActivationPolicy) { return false; };
    QCOMPARE(app::_set_macos_activation_policy(), false);
    QCOMPARE(_warnings->take(), QStringList{"zelmo_app.app: failed to set macOS accessory activation policy"});
}

void TestApp::dock_variable_ignored_elsewhere_data()
{
    QTest::addColumn<QString>("system");
    QTest::newRow("windows") << QStringLiteral("windows");
    QTest::newRow("linux") << QStringLiteral("linux");
}

void TestApp::dock_variable_ignored_elsewhere()
{
    QFETCH(QString, system);
    platform::set_system_name_for_testing(system);
    // "no" is a word that on macOS leads to the accessory policy. Off macOS it must not reach the
    // hook at all, which the empty `_policies` shows.
    qputenv(DOCK_VAR, "no");
    QVERIFY(!app::_is_macos());
    QCOMPARE(app::_set_macos_activation_policy(), false);
    QVERIFY(_policies.isEmpty());
    QVERIFY(_warnings->take().isEmpty());
}

// Compares the macOS text whole, so a changed word, a moved line or a lost blank line shows. It
// sets no language and rests on the Chinese source text.
void TestApp::tray_message_has_ten_lines()
{
    platform::set_system_name_for_testing(QStringLiteral("darwin"));
    const QStringList lines = app::_tray_unavailable_message().split(QLatin1Char('\n'));
    QCOMPARE(lines, (QStringList{
                        QStringLiteral("系统托盘（菜单栏图标）不可用，无法显示右上角图标。"),
                        QString(),
                        QStringLiteral("常见原因："),
                        QStringLiteral("- 不是在本机图形界面会话里启动（例如 SSH/CI/launchd 无 Aqua）"),
                        QStringLiteral("- macOS 系统设置把菜单栏图标隐藏到了控制中心/自动隐藏菜单栏"),
                        QString(),
                        QStringLiteral("你可以尝试："),
                        QStringLiteral("- 确认进程运行在当前用户的桌面会话中"),
                        QStringLiteral("- 系统设置 → 控制中心：检查“菜单栏项目”的显示策略"),
                        QStringLiteral("- 先退出所有正在运行的 zelmo 进程，然后再启动一次。"),
                    }));
}

// `first_tray` is the advice that has to lead the list. An unset desktop and one without advice of
// its own, XFCE, begin with GNOME's line. "ubuntu:GNOME" shows that the variable may hold several
// names parted by colons, and "hyprland" that case does not matter.
void TestApp::linux_message_fits_desktop_and_display_data()
{
    QTest::addColumn<QByteArray>("desktop");
    QTest::addColumn<bool>("no_display");
    QTest::addColumn<QString>("first_tray");
    const QString gnome = QStringLiteral("- GNOME：启用 AppIndicator 扩展");
    const QString kde = QStringLiteral("- KDE Plasma：在面板中添加“系统托盘”小部件");
    const QString sway = QStringLiteral("- sway/Hyprland：启用 waybar 的 tray 模块");
    QTest::newRow("unset") << QByteArray() << false << gnome;
    QTest::newRow("ubuntu:GNOME") << QByteArray("ubuntu:GNOME") << false << gnome;
    QTest::newRow("KDE") << QByteArray("KDE") << false << kde;
    QTest::newRow("sway, no display") << QByteArray("sway") << true << sway;
    QTest::newRow("Hyprland in lower case") << QByteArray("hyprland") << false << sway;
    QTest::newRow("XFCE, no display") << QByteArray("XFCE") << true << gnome;
}

// The current desktop's own tray comes first; without a display the message
// says so and tells how to start inside the session, not how to add a tray.
void TestApp::linux_message_fits_desktop_and_display()
{
    QFETCH(QByteArray, desktop);
    QFETCH(bool, no_display);
    QFETCH(QString, first_tray);
    platform::set_system_name_for_testing(QStringLiteral("linux"));
    const QByteArray saved = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_CURRENT_DESKTOP", desktop);
    const QStringList lines = app::_tray_unavailable_message(no_display).split(QLatin1Char('\n'));
    // Put back before the first check, because a failed check returns from the function and would
    // skip this line.
    qputenv("XDG_CURRENT_DESKTOP", saved);
    QVERIFY(lines.size() <= 10);
    QCOMPARE(lines.at(2), QStringLiteral("zelmo 需要系统托盘或 StatusNotifierItem 宿主："));
    QCOMPARE(lines.at(3), first_tray);
    QCOMPARE(lines.at(6), QStringLiteral("- 其他桌面：在面板中添加系统托盘"));
    QCOMPARE(QSet<QString>(lines.begin() + 3, lines.begin() + 7).size(), 4);
    QCOMPARE(lines.first(), no_display ? QStringLiteral("没有可用的显示，zelmo 无法显示托盘图标。")
                                       : QStringLiteral("系统托盘不可用，无法显示 zelmo 的图标。"));
    // Checked both ways: the variable is named when there is no display, and is not mentioned when
    // there is one.
    QCOMPARE(lines.last().contains(QLatin1String("DISPLAY")), no_display);
}

// Each platform gets its own advice in every language, ten lines at most; only
// macOS speaks of its settings.
void TestApp::tray_message_fits_the_platform_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("language");
    for (const char *system : {"darwin", "linux", "windows"}) {
        for (const char *language : {"zh", "en", "ja", "ru", "fr", "de"})
            QTest::addRow("%s %s", system, language) << QString::fromLatin1(system) << QString::fromLatin1(language);
    }
}

void TestApp::tray_message_fits_the_platform()
{
    QFETCH(QString, system);
    QFETCH(QString, language);
    platform::set_system_name_for_testing(system);
    Translator::setup(language);
    const QString message = app::_tray_unavailable_message();
    // The language belongs to the whole process. It goes back to Chinese before the checks, so
    // that a failing row does not leave later tests in another language.
    Translator::setup(QStringLiteral("zh"));
    const QStringList lines = message.split(QLatin1Char('\n'));
    QVERIFY2(lines.size() <= 10, qPrintable(message));
    QVERIFY(!lines.first().isEmpty() && !lines.last().isEmpty());
    // A sentence to the end, in each script's own full stop.
    QVERIFY2(lines.last().endsWith(QLatin1Char('.')) || lines.last().endsWith(QChar(0x3002)), qPrintable(message));
    const bool mac = system == QLatin1String("darwin");
    // Comparing with `mac` tests both directions in one line: on macOS each of these words must be
    // present, elsewhere each must be absent. The two checks below do the same for the words of
    // Linux and Windows.
    for (const char *word : {"macOS", "launchd", "Aqua"})
        QVERIFY2(message.contains(QLatin1String(word)) == mac, qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("StatusNotifierItem")) == (system == QLatin1String("linux")),
             qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("explorer.exe")) == (system == QLatin1String("windows")),
             qPrintable(message));
    // The range from 0x3000 to 0xFFEF holds Chinese characters, kana and full-width punctuation,
    // such as the colon 0xFF1A. One of them in an English, Russian, French or German text would be
    // a piece left untranslated.
    if (language != QLatin1String("zh") && language != QLatin1String("ja")) {
        for (const QChar c : message)
            QVERIFY2(c.unicode() < 0x3000 || c.unicode() > 0xFFEF, qPrintable(message));
    }
}

// Whether a display server could be reached, before any Qt application exists.
void TestApp::graphical_session_data()
{
    // `none` is the expected answer, true where no display server could be reached. An empty byte
    // array stands for a variable without a value.
    QTest::addColumn<QString>("system");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("qpa");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("none");

    const QString unix_like = QStringLiteral("linux");
    QTest::newRow("nothing at all") << unix_like << QByteArray() << QByteArray() << QByteArray() << QStringList()
                                    << true;
    QTest::newRow("X11") << unix_like << QByteArray(":0") << QByteArray() << QByteArray() << QStringList() << false;
    QTest::newRow("Wayland") << unix_like << QByteArray() << QByteArray("wayland-0") << QByteArray() << QStringList()
                             << false;
    // A platform chosen by variable or argument counts as a session even without DISPLAY, since
    // offscreen and vnc need no display server.
    QTest::newRow("chosen platform") << unix_like << QByteArray() << QByteArray() << QByteArray("offscreen")
                                     << QStringList() << false;
    QTest::newRow("platform argument") << unix_like << QByteArray() << QByteArray() << QByteArray()
                                       << QStringList{QStringLiteral("-platform"), QStringLiteral("vnc")} << false;
    // The argument counts with one dash or two, and with its value behind "=" or as the next
    // argument. The "-style" row shows that not just any option will do.
    QTest::newRow("platform argument with =") << unix_like << QByteArray() << QByteArray() << QByteArray()
                                              << QStringList{QStringLiteral("--platform=vnc")} << false;
    QTest::newRow("unrelated argument") << unix_like << QByteArray() << QByteArray() << QByteArray()
                                        << QStringList{QStringLiteral("-style")} << true;
    QTest::newRow("windows needs none") << QStringLiteral("windows") << QByteArray() << QByteArray() << QByteArray()
                                        << QStringList() << false;
    QTest::newRow("macos needs none") << QStringLiteral("darwin") << QByteArray() << QByteArray() << QByteArray()
                                      << QStringList() << false;
}

// `dropped` is true for a value that cannot serve as a folder name here: the bytes 0xff and 0xfe
// occur in no valid UTF-8 text, and a relative path would depend on the working folder.
void TestApp::unusable_runtime_dir_is_dropped_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("absolute UTF-8") << QByteArray("/run/user/1000/zelmo é") << false;
    QTest::newRow("not UTF-8") << QByteArray("/run/user/1000/\xff\xfe") << true;
    QTest::newRow("relative") << QByteArray("run/user/1000") << true;
}

void TestApp::unusable_runtime_dir_is_dropped()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, dropped);
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", value);
    QCOMPARE(app::_drop_unusable_runtime_dir(), dropped);
    // A dropped value leaves the variable unset, not empty. A usable one stays, even with a blank
    // and an accented letter in it.
    QCOMPARE(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"), !dropped);
    qputenv("XDG_RUNTIME_DIR", saved);
}

void TestApp::graphical_session()
{
    QFETCH(QString, system);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, qpa);
    QFETCH(QStringList, arguments);
    QFETCH(bool, none);

    // The desktop the tests run on would otherwise decide the result, so its three variables are
    // replaced for the call and put back before the check.
    const QByteArray saved[] = {qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), qgetenv("QT_QPA_PLATFORM")};
    qputenv("DISPLAY", display);
    qputenv("WAYLAND_DISPLAY", wayland);
    qputenv("QT_QPA_PLATFORM", qpa);
    platform::set_system_name_for_testing(system);

    // The first element stands for the program's own name, as in a real argv.
    QList<QByteArray> storage{QByteArray("zelmo")};
    for (const QString &argument : arguments)
        storage << argument.toUtf8();
    // The pointers aim into the byte arrays of `storage`, so that list is filled first and must
    // outlive the call unchanged.
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    const bool result = app::_no_graphical_session(int(argv.size()), argv.data());

    qputenv("DISPLAY", saved[0]);
    qputenv("WAYLAND_DISPLAY", saved[1]);
    qputenv("QT_QPA_PLATFORM", saved[2]);
    QCOMPARE(result, none);
}

void TestApp::app_user_model_id_is_set_on_windows_alone_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QStringList>("warnings");

    QTest::newRow("windows") << "windows" << true << QStringList();
    QTest::newRow("windows, refused") << "windows" << false
                                      << QStringList{"zelmo_app.app: failed to set the AppUserModelID"};
    QTest::newRow("linux") << "linux" << true << QStringList();
    QTest::newRow("macos") << "darwin" << true << QStringList();
}

void TestApp::app_user_model_id_is_set_on_windows_alone()
{
    QFETCH(QString, system);
    QFETCH(bool, succeeds);
    QFETCH(QStringList, warnings);
    platform::set_system_name_for_testing(system);
    platform::WindowsServices &services = platform::windows_services();
    // A copy of the process-wide services. They are restored before the checks, also because the
    // replacement below refers to local variables that end with this function.
    const platform::WindowsServices saved = services;
    QStringList set;
    services.set_process_app_id = [&](const QString &id) {
        set << id;
        return succeeds;
    };
    const bool result = app::_set_app_user_model_id();
    services = saved;
    const bool windows = system == QLatin1String("windows");
    // Off Windows the service must not be called at all. The result is false there even though
    // `succeeds` is true in those rows.
    QCOMPARE(set, windows ? QStringList{"ZelmoApp"} : QStringList());
    QCOMPARE(result, windows && succeeds);
    QCOMPARE(_warnings->take(), warnings);
}

// The real Windows call: the id is the process's own from then on, as the
// toasts and the Start-menu shortcut name it.
void TestApp::app_user_model_id_reaches_the_process()
{
#ifndef Q_OS_WIN
    QSKIP("only Windows keeps an AppUserModelID per process");
#else
    platform::set_system_name_for_testing(QStringLiteral("windows"));
    QVERIFY(app::_set_app_user_model_id());
    const std::optional<QString> id = platform::windows_services().process_app_id();
    if (!id)
        QSKIP("Windows reports no AppUserModelID here: Wine has the call as a stub (windows.sh sees zelmo.exe set it)");
    QCOMPARE(*id, QStringLiteral("ZelmoApp"));
#endif
}

// A zelmo that Windows started for a toast gives the click to the one running,
// which answers it as any command; with none to take it, it starts itself.
void TestApp::a_toasts_click_is_handed_to_the_running_zelmo()
{
    QTemporaryDir dir;
#ifdef Q_OS_WIN
    // The temporary folder's unique name goes into the pipe's name, so test runs side by side do
    // not meet on one pipe.
    const QString name = platform::pipe_name_for(QStringLiteral("test-") + QFileInfo(dir.path()).fileName(), 0);
#else
    const QString name = dir.filePath(QStringLiteral("zelmo.sock"));
#endif
    const control::Request click{control::Verb::activate, QStringLiteral("start-focus")};
    // With nobody listening the hand-over reports false, which tells the caller to start up
    // itself.
    QVERIFY(!app::_hand_over_activation(name, click));

    QStringList handed;
    // Both actions write to one list, so a greeting sent along with the click would show up as
    // "hello" in the comparison below.
    ControlActions actions;
    actions.activate = [&handed](const QString &arguments) { handed << arguments; };
    actions.announce_running = [&handed] { handed << QStringLiteral("hello"); };
    TimerEngine engine;
    InstanceClaim claim = claim_instance(name);
    QVERIFY2(claim.server, qPrintable(claim.error));
    ControlServer server(std::move(claim), &engine, std::move(actions));
    testing::wire_control_server(engine, server);

    // The client blocks until answered: it runs on a thread of its own while the server's loop turns.
    bool taken = false;
    std::thread client([&] { taken = app::_hand_over_activation(name, click); });
    QTRY_VERIFY(!handed.isEmpty());
    // The thread writes `taken`, so it is joined before the value is read.
    client.join();
    QVERIFY(taken);
    // Without a greeting: the running zelmo says nothing of a second start.
    QCOMPARE(handed, QStringList{QStringLiteral("start-focus")});
    // Nothing but a toast's click is handed over.
    QVERIFY(!app::_hand_over_activation(name, {control::Verb::quit, QString()}));
    // The refused quit request has reached no action: the list still holds the one click.
    QCOMPARE(handed.size(), 1);
}

void TestApp::the_toast_activator_is_registered_unless_another_copy_has_it_data()
{
    QTest::addColumn<QString>("registered"); // "none", or with OTHER and GONE for those programs
    QTest::addColumn<bool>("written");
    QTest::newRow("none") << "none" << true;
    // An entry that already names this copy is left as it is, so repeated starts write nothing.
    QTest::newRow("this copy's") << "OWN" << false;
    // An installed zelmo keeps its own while a portable one runs, and the other way round.
    QTest::newRow("another copy's") << "\"OTHER\" -ToastActivated" << false;
    QTest::newRow("another copy's, unquoted") << "OTHER -ToastActivated" << false;
    QTest::newRow("a copy that is gone") << "\"GONE\" -ToastActivated" << true;
    QTest::newRow("empty") << "" << true;
    // Without a closing quote the entry names no program that could be found, so it is replaced
    // although OTHER exists.
    QTest::newRow("an open quote") << "\"OTHER" << true;
}

void TestApp::the_toast_activator_is_registered_unless_another_copy_has_it()
{
    QFETCH(QString, registered);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString own = QDir::toNativeSeparators(dir.filePath(QStringLiteral("zelmo.exe")));
    const QString other = dir.filePath(QStringLiteral("other.exe"));
    // An empty file is enough for a program that is still there. "gone.exe" is not made, and that
    // is the whole difference between the two rows.
    QFile file(other);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    registered.replace(QLatin1String("OWN"), platform::toast_activator_command(own));
    registered.replace(QLatin1String("OTHER"), QDir::toNativeSeparators(other));
    registered.replace(QLatin1String("GONE"), QDir::toNativeSeparators(dir.filePath(QStringLiteral("gone.exe"))));

    platform::WindowsServices services;
    QStringList writes;
    services.toast_activator_command = [&registered]() -> std::optional<QString> {
        if (registered == QLatin1String("none"))
            return std::nullopt;
        return registered;
    };
    services.set_toast_activator_command = [&writes](const QString &command) {
        writes << command;
        return true;
    };
    // True means that the registration is in order, whether it had to be written or was left
    // alone.
    QVERIFY(platform::ensure_toast_activator(services, own));
    QCOMPARE(writes,
             written ? QStringList{QLatin1Char('"') + own + QStringLiteral("\" -ToastActivated")} : QStringList{});

    // A write that fails is said so.
    services.set_toast_activator_command = [](const QString &) { return false; };
    // The recorder above did not change `registered`, so this call meets the same entry again. It
    // fails just where a write is needed and still succeeds where none is.
    QCOMPARE(platform::ensure_toast_activator(services, own), !written);
}

// Gives the tests an event loop, which the control server needs, without a GUI application or a
// display.
QTEST_GUILESS_MAIN(TestApp)
#include "tst_app.moc"
