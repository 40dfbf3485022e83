// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "zelmo_app/notify/notifications.h"
#include "zelmo_app/notify/notifications_p.h"
#include "zelmo_app/notify/toast_xml.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/platform/system_p.h"
#include "zelmo_app/platform/windows_services.h"

#include "test_files.h"
#include "warning_log.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#endif
#include <stdexcept>

using namespace zelmo;

namespace {

const char *const CATEGORY = "zelmo_app.notifications";

// Small shell scripts standing in for terminal-notifier and osascript, on a
// PATH and in a HOME of their own. Each run records its path, its arguments
// (NUL-terminated) and one mark per run under logs/.
// The stand-ins for terminal-notifier and osascript are shell scripts, which
// Windows cannot run: the macOS path is tested by the Unix builds.
#ifdef Q_OS_WIN
#define SKIP_WITHOUT_SHELL_TOOLS() QSKIP("the stand-ins for the macOS tools are shell scripts")
#else
#define SKIP_WITHOUT_SHELL_TOOLS() \
    do {                           \
    } while (false)
#endif

class FakeTools
{
public:
    // A tool in bin is found through PATH. The one in home/.local/bin is not on PATH, so Notifier
    // reaches it only by looking under HOME itself.
    enum class Where { path, local_bin };

    FakeTools()
    {
        QDir root(_dir.path());
        root.mkpath(QStringLiteral("bin"));
        root.mkpath(QStringLiteral("home/.local/bin"));
        root.mkpath(QStringLiteral("logs"));
        // PATH holds nothing but this directory, which keeps tools installed on the machine from
        // being found through it. The scripts are bound by this too: they can use shell built-ins
        // or absolute paths such as /bin/sleep, but no other command by its bare name.
        qputenv("PATH", QFile::encodeName(_dir.filePath(QStringLiteral("bin"))));
        qputenv("HOME", QFile::encodeName(_dir.filePath(QStringLiteral("home"))));
    }

    // Writes the stand-in; `behaviour` is the shell code run after recording.
    QString add(const QString &name, const QString &behaviour = QStringLiteral("exit 0"), Where where = Where::path,
                bool executable = true)
    {
        const QString file = location(name, where);
        const QString logs = _dir.filePath(QStringLiteral("logs/")) + name;
        QFile script(file);
        if (!script.open(QIODevice::WriteOnly))
            qFatal("cannot write a stand-in program");
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "printf x >> '%1.runs'\n"
                                    "printf '%s' \"$0\" > '%1.path'\n"
                                    ": > '%1.args'\n"
                                    "for a in \"$@\"; do printf '%s\\000' \"$a\" >> '%1.args'; done\n"
                                    "echo some output; echo some noise >&2\n")
                         .arg(logs)
                         .toUtf8()
                     + behaviour.toUtf8() + '\n');
        script.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        if (executable)
            permissions |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        script.setPermissions(permissions);
        return file;
    }

    QString location(const QString &name, Where where) const
    {
        return _dir.filePath(where == Where::path ? QStringLiteral("bin/") + name
                                                  : QStringLiteral("home/.local/bin/") + name);
    }

    QString logs() const { return _dir.filePath(QStringLiteral("logs")); }

    int runs(const QString &name) const { return int(read(name + QStringLiteral(".runs")).size()); }
    QString last_path(const QString &name) const { return QString::fromUtf8(read(name + QStringLiteral(".path"))); }
    QStringList last_arguments(const QString &name) const
    {
        QStringList arguments;
        const QList<QByteArray> parts = read(name + QStringLiteral(".args")).split('\0');
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            arguments.append(QString::fromUtf8(parts[i]));
        return arguments;
    }

private:
    // A log that cannot be opened reads as empty, so asking about a tool that never ran is a
    // normal question and not an error.
    QByteArray read(const QString &log) const
    {
        QFile file(_dir.filePath(QStringLiteral("logs/")) + log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir _dir;
};

// A title and message the fallback was given.
class NotificationMessage
{
public:
    NotificationMessage() = default;
    NotificationMessage(QString title, QString message)
        : _title(std::move(title))
        , _message(std::move(message))
    {
    }

    friend bool operator==(const NotificationMessage &a, const NotificationMessage &b)
    {
        return a._title == b._title && a._message == b._message;
    }
    friend bool operator!=(const NotificationMessage &a, const NotificationMessage &b) { return !(a == b); }

private:
    QString _title;
    QString _message;
};

// What the injected services and the fallback saw.
struct Calls
{
    // Filled through references held by the lambdas of make_notifier() and
    // install_windows_services(), so a Calls object must outlive every use of them.
    QList<NotificationMessage> fallback;
    QList<platform::ToastRequest> windows_toasts;
    int beeps = 0;
};

// With none, the Notifier is built without a fallback at all. With throws, the call is recorded
// first and fails afterwards, so it still counts as one call.
enum class FallbackKind { none, records, throws };

Notifier make_notifier(Calls &calls, FallbackKind kind = FallbackKind::records,
                       const QString &app_id = QStringLiteral("ZelmoApp"))
{
    if (kind == FallbackKind::none)
        return Notifier(app_id);
    return Notifier(app_id, [&calls, kind](const QString &title, const QString &message) {
        calls.fallback.append(NotificationMessage(title, message));
        if (kind == FallbackKind::throws)
            throw std::runtime_error("tray refused");
    });
}

// A toast's outcome on the Windows facility.
enum class ToastOutcome { shown, fails, missing };

// Overwrites the process-wide services with lambdas that refer to the test's local Calls. They
// must not be called once the test has returned; cleanup() replaces them with the saved copy
// before the next test starts. A test that wants other hooks, such as withdraw_toast, sets them
// after this call.
void install_windows_services(Calls &calls, ToastOutcome outcome)
{
    platform::WindowsServices &services = platform::windows_services();
    services.toast_facility_name = QStringLiteral("Test toaster");
    services.beep = [&calls] {
        ++calls.beeps;
        return true;
    };
    // A null function stands for a system without the facility. Nothing is recorded then, unlike a
    // facility that is there and fails.
    if (outcome == ToastOutcome::missing) {
        services.show_toast = nullptr;
        return;
    }
    // The request is stored before the outcome is returned, so a failed toast appears in
    // windows_toasts as well.
    services.show_toast = [&calls, outcome](const platform::ToastRequest &request) {
        calls.windows_toasts.append(request);
        return outcome == ToastOutcome::shown;
    };
}

bool is_toast(const QWidget *widget)
{
    const Qt::WindowFlags wanted = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    return (widget->windowFlags() & wanted) == wanted && widget->findChild<QLabel *>();
}

// Lists the toasts that still exist, hidden ones included. A toast that was closed but is still
// waiting for its deferred deletion is counted too.
QList<QWidget *> toasts()
{
    QList<QWidget *> found;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (is_toast(widget))
            found.append(widget);
    return found;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const std::optional<QByteArray> &value)
        : _name(name)
        , _was_set(qEnvironmentVariableIsSet(name))
        , _old(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (_was_set)
            qputenv(_name, _old);
        else
            qunsetenv(_name);
    }

private:
    const char *_name;
    bool _was_set;
    QByteArray _old;
};

} // namespace

// Test columns store their values through Qt's meta-type system. The macro has to stand outside
// any namespace, and it can name these enums because they come from an unnamed one.
Q_DECLARE_METATYPE(ToastOutcome)
Q_DECLARE_METATYPE(FallbackKind)

class TestNotifications : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds init() and cleanup() by name and calls them around each test function, once
    // per data row, and cleanup() also after a failed check.
    void init();
    void cleanup();

    void dispatch_data();
    void dispatch();
    void windows_toast_request();
    void windows_phase_end_toast();
    void fallback_failure_data();
    void fallback_failure();
    void windows_toast_identity_data();
    void windows_toast_identity();
    void messages_to_stderr_data();
    void messages_to_stderr();

    void terminal_notifier_arguments();
    void local_terminal_notifier_data();
    void local_terminal_notifier();
    void osascript_arguments_data();
    void osascript_arguments();
    void overrunning_program_is_killed();

    void switches_data();
    void switches();
    void toast_duration_data();
    void toast_duration();
    void toast_window_data();
    void toast_window();
    void toast_closes_after_its_duration();

private:
    // The notifier's warnings since the last call, without their category.
    QStringList notifier_warnings();

    // Optional so that every test gets a new log: init() creates it and cleanup() destroys it.
    std::optional<WarningLog> _warnings;
    platform::WindowsServices _saved_services;
    QByteArray _saved_path;
    QByteArray _saved_home;
};

// Saves what the tests replace and clears the three settings, so neither the developer's
// environment nor an earlier test influences the result. Tests may therefore set these variables
// with plain qputenv() and leave them set.
void TestNotifications::init()
{
    _warnings.emplace(CATEGORY);
    _saved_services = platform::windows_services();
    _saved_path = qgetenv("PATH");
    _saved_home = qgetenv("HOME");
    qunsetenv("ZELMO_TRAY_POPUP");
    qunsetenv("ZELMO_QT_TOAST");
    qunsetenv("ZELMO_QT_TOAST_DURATION_MS");
}

void TestNotifications::cleanup()
{
    qDeleteAll(toasts());
    _warnings.reset();
    platform::windows_services() = _saved_services;
    platform::set_system_name_for_testing(std::nullopt);
    qputenv("PATH", _saved_path);
    qputenv("HOME", _saved_home);
    set_program_run_limit_for_testing(-1);
}

// Each line starts with the category and two separating characters. With the 23 characters of
// CATEGORY the text begins at position 25.
QStringList TestNotifications::notifier_warnings()
{
    QStringList texts;
    for (const QString &line : _warnings->take())
        texts << line.mid(qstrlen(CATEGORY) + 2);
    return texts;
}

// mac_tool: "ok" and "fails" put a terminal-notifier (exit 0 / exit 1) on PATH
// beside a working osascript; "none" leaves nothing to run.
void TestNotifications::dispatch_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<ToastOutcome>("windows_toast");
    QTest::addColumn<QString>("mac_tool");
    QTest::addColumn<FallbackKind>("fallback");
    QTest::addColumn<int>("fallback_calls");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<int>("qt_toasts");
    QTest::addColumn<QStringList>("warnings");

    const QStringList none;
    const QStringList windows_failed{QStringLiteral("Test toaster notification failed, using fallback")};
    const QStringList mac_failed{QStringLiteral("macOS notification failed")};
    const auto records = FallbackKind::records;

    QTest::newRow("linux: fallback only") << "linux" << ToastOutcome::shown << "ok" << records << 1 << 0 << 0 << none;
    QTest::newRow("other system: like linux")
        << "freebsd" << ToastOutcome::shown << "ok" << records << 1 << 0 << 0 << none;
    QTest::newRow("linux without fallback: nothing")
        << "linux" << ToastOutcome::shown << "ok" << FallbackKind::none << 0 << 0 << 0 << none;
    QTest::newRow("windows toast shown") << "windows" << ToastOutcome::shown << "none" << records << 0 << 0 << 0
                                         << none;
    QTest::newRow("windows name in capitals")
        << "Windows" << ToastOutcome::shown << "none" << records << 0 << 0 << 0 << none;
    QTest::newRow("windows toast fails") << "windows" << ToastOutcome::fails << "none" << records << 1 << 1 << 0
                                         << windows_failed;
    QTest::newRow("windows toast facility missing")
        << "windows" << ToastOutcome::missing << "none" << records << 1 << 1 << 0 << windows_failed;
    QTest::newRow("windows failure without fallback still beeps")
        << "windows" << ToastOutcome::fails << "none" << FallbackKind::none << 0 << 1 << 0 << windows_failed;
    QTest::newRow("macos notified: popup and toast")
        << "darwin" << ToastOutcome::shown << "ok" << records << 1 << 0 << 1 << none;
    QTest::newRow("macos name in capitals")
        << "Darwin" << ToastOutcome::shown << "ok" << records << 1 << 0 << 1 << none;
    QTest::newRow("macos notified without fallback: toast only")
        << "darwin" << ToastOutcome::shown << "ok" << FallbackKind::none << 0 << 0 << 1 << none;
    QTest::newRow("macos notifier exits 1: fallback once, no beep")
        << "darwin" << ToastOutcome::shown << "fails" << records << 1 << 0 << 0 << mac_failed;
    QTest::newRow("macos nothing to run")
        << "darwin" << ToastOutcome::shown << "none" << records << 1 << 0 << 0 << mac_failed;
    QTest::newRow("macos failure without fallback: nothing shown")
        << "darwin" << ToastOutcome::shown << "none" << FallbackKind::none << 0 << 0 << 0 << mac_failed;
}

void TestNotifications::dispatch()
{
    QFETCH(QString, system);
    if (system.toLower() == QLatin1String("darwin"))
        SKIP_WITHOUT_SHELL_TOOLS();
    QFETCH(ToastOutcome, windows_toast);
    QFETCH(QString, mac_tool);
    QFETCH(FallbackKind, fallback);
    QFETCH(int, fallback_calls);
    QFETCH(int, beeps);
    QFETCH(int, qt_toasts);
    QFETCH(QStringList, warnings);

    // Needed even when no tool is added: it empties PATH, so the "none" rows do not find the real
    // osascript on a Mac.
    FakeTools tools;
    if (mac_tool != QLatin1String("none")) {
        tools.add(QStringLiteral("terminal-notifier"),
                  mac_tool == QLatin1String("ok") ? QStringLiteral("exit 0") : QStringLiteral("exit 1"));
        tools.add(QStringLiteral("osascript"));
    }
    Calls calls;
    install_windows_services(calls, windows_toast);
    platform::set_system_name_for_testing(system);

    // The notifier is a temporary and is gone at the end of this statement. The Qt toast counted
    // below must therefore live on without it.
    make_notifier(calls, fallback).notify(QStringLiteral("专注结束"), QStringLiteral("休息一下"));

    QCOMPARE(notifier_warnings(), warnings);
    QCOMPARE(calls.fallback.size(), fallback_calls);
    for (const NotificationMessage &shown : calls.fallback)
        QCOMPARE(shown, NotificationMessage(QStringLiteral("专注结束"), QStringLiteral("休息一下")));
    QCOMPARE(calls.beeps, beeps);
    QCOMPARE(toasts().size(), qt_toasts);
    const bool windows = system.toLower() == QLatin1String("windows");
    QCOMPARE(calls.windows_toasts.size(), windows && windows_toast != ToastOutcome::missing ? 1 : 0);
    const bool mac = system.toLower() == QLatin1String("darwin");
    QCOMPARE(tools.runs(QStringLiteral("terminal-notifier")), mac && mac_tool != QLatin1String("none") ? 1 : 0);
    QCOMPARE(tools.runs(QStringLiteral("osascript")), 0);
}

void TestNotifications::windows_toast_request()
{
    Calls calls;
    install_windows_services(calls, ToastOutcome::shown);
    platform::set_system_name_for_testing(QStringLiteral("windows"));

    make_notifier(calls).notify(QStringLiteral("<b>Done</b>"), QStringLiteral("Take\na break"));
    make_notifier(calls, FallbackKind::records, QStringLiteral("Other.App"))
        .notify(QStringLiteral("t"), QStringLiteral("m"));

    const QString sound = QStringLiteral("ms-winsoundevent:Notification.Default");
    // A plain notification has no button and no arguments.
    const auto expected = [&sound](const QString &app_id, const QString &title, const QString &message) {
        return platform::ToastRequest{app_id, title, message,
                                      sound,  false, toast_xml({title, message, sound, false, {}, {}}),
                                      {}};
    };
    QCOMPARE(calls.windows_toasts.size(), 2);
    QCOMPARE(calls.windows_toasts[0],
             expected(QStringLiteral("ZelmoApp"), QStringLiteral("<b>Done</b>"), QStringLiteral("Take\na break")));
    QCOMPARE(calls.windows_toasts[1], expected(QStringLiteral("Other.App"), QStringLiteral("t"), QStringLiteral("m")));
    QVERIFY(!calls.windows_toasts[0].on_activated);
}

// The phase-end toast has the one button, reporting the arguments given; its
// click, or one on the toast, runs the action; other arguments do nothing.
void TestNotifications::windows_phase_end_toast()
{
    Calls calls;
    install_windows_services(calls, ToastOutcome::shown);
    int withdrawn = 0;
    platform::windows_services().withdraw_toast = [&withdrawn] { ++withdrawn; };
    platform::set_system_name_for_testing(QStringLiteral("windows"));
    Notifier notifier = make_notifier(calls);
    int runs = 0;
    notifier.notify_phase_end(
        QStringLiteral("Focus done"), QStringLiteral("Next: break"), QStringLiteral("Start short break"),
        [&runs] { ++runs; }, {}, QStringLiteral("start-short-break"));

    QCOMPARE(calls.windows_toasts.size(), 1);
    const platform::ToastRequest &toast = calls.windows_toasts[0];
    QCOMPARE(toast.xml, toast_xml({QStringLiteral("Focus done"), QStringLiteral("Next: break"),
                                   QStringLiteral("ms-winsoundevent:Notification.Default"), false,
                                   QStringLiteral("Start short break"), QStringLiteral("start-short-break")}));
    QVERIFY(toast.on_activated);
    toast.on_activated(QStringLiteral("start-short-break"));
    toast.on_activated(QStringLiteral("start-focus"));
    toast.on_activated(QStringLiteral("something else"));
    QCOMPARE(runs, 1);
    QCOMPARE(calls.beeps, 0);
    QVERIFY(calls.fallback.isEmpty());

    notifier.withdraw();
    QCOMPARE(withdrawn, 1);
}

// A throwing fallback never escapes; only the macOS tray popup reports it, and
// the Qt toast is still tried after it.
void TestNotifications::fallback_failure_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("mac_exit");
    QTest::addColumn<int>("qt_toasts");
    QTest::addColumn<QStringList>("warnings");

    QTest::newRow("macos tray popup") << "darwin"
                                      << "exit 0" << 1 << QStringList{QStringLiteral("macOS tray popup failed")};
    QTest::newRow("macos fallback after failure")
        << "darwin"
        << "exit 1" << 0 << QStringList{QStringLiteral("macOS notification failed")};
    QTest::newRow("windows fallback")
        << "windows"
        << "exit 0" << 0 << QStringList{QStringLiteral("Test toaster notification failed, using fallback")};
    QTest::newRow("linux fallback") << "linux"
                                    << "exit 0" << 0 << QStringList();
}

void TestNotifications::fallback_failure()
{
    QFETCH(QString, system);
    if (system.toLower() == QLatin1String("darwin"))
        SKIP_WITHOUT_SHELL_TOOLS();
    QFETCH(QString, mac_exit);
    QFETCH(int, qt_toasts);
    QFETCH(QStringList, warnings);

    FakeTools tools;
    tools.add(QStringLiteral("terminal-notifier"), mac_exit);
    Calls calls;
    install_windows_services(calls, ToastOutcome::fails);
    platform::set_system_name_for_testing(system);

    // An exception that escaped notify() would end the test here, before any comparison.
    make_notifier(calls, FallbackKind::throws).notify(QStringLiteral("t"), QStringLiteral("m"));

    // One call, not two: after throwing, the fallback is not tried again.
    QCOMPARE(calls.fallback.size(), 1);
    QCOMPARE(notifier_warnings(), warnings);
    QCOMPARE(toasts().size(), qt_toasts);
}

// Before its first toast the program registers its id with its own icon, once
// a run; a failed registration is a failed toast, and the next one tries again.
// icon: "drawn" writes the drawing, "none" has none, "blocked" cannot be written.
void TestNotifications::windows_toast_identity_data()
{
    QTest::addColumn<QString>("registration");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<int>("registrations");
    QTest::addColumn<int>("toasts");

    QTest::newRow("registered once, with the drawn icon") << "ok"
                                                          << "drawn" << 1 << 2;
    QTest::newRow("no drawing: registered without icon") << "ok"
                                                         << "none" << 1 << 2;
    QTest::newRow("icon not writable: registered without icon") << "ok"
                                                                << "blocked" << 1 << 2;
    QTest::newRow("registration fails") << "fails"
                                        << "drawn" << 2 << 0;
}

void TestNotifications::windows_toast_identity()
{
    QFETCH(QString, registration);
    QFETCH(QString, icon);
    QFETCH(int, registrations);
    QFETCH(int, toasts);

    QTemporaryDir dir;
    write_file(dir.filePath(QStringLiteral("blocker")), "a file, not a folder");
    const ScopedEnv appdata("APPDATA", QFile::encodeName(dir.filePath(icon == QLatin1String("blocked")
                                                                          ? QStringLiteral("blocker/appdata")
                                                                          : QStringLiteral("appdata"))));

    Calls calls;
    QStringList order;
    QList<platform::ToastIdentity> identities;
    install_windows_services(calls, ToastOutcome::shown);
    platform::WindowsServices &services = platform::windows_services();
    const auto show = services.show_toast;
    services.show_toast = [&order, show](const platform::ToastRequest &request) {
        order.append(QStringLiteral("toast"));
        return show(request);
    };
    services.register_identity = [&](const platform::ToastIdentity &identity) {
        order.append(QStringLiteral("register"));
        identities.append(identity);
        return registration == QLatin1String("ok");
    };
    QImage drawing(32, 32, QImage::Format_ARGB32);
    drawing.fill(QColor(QStringLiteral("#D7263D")));
    platform::set_system_name_for_testing(QStringLiteral("windows"));

    Notifier notifier = make_notifier(calls);
    notifier.set_toast_icon(icon == QLatin1String("none") ? QImage() : drawing);
    notifier.notify(QStringLiteral("t"), QStringLiteral("m"));
    notifier.notify(QStringLiteral("t"), QStringLiteral("m"));

    QCOMPARE(identities.size(), registrations);
    QCOMPARE(calls.windows_toasts.size(), toasts);
    QCOMPARE(order.first(), QStringLiteral("register"));
    const QString icon_file = Notifier::toast_icon_path();
    const QString expected_icon = icon == QLatin1String("drawn") ? QDir::toNativeSeparators(icon_file) : QString();
    QCOMPARE(identities.first(),
             (platform::ToastIdentity{QStringLiteral("ZelmoApp"), QStringLiteral("zelmo"), expected_icon}));
    if (icon == QLatin1String("drawn"))
        QCOMPARE(QImage(icon_file).convertToFormat(QImage::Format_ARGB32), drawing);
    else
        QVERIFY(!QFileInfo::exists(icon_file));

    const int failures = 2 - toasts;
    QCOMPARE(calls.beeps, failures);
    QCOMPARE(calls.fallback.size(), failures);
    QCOMPARE(notifier_warnings(),
             QStringList(failures, QStringLiteral("Test toaster notification failed, using fallback")));
}

// Posing as Windows, start-up sends Qt's messages to standard error when it
// leads somewhere, and leaves a value the user set alone.
void TestNotifications::messages_to_stderr_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<bool>("stderr_open");
    QTest::addColumn<std::optional<QByteArray>>("preset");
    QTest::addColumn<std::optional<QByteArray>>("expected");

    // An empty optional means that the variable does not exist, which must stay distinct from one
    // that is set to "0".
    const std::optional<QByteArray> unset;
    QTest::newRow("windows, stream open") << "windows" << true << unset << std::optional<QByteArray>("1");
    QTest::newRow("windows, no stream") << "windows" << false << unset << unset;
    QTest::newRow("windows, the user's choice kept")
        << "windows" << true << std::optional<QByteArray>("0") << std::optional<QByteArray>("0");
    QTest::newRow("linux untouched") << "linux" << true << unset << unset;
}

void TestNotifications::messages_to_stderr()
{
    QFETCH(QString, system);
    QFETCH(bool, stderr_open);
    QFETCH(std::optional<QByteArray>, preset);
    QFETCH(std::optional<QByteArray>, expected);

    // init() and cleanup() do not handle this variable, so it is restored here, whatever the call
    // below has written to it.
    const ScopedEnv force("QT_FORCE_STDERR_LOGGING", preset);
    // A local copy is enough, because the services are passed as an argument; the process-wide
    // ones keep their own stderr_is_open.
    platform::WindowsServices services = platform::windows_services();
    services.stderr_is_open = [stderr_open] { return stderr_open; };
    platform::set_system_name_for_testing(system);

    platform::route_messages_to_stderr(services);

    const std::optional<QByteArray> now = qEnvironmentVariableIsSet("QT_FORCE_STDERR_LOGGING")
                                              ? std::optional<QByteArray>(qgetenv("QT_FORCE_STDERR_LOGGING"))
                                              : std::nullopt;
    QCOMPARE(now, expected);
}

void TestNotifications::terminal_notifier_arguments()
{
    SKIP_WITHOUT_SHELL_TOOLS();
    FakeTools tools;
    const QString notifier = tools.add(QStringLiteral("terminal-notifier"));
    tools.add(QStringLiteral("osascript"));
    Calls calls;
    platform::set_system_name_for_testing(QStringLiteral("darwin"));

    // The message begins with the name of an option that the notifier itself passes, and it
    // contains a line break. It must still arrive as one argument, directly after "-message".
    const QString title = QStringLiteral("Focus \"done\" 专注");
    const QString message = QStringLiteral("-sound\nline two 🍅");
    make_notifier(calls).notify(title, message);

    // Comparing the path as well as the run count shows that the tool was started from the
    // expected directory.
    QCOMPARE(tools.last_path(QStringLiteral("terminal-notifier")), notifier);
    QCOMPARE(tools.last_arguments(QStringLiteral("terminal-notifier")),
             (QStringList{QStringLiteral("-title"), title, QStringLiteral("-message"), message,
                          QStringLiteral("-sound"), QStringLiteral("default")}));
    QCOMPARE(tools.runs(QStringLiteral("osascript")), 0);
    QCOMPARE(calls.fallback, QList<NotificationMessage>{NotificationMessage(title, message)});
    QCOMPARE(toasts().size(), 1);
    QCOMPARE(notifier_warnings(), QStringList());
}

void TestNotifications::local_terminal_notifier_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("local_used");

    QTest::newRow("executable file is used") << "executable" << true;
    QTest::newRow("file without execute permission") << "plain" << false;
    // Directories normally carry execute permission, so checking that bit alone would take this
    // one for a program.
    QTest::newRow("directory of that name") << "directory" << false;
    QTest::newRow("missing") << "missing" << false;
}

void TestNotifications::local_terminal_notifier()
{
    SKIP_WITHOUT_SHELL_TOOLS();
    QFETCH(QString, kind);
    QFETCH(bool, local_used);

    FakeTools tools;
    const QString local = tools.location(QStringLiteral("terminal-notifier"), FakeTools::Where::local_bin);
    if (kind == QLatin1String("directory"))
        QVERIFY(QDir().mkpath(local));
    else if (kind != QLatin1String("missing"))
        tools.add(QStringLiteral("terminal-notifier"), QStringLiteral("exit 0"), FakeTools::Where::local_bin,
                  kind == QLatin1String("executable"));
    tools.add(QStringLiteral("osascript"));
    Calls calls;
    platform::set_system_name_for_testing(QStringLiteral("darwin"));

    make_notifier(calls).notify(QStringLiteral("t"), QStringLiteral("m"));

    QCOMPARE(tools.runs(QStringLiteral("terminal-notifier")), local_used ? 1 : 0);
    QCOMPARE(tools.runs(QStringLiteral("osascript")), local_used ? 0 : 1);
    if (local_used)
        QCOMPARE(tools.last_path(QStringLiteral("terminal-notifier")), local);
    QCOMPARE(calls.fallback.size(), 1);
    QCOMPARE(notifier_warnings(), QStringList());
}

// The texts reach osascript as plain arguments, whatever they hold.
void TestNotifications::osascript_arguments_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");

    QTest::newRow("quotes, backslashes, newline, chinese")
        << QStringLiteral("Say \"hi\" \\ 第1/4次集中精力") << QStringLiteral("下一阶段：\n短暂休息");
    QTest::newRow("beyond U+FFFF") << QStringLiteral("🍅 done") << QStringLiteral("ok");
    QTest::newRow("controls and script words") << QStringLiteral("t\tend run") << QStringLiteral("a\rb\u0001\" & quit");
    QTest::newRow("empty texts") << QString() << QString();
}

void TestNotifications::osascript_arguments()
{
    SKIP_WITHOUT_SHELL_TOOLS();
    QFETCH(QString, title);
    QFETCH(QString, message);

    FakeTools tools;
    tools.add(QStringLiteral("osascript"));
    qputenv("ZELMO_QT_TOAST", "no");
    Calls calls;
    platform::set_system_name_for_testing(QStringLiteral("darwin"));

    make_notifier(calls).notify(title, message);

    const QStringList expected{QStringLiteral("-e"),
                               QStringLiteral("on run argv"),
                               QStringLiteral("-e"),
                               QStringLiteral("display notification (item 2 of argv) with title (item 1 of argv)"),
                               QStringLiteral("-e"),
                               QStringLiteral("end run"),
                               title,
                               message};
    QCOMPARE(tools.last_arguments(QStringLiteral("osascript")), expected);
    QCOMPARE(calls.fallback.size(), 1);
    QCOMPARE(notifier_warnings(), QStringList());
}

void TestNotifications::overrunning_program_is_killed()
{
    SKIP_WITHOUT_SHELL_TOOLS();
    FakeTools tools;
    const QString pid_file = tools.logs() + QStringLiteral("/pid");
    tools.add(QStringLiteral("terminal-notifier"), QStringLiteral("echo $$ > '%1'; exec /bin/sleep 30").arg(pid_file));
    tools.add(QStringLiteral("osascript"));
    Calls calls;
    platform::set_system_name_for_testing(QStringLiteral("darwin"));

    // Long enough for the shell to write its pid, short beside the sleep.
    set_program_run_limit_for_testing(500);

    QElapsedTimer clock;
    clock.start();
    make_notifier(calls).notify(QStringLiteral("t"), QStringLiteral("m"));
    const qint64 waited = clock.elapsed();

    // Generous bound: the point is that notify gave up, not how fast.
    QVERIFY2(waited < 10000, qPrintable(QString::number(waited)));
    QFile file(pid_file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(file.readAll().trimmed().toInt());
    QVERIFY(pid > 0);
#ifdef Q_OS_UNIX
    QCOMPARE(::kill(pid, 0), -1);
    QCOMPARE(errno, ESRCH);
#endif
    QCOMPARE(notifier_warnings(), QStringList{QStringLiteral("macOS notification failed")});
    QCOMPARE(tools.runs(QStringLiteral("osascript")), 0);
    QCOMPARE(calls.fallback.size(), 1);
    QCOMPARE(toasts().size(), 0);
}

// Both switches share one rule: off for "no", "0" or "false", trimmed and
// in any case; any other value, or none, leaves the feature on.
void TestNotifications::switches_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<std::optional<QByteArray>>("value");
    QTest::addColumn<bool>("on");

    const QList<std::pair<QByteArray, const char *>> variables{{QByteArrayLiteral("ZELMO_TRAY_POPUP"), "popup"},
                                                               {QByteArrayLiteral("ZELMO_QT_TOAST"), "toast"}};
    const QList<std::tuple<const char *, std::optional<QByteArray>, bool>> values{
        {"unset", std::nullopt, true},
        {"empty", QByteArray(), true},
        {"no", QByteArrayLiteral("no"), false},
        {"0", QByteArrayLiteral("0"), false},
        {"False with blanks", QByteArrayLiteral("  False\t"), false},
        {"NO", QByteArrayLiteral("NO"), false},
        {"off", QByteArrayLiteral("off"), true},
        {"nope", QByteArrayLiteral("nope"), true},
        {"1", QByteArrayLiteral("1"), true},
    };
    for (const auto &[variable, short_name] : variables)
        for (const auto &[label, value, on] : values)
            QTest::addRow("%s %s", short_name, label) << variable << value << on;
}

void TestNotifications::switches()
{
    SKIP_WITHOUT_SHELL_TOOLS();
    QFETCH(QByteArray, variable);
    QFETCH(std::optional<QByteArray>, value);
    QFETCH(bool, on);

    FakeTools tools;
    tools.add(QStringLiteral("terminal-notifier"));
    // Nothing to do for the unset rows, as init() has already removed the variable.
    if (value)
        qputenv(variable.constData(), *value);
    Calls calls;
    platform::set_system_name_for_testing(QStringLiteral("darwin"));

    make_notifier(calls).notify(QStringLiteral("t"), QStringLiteral("m"));

    // Each switch affects its own feature only. ZELMO_TRAY_POPUP set to "no" gives 0 fallback
    // calls and still 1 toast; ZELMO_QT_TOAST set to "no" gives the reverse.
    const bool popup = variable == "ZELMO_TRAY_POPUP";
    QCOMPARE(calls.fallback.size(), popup && !on ? 0 : 1);
    QCOMPARE(toasts().size(), !popup && !on ? 0 : 1);
    QCOMPARE(notifier_warnings(), QStringList());
}

void TestNotifications::toast_duration_data()
{
    QTest::addColumn<std::optional<QByteArray>>("value");
    QTest::addColumn<int>("duration"); // 0: malformed, no toast remains

    QTest::newRow("unset") << std::optional<QByteArray>() << 4500;
    QTest::newRow("empty") << std::optional<QByteArray>("") << 4500;
    QTest::newRow("blanks") << std::optional<QByteArray>("  ") << 4500;
    QTest::newRow("in range, with blanks and sign") << std::optional<QByteArray>(" +2000 ") << 2000;
    QTest::newRow("500 raised") << std::optional<QByteArray>("500") << 1000;
    QTest::newRow("60000 lowered") << std::optional<QByteArray>("60000") << 15000;
    QTest::newRow("-3 raised") << std::optional<QByteArray>("-3") << 1000;
    QTest::newRow("too many digits") << std::optional<QByteArray>("99999999999999999999999") << 15000;
    QTest::newRow("abc") << std::optional<QByteArray>("abc") << 0;
    QTest::newRow("decimal") << std::optional<QByteArray>("1500.5") << 0;
    QTest::newRow("trailing letters") << std::optional<QByteArray>("2000ms") << 0;
}

void TestNotifications::toast_duration()
{
    SKIP_WITHOUT_SHELL_TOOLS();
    QFETCH(std::optional<QByteArray>, value);
    QFETCH(int, duration);

    FakeTools tools;
    tools.add(QStringLiteral("terminal-notifier"));
    if (value)
        qputenv("ZELMO_QT_TOAST_DURATION_MS", *value);
    Calls calls;
    platform::set_system_name_for_testing(QStringLiteral("darwin"));

    make_notifier(calls).notify(QStringLiteral("t"), QStringLiteral("m"));
    // No event loop is running here, so a widget given to deleteLater() would still be listed by
    // toasts(). Delivering these events now removes it before the count.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(calls.fallback.size(), 1);
    const QList<QWidget *> shown = toasts();
    // A malformed duration costs only the Qt toast. The tray popup was still shown, as the check
    // above requires for every row.
    if (duration == 0) {
        QCOMPARE(notifier_warnings(), QStringList{QStringLiteral("macOS Qt toast failed")});
        QCOMPARE(shown.size(), 0);
        return;
    }
    QCOMPARE(notifier_warnings(), QStringList());
    QCOMPARE(shown.size(), 1);
    // Reading the interval from the toast's own timer avoids waiting, which would take up to 15
    // seconds for a row.
    const QTimer *timer = shown.first()->findChild<QTimer *>();
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QVERIFY(timer->isSingleShot());
    QCOMPARE(timer->interval(), duration);
}

void TestNotifications::toast_window_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("min_width");
    QTest::addColumn<int>("max_width");

    const QString long_message = QStringLiteral("Time for a longer break away from the screen. ").repeated(8);
    QTest::newRow("short: at least 260 wide")
        << QStringLiteral("Done") << QStringLiteral("Rest") << QStringLiteral("Done\nRest") << 260 << 260;
    QTest::newRow("long: 360 wide, wrapped")
        << QStringLiteral("Focus finished") << long_message
        << (QStringLiteral("Focus finished\n") + long_message).trimmed() << 360 << 360;
    QTest::newRow("whole text trimmed, inner blanks kept")
        << QStringLiteral("  Done ") << QStringLiteral(" Rest \n") << QStringLiteral("Done \n Rest") << 260 << 360;
    QTest::newRow("markup shown as written") << QStringLiteral("<b>Done</b>") << QStringLiteral("<i>a</i> &amp; <br>b")
                                             << QStringLiteral("<b>Done</b>\n<i>a</i> &amp; <br>b") << 260 << 360;
}

void TestNotifications::toast_window()
{
    SKIP_WITHOUT_SHELL_TOOLS();
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QString, text);
    QFETCH(int, min_width);
    QFETCH(int, max_width);

    FakeTools tools;
    tools.add(QStringLiteral("terminal-notifier"));
    Calls calls;
    platform::set_system_name_for_testing(QStringLiteral("darwin"));

    make_notifier(calls).notify(title, message);

    const QList<QWidget *> shown = toasts();
    QCOMPARE(shown.size(), 1);
    QWidget *toast = shown.first();
    QVERIFY(toast->isVisible());
    QVERIFY(!toast->parentWidget());
    QVERIFY(toast->testAttribute(Qt::WA_DeleteOnClose));

    const QLabel *label = toast->findChild<QLabel *>();
    QCOMPARE(label->text(), text);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->textInteractionFlags(), Qt::NoTextInteraction);
    QVERIFY(label->wordWrap());
    // The style sheet reached the label.
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    QCOMPARE(label->font().pixelSize(), 13);

    QVERIFY2(toast->width() >= min_width && toast->width() <= max_width, qPrintable(QString::number(toast->width())));
    const QRect room = label->contentsRect();
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text);
    // Word wrap decides the height: the whole text fits inside the padding.
    QVERIFY2(room.height() >= needed.height(),
             qPrintable(QStringLiteral("%1 < %2").arg(room.height()).arg(needed.height())));
    QCOMPARE(label->geometry(), QRect(QPoint(0, 0), toast->size()));

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(toast->geometry().right(), area.right() - 16);
    QCOMPARE(toast->geometry().top(), area.top() + 16);
}

void TestNotifications::toast_closes_after_its_duration()
{
    SKIP_WITHOUT_SHELL_TOOLS();
    FakeTools tools;
    tools.add(QStringLiteral("terminal-notifier"));
    // The shortest duration that is accepted, which keeps the wait below short.
    qputenv("ZELMO_QT_TOAST_DURATION_MS", "1000");
    Calls calls;
    platform::set_system_name_for_testing(QStringLiteral("darwin"));
    Notifier notifier = make_notifier(calls);

    // Two toasts at once share the same spot and each closes on its own.
    notifier.notify(QStringLiteral("one"), QStringLiteral("m"));
    notifier.notify(QStringLiteral("two"), QStringLiteral("m"));
    const QList<QWidget *> shown = toasts();
    QCOMPARE(shown.size(), 2);
    // Only the top right corners are compared, because the position is tied to that corner and the
    // width may depend on the text.
    QCOMPARE(shown[0]->geometry().topRight(), shown[1]->geometry().topRight());
    // A QPointer turns null when its widget is deleted, while the plain pointers in shown would
    // dangle once the toasts have closed.
    QPointer<QWidget> first(shown[0]);
    QPointer<QWidget> second(shown[1]);

    // Waiting with qWait() keeps the event loop running, without which the toast timers could not
    // fire. Half of the 1000 ms has passed, so the first toast must still be visible.
    QTest::qWait(500);
    QVERIFY(first && first->isVisible());
    // Null pointers prove that both windows were deleted and not just hidden. The check is
    // repeated until it holds, for at most 3 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull() && second.isNull(), 3000);
}

// The toasts are widgets and need a full QApplication, so the main function without a GUI would
// not do here.
QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
