// SPDX-License-Identifier: MIT
#include <QImage>
#include <QTest>
#include <QTimer>

#include "zelmo_app/notify/notifications.h"
#include "zelmo_app/notify/notifications_p.h"
#include "zelmo_app/platform/system_p.h"
#include "zelmo_app/platform/windows_services.h"

#include "fake_notification_server.h"
#include "warning_log.h"

using namespace zelmo;

namespace {

const char *const CATEGORY = "zelmo_app.notifications";
const QString LABEL = QStringLiteral("开始短暂休息");

// A notifier whose fallback counts into `fallbacks`, on the fake server `server` points to.
struct Fixture
{
    int fallbacks = 0;
    int actions = 0;
    int sounds = 0;
    // The phase-end window: its title while shown, empty while hidden.
    QString window;
    std::function<void()> window_button;
    FakeNotificationServer *server = nullptr;
    Notifier notifier{QStringLiteral("ZelmoApp"), [this](const QString &, const QString &) { ++fallbacks; }};

    explicit Fixture(bool with_server = true, QImage image = {})
    {
        notifier.set_phase_end_hooks({
            [this](const QString &title, const QString &, const QString &, std::function<void()> run) {
                window = title;
                window_button = std::move(run);
            },
            [this] {
                window.clear();
                window_button = nullptr;
            },
            [this] { ++sounds; },
        });
        if (!with_server)
            return;
        auto fake = std::make_unique<FakeNotificationServer>();
        server = fake.get();
        notifier.use_server(std::move(fake), std::move(image));
    }

    // A phase end whose button adds `weight` to `actions`.
    void phase_end(int weight = 1)
    {
        notifier.notify_phase_end(QStringLiteral("第1/4次集中精力"), QStringLiteral("下一阶段：短暂休息"), LABEL,
                                  [this, weight] { actions += weight; });
    }
};

QStringList warnings_of(WarningLog &log)
{
    QStringList texts;
    for (const QString &line : log.take())
        texts << line.mid(qstrlen(CATEGORY) + 2);
    return texts;
}

} // namespace

class TestNotificationsServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void path_choice_data();
    void path_choice();
    void phase_end_notification();
    void messages_of_zelmo_itself();
    void markup_servers_get_escaped_text_data();
    void markup_servers_get_escaped_text();
    void button_acts_only_for_the_latest_notification();
    void closed_and_replaced_servers();
    void slow_and_hung_servers_data();
    void slow_and_hung_servers();
    void a_failed_server_is_asked_again_after_an_owner_change();
    void window_and_sound_where_the_server_cannot_data();
    void window_and_sound_where_the_server_cannot();
    void sound_switched_off_data();
    void sound_switched_off();
};

// The server path is that of Linux and the like, whatever this build's platform.
void TestNotificationsServer::init()
{
    platform::set_system_name_for_testing(QStringLiteral("linux"));
}

void TestNotificationsServer::cleanup()
{
    platform::set_system_name_for_testing(std::nullopt);
    set_answer_limit_for_testing(-1);
}

// Which way a phase end goes for each state of the bus and its server; then a
// second notification shows that the warning and the capabilities come once.
void TestNotificationsServer::path_choice_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<bool>("with_server");
    QTest::addColumn<bool>("bus");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("caps"); // "fails", or capabilities joined by commas
    QTest::addColumn<bool>("notify_fails");
    QTest::addColumn<int>("notify_calls"); // of the two notifications
    QTest::addColumn<bool>("button");
    QTest::addColumn<int>("fallbacks");
    QTest::addColumn<QString>("warning");

    const QString failed = QStringLiteral("notification server failed, notifications go to the tray");
    QTest::newRow("server with actions") << "linux" << true << true << true << "actions,body" << false << 2 << true << 0
                                         << QString();
    QTest::newRow("another unix, same") << "freebsd" << true << true << true << "actions" << false << 2 << true << 0
                                        << QString();
    QTest::newRow("server without actions: no button")
        << "linux" << true << true << true << "body,persistence" << false << 2 << false << 0 << QString();
    QTest::newRow("no session bus") << "linux" << true << false << true << "actions" << false << 0 << false << 2
                                    << "no D-Bus session bus, notifications go to the tray";
    QTest::newRow("no server on the bus") << "linux" << true << true << false << "actions" << false << 0 << false << 2
                                          << "no notification server on the session bus, notifications go to the tray";
    QTest::newRow("capabilities call fails")
        << "linux" << true << true << true << "fails" << false << 0 << false << 2 << failed;
    QTest::newRow("notify call fails: not asked again")
        << "linux" << true << true << true << "actions" << true << 1 << false << 2 << failed;
    QTest::newRow("no server given") << "linux" << false << true << true << "actions" << false << 0 << false << 2
                                     << QString();
    QTest::newRow("windows keeps its toast")
        << "windows" << true << true << true << "actions" << false << 0 << false << 0 << QString();
}

void TestNotificationsServer::path_choice()
{
    QFETCH(QString, system);
    QFETCH(bool, with_server);
    QFETCH(bool, bus);
    QFETCH(bool, present);
    QFETCH(QString, caps);
    QFETCH(bool, notify_fails);
    QFETCH(int, notify_calls);
    QFETCH(bool, button);
    QFETCH(int, fallbacks);
    QFETCH(QString, warning);

    platform::set_system_name_for_testing(system);
    platform::WindowsServices saved = platform::windows_services();
    platform::windows_services().show_toast = [](const platform::ToastRequest &) { return true; };
    platform::windows_services().register_identity = [](const platform::ToastIdentity &) { return true; };
    WarningLog log(CATEGORY);
    Fixture f(with_server);
    if (f.server) {
        f.server->bus = bus;
        f.server->present = present;
        f.server->notify_fails = notify_fails;
        f.server->caps = caps == QLatin1String("fails") ? std::nullopt
                                                        : std::optional<QStringList>(caps.split(QLatin1Char(',')));
    }

    f.phase_end();
    f.notifier.notify(QStringLiteral("t"), QStringLiteral("m"));
    platform::windows_services() = saved;

    QCOMPARE(f.fallbacks, fallbacks);
    QCOMPARE(warnings_of(log), warning.isEmpty() ? QStringList() : QStringList{warning});
    if (!f.server)
        return;
    QCOMPARE(f.server->sent.size(), notify_calls);
    QVERIFY(f.server->capability_reads <= 1 || caps == QLatin1String("fails"));
    if (notify_calls) {
        const bool offered = caps.split(QLatin1Char(',')).contains(QLatin1String("actions"));
        // One button, once: dunst lists every action, labels and all.
        const QStringList expected = offered ? QStringList{QStringLiteral("default"), LABEL} : QStringList();
        QCOMPARE(f.server->sent.first().actions, expected);
        if (notify_calls > 1)
            QCOMPARE(f.server->sent.last().actions, QStringList()); // a plain notify never has one
    }
    if (!f.server->ids.isEmpty()) {
        f.server->invoke(f.server->ids.first());
        QCOMPARE(f.actions, button ? 1 : 0);
    }
}

void TestNotificationsServer::phase_end_notification()
{
    QImage tomato(32, 32, QImage::Format_ARGB32);
    tomato.fill(QColor(0xFF, 0xA6, 0x31));
    Fixture f(true, tomato);
    f.phase_end();

    QCOMPARE(f.server->sent.size(), 1);
    const ServerNotification &n = f.server->sent.first();
    QCOMPARE(n.app_name, QStringLiteral("zelmo"));
    QCOMPARE(n.app_icon, QStringLiteral("zelmo"));
    QCOMPARE(n.replaces_id, 0u);
    QCOMPARE(n.summary, QStringLiteral("第1/4次集中精力"));
    QCOMPARE(n.body, QStringLiteral("下一阶段：短暂休息"));
    QCOMPARE(n.expire_timeout, 0);
    QCOMPARE(n.image, tomato);
    QCOMPARE(n.hints.value(QStringLiteral("desktop-entry")), QVariant(QStringLiteral("zelmo")));
    QCOMPARE(n.hints.value(QStringLiteral("sound-name")), QVariant(QStringLiteral("alarm-clock-elapsed")));
    // A byte on the wire, as the protocol wants it.
    QCOMPARE(n.hints.value(QStringLiteral("urgency")).metaType(), QMetaType::fromType<uchar>());
    QCOMPARE(n.hints.value(QStringLiteral("urgency")).value<uchar>(), uchar(1));
    QCOMPARE(n.hints.size(), 3);
    QCOMPARE(f.fallbacks, 0);
}

// The data-folder and history messages: the same picture and hints, but no
// button, no alarm sound, and the server decides how long they stay.
void TestNotificationsServer::messages_of_zelmo_itself()
{
    Fixture f(true, QImage(8, 8, QImage::Format_ARGB32));
    f.notifier.notify_message(QStringLiteral("zelmo：历史记录写入失败"), QStringLiteral("无法记录本阶段"));
    QCOMPARE(f.server->sent.size(), 1);
    const ServerNotification &n = f.server->sent.first();
    QCOMPARE(n.summary, QStringLiteral("zelmo：历史记录写入失败"));
    QCOMPARE(n.actions, QStringList());
    QCOMPARE(n.expire_timeout, -1);
    QVERIFY(!n.image.isNull());
    QVERIFY(!n.hints.contains(QStringLiteral("sound-name")));
    QCOMPARE(n.hints.value(QStringLiteral("desktop-entry")), QVariant(QStringLiteral("zelmo")));
    QCOMPARE(f.fallbacks, 0);

    // Elsewhere such a message stays a tray message, never a toast.
    platform::set_system_name_for_testing(QStringLiteral("windows"));
    f.notifier.notify_message(QStringLiteral("t"), QStringLiteral("m"));
    QCOMPARE(f.server->sent.size(), 1);
    QCOMPARE(f.fallbacks, 1);
}

void TestNotificationsServer::markup_servers_get_escaped_text_data()
{
    QTest::addColumn<QString>("caps");
    QTest::addColumn<QString>("body");
    const QString path = QStringLiteral("无法写入数据文件夹：/home/a&b/<img src=x>");
    QTest::newRow("markup") << "actions,body,body-markup"
                            << QStringLiteral("无法写入数据文件夹：/home/a&amp;b/&lt;img src=x&gt;");
    QTest::newRow("plain text") << "actions,body" << path;
}

void TestNotificationsServer::markup_servers_get_escaped_text()
{
    QFETCH(QString, caps);
    QFETCH(QString, body);
    Fixture f;
    f.server->caps = caps.split(QLatin1Char(','));
    f.notifier.notify_message(QStringLiteral("a&b"), QStringLiteral("无法写入数据文件夹：/home/a&b/<img src=x>"));
    QCOMPARE(f.server->sent.first().body, body);
    QCOMPARE(f.server->sent.first().summary, QStringLiteral("a&b")); // the summary is never markup
}

void TestNotificationsServer::button_acts_only_for_the_latest_notification()
{
    Fixture f;
    f.phase_end();
    const quint32 first = f.server->ids.last();

    f.server->invoke(first + 100);
    f.server->invoke(first, QStringLiteral("someone-elses-key"));
    QCOMPARE(f.actions, 0);
    f.server->invoke(first, QStringLiteral("default"));
    QCOMPARE(f.actions, 1);

    // Withdrawn: closed on the server, and its button is dead.
    f.notifier.withdraw();
    QCOMPARE(f.server->closed, QList<quint32>{first});
    f.server->invoke(first);
    QCOMPARE(f.actions, 1);
    f.notifier.withdraw();
    QCOMPARE(f.server->closed.size(), 1);

    // A new phase end while the last is still up replaces it; only the newest button counts.
    f.phase_end(10);
    QCOMPARE(f.server->sent.last().replaces_id, 0u);
    const quint32 second = f.server->ids.last();
    f.phase_end(100);
    QCOMPARE(f.server->sent.last().replaces_id, second);
    f.server->invoke(second);
    QCOMPARE(f.actions, 101);
}

void TestNotificationsServer::closed_and_replaced_servers()
{
    Fixture f;
    f.phase_end();
    const quint32 id = f.server->ids.last();

    // Closed by the user: an action reported after the close still counts, but
    // zelmo neither closes nor replaces what is gone.
    f.server->close_by_user(id);
    f.server->invoke(id);
    QCOMPARE(f.actions, 1);
    f.phase_end(10);
    QCOMPARE(f.server->sent.last().replaces_id, 0u);
    const quint32 next = f.server->ids.last();
    f.server->close_by_user(next);
    f.notifier.withdraw();
    QCOMPARE(f.server->closed, QList<quint32>());

    // Another server took the name: ids and capabilities start anew.
    f.phase_end(100);
    const quint32 old = f.server->ids.last();
    QCOMPARE(f.server->capability_reads, 1);
    f.server->restart();
    f.server->invoke(old);
    QCOMPARE(f.actions, 1);
    f.notifier.withdraw();
    QCOMPARE(f.server->closed, QList<quint32>());
    f.phase_end();
    QCOMPARE(f.server->capability_reads, 2);
    QCOMPARE(f.server->sent.last().replaces_id, 0u);
}

// Nothing waits for the server. An answer within the limit is taken as it
// comes; past it the message goes to the fallback, and a notification that
// comes later still, or after a phase started, is closed at once, so exactly
// one message is seen and none is left behind.
void TestNotificationsServer::slow_and_hung_servers_data()
{
    QTest::addColumn<QString>("hung");     // "notify", "capabilities" or "" for neither
    QTest::addColumn<bool>("fails");       // Notify answers with an error
    QTest::addColumn<int>("answer_after"); // ms, -1 never
    QTest::addColumn<bool>("phase_starts_meanwhile");
    QTest::addColumn<int>("fallbacks");
    QTest::addColumn<int>("left_open");

    // With a limit of 300 ms.
    QTest::newRow("answers at once") << "" << false << 0 << false << 0 << 1;
    QTest::newRow("answers Notify within the limit") << "notify" << false << 100 << false << 0 << 1;
    QTest::newRow("never answers Notify") << "notify" << false << -1 << false << 1 << 0;
    QTest::newRow("never answers GetCapabilities") << "capabilities" << false << -1 << false << 1 << 0;
    QTest::newRow("answers Notify past the limit: closed when it comes") << "notify" << false << 600 << false << 1 << 0;
    QTest::newRow("answers with an error") << "notify" << true << 100 << false << 1 << 0;
    QTest::newRow("a phase starts before the answer: closed when it comes")
        << "notify" << false << 100 << true << 0 << 0;
}

void TestNotificationsServer::slow_and_hung_servers()
{
    QFETCH(QString, hung);
    QFETCH(bool, fails);
    QFETCH(int, answer_after);
    QFETCH(bool, phase_starts_meanwhile);
    QFETCH(int, fallbacks);
    QFETCH(int, left_open);

    set_answer_limit_for_testing(300);
    WarningLog log(CATEGORY);
    Fixture f;
    f.server->hold = hung == QLatin1String("notify");
    f.server->hold_capabilities = hung == QLatin1String("capabilities");
    f.server->notify_fails = fails;
    if (answer_after >= 0)
        QTimer::singleShot(answer_after, f.server, [&f] { f.server->release(); });
    f.phase_end();
    QCOMPARE(f.fallbacks, 0); // nothing is decided at once
    if (phase_starts_meanwhile)
        f.notifier.withdraw();
    QTest::qWait(800);

    QCOMPARE(f.fallbacks, fallbacks);
    QCOMPARE(f.server->open().size(), left_open);
    QCOMPARE(f.server->sent.size(), hung == QLatin1String("capabilities") ? 0 : 1);
    if (left_open) {
        const quint32 id = f.server->open().first();
        f.server->invoke(id);
        QCOMPARE(f.actions, 1);
        f.notifier.withdraw();
        QCOMPARE(f.server->closed, QList<quint32>{id});
        QVERIFY(log.take().isEmpty());
    } else if (fallbacks) {
        QCOMPARE(warnings_of(log),
                 QStringList{QStringLiteral("notification server failed, notifications go to the tray")});
    }
    // The late one's button is dead.
    for (quint32 id : f.server->ids)
        f.server->invoke(id);
    QCOMPARE(f.actions, left_open ? 1 : 0);
}

void TestNotificationsServer::a_failed_server_is_asked_again_after_an_owner_change()
{
    Fixture f;
    f.server->notify_fails = true;
    f.phase_end();
    f.notifier.notify(QStringLiteral("t"), QStringLiteral("m"));
    f.phase_end();
    QCOMPARE(f.server->sent.size(), 1);
    QCOMPARE(f.fallbacks, 3);

    // Another owner of the name (or the same server back): asked afresh.
    f.server->notify_fails = false;
    f.server->restart();
    f.phase_end();
    QCOMPARE(f.server->sent.size(), 2);
    QCOMPARE(f.server->capability_reads, 2);
    QCOMPARE(f.fallbacks, 3);
    QCOMPARE(f.server->open().size(), 1);
}

// Where the notification cannot be seen or heard through the server, zelmo's
// window shows it and zelmo plays the sound: once per phase end, never for
// its other messages, and not at all with ZELMO_SOUND=0.
void TestNotificationsServer::window_and_sound_where_the_server_cannot_data()
{
    QTest::addColumn<QString>("server"); // "none", "fails", "slow", or its capabilities
    QTest::addColumn<QByteArray>("sound_switch");
    QTest::addColumn<bool>("window");
    QTest::addColumn<int>("sounds");

    QTest::newRow("server plays sounds") << "actions,body,sound" << QByteArray() << false << 0;
    QTest::newRow("server plays none") << "actions,body" << QByteArray() << false << 1;
    QTest::newRow("server plays none, ZELMO_SOUND=0") << "actions,body" << QByteArray("0") << false << 0;
    QTest::newRow("no server") << "none" << QByteArray() << true << 1;
    QTest::newRow("no server, ZELMO_SOUND=off") << "none" << QByteArray("off") << true << 0;
    QTest::newRow("no server, ZELMO_SOUND=yes") << "none" << QByteArray("yes") << true << 1;
    QTest::newRow("server fails") << "fails" << QByteArray() << true << 1;
    QTest::newRow("server without sound too slow: one sound still") << "slow" << QByteArray() << true << 1;
}

void TestNotificationsServer::window_and_sound_where_the_server_cannot()
{
    QFETCH(QString, server);
    QFETCH(QByteArray, sound_switch);
    QFETCH(bool, window);
    QFETCH(int, sounds);

    set_answer_limit_for_testing(100);
    if (sound_switch.isNull())
        qunsetenv("ZELMO_SOUND");
    else
        qputenv("ZELMO_SOUND", sound_switch);
    WarningLog log(CATEGORY);
    Fixture f(server != QLatin1String("none"));
    if (f.server) {
        f.server->notify_fails = server == QLatin1String("fails");
        f.server->hold = server == QLatin1String("slow");
        if (server != QLatin1String("fails") && server != QLatin1String("slow"))
            f.server->caps = server.split(QLatin1Char(','));
    }
    f.notifier.notify(QStringLiteral("集中精力已暂停"), QStringLiteral("m"));
    f.notifier.notify_message(QStringLiteral("zelmo"), QStringLiteral("zelmo 已在运行"));
    QTest::qWait(200);
    QCOMPARE(f.sounds, 0);
    QVERIFY(f.window.isEmpty());

    f.phase_end();
    QTest::qWait(200);
    qputenv("ZELMO_SOUND", "0"); // as the tests run
    log.take();
    QCOMPARE(f.window, window ? QStringLiteral("第1/4次集中精力") : QString());
    QCOMPARE(f.sounds, sounds);
    if (!window)
        return;
    f.window_button();
    QCOMPARE(f.actions, 1);
    f.notifier.withdraw();
    QVERIFY(f.window.isEmpty());
}

// With the preferences' sound switch off no phase end sounds: zelmo plays
// nothing, whatever ZELMO_SOUND says, and a server that plays sounds is asked
// for none. Switched on again, the next phase end sounds as before.
void TestNotificationsServer::sound_switched_off_data()
{
    QTest::addColumn<QString>("server"); // "none", or its capabilities
    QTest::addColumn<QByteArray>("sound_switch");

    QTest::newRow("server plays none") << "actions,body" << QByteArray();
    QTest::newRow("server plays sounds") << "actions,body,sound" << QByteArray();
    QTest::newRow("no server") << "none" << QByteArray();
    QTest::newRow("no server, ZELMO_SOUND=1") << "none" << QByteArray("1");
}

void TestNotificationsServer::sound_switched_off()
{
    QFETCH(QString, server);
    QFETCH(QByteArray, sound_switch);

    if (sound_switch.isNull())
        qunsetenv("ZELMO_SOUND");
    else
        qputenv("ZELMO_SOUND", sound_switch);
    WarningLog log(CATEGORY);
    Fixture f(server != QLatin1String("none"));
    const bool plays_itself = server.endsWith(QLatin1String(",sound"));
    if (f.server)
        f.server->caps = server.split(QLatin1Char(','));

    f.notifier.set_sound(false);
    f.phase_end();
    QCOMPARE(f.sounds, 0);
    if (f.server) {
        const QVariantMap &hints = f.server->sent.last().hints;
        QVERIFY(!hints.contains(QStringLiteral("sound-name")));
        QCOMPARE(hints.value(QStringLiteral("suppress-sound")), QVariant(true));
    }

    f.notifier.set_sound(true);
    f.phase_end();
    qputenv("ZELMO_SOUND", "0"); // as the tests run
    log.take();
    QCOMPARE(f.sounds, plays_itself ? 0 : 1);
    if (f.server) {
        const QVariantMap &hints = f.server->sent.last().hints;
        QCOMPARE(hints.value(QStringLiteral("sound-name")), QVariant(QStringLiteral("alarm-clock-elapsed")));
        QVERIFY(!hints.contains(QStringLiteral("suppress-sound")));
    }
}

QTEST_MAIN(TestNotificationsServer)
#include "tst_notifications_server.moc"
