// SPDX-License-Identifier: MIT
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "zelmo_app/notify/notifications.h"
#include "zelmo_app/notify/notifications_p.h"
#include "zelmo_app/notify/notifications_server.h"

#include "warning_log.h"

#include <algorithm>
#include <memory>

// The notifier and its D-Bus server against the recording double
// (e2e/notification_server.py) on the private session bus this test runs in,
// behaving well and badly; meanwhile a timer measures how long the event loop
// ever stood still, and the warnings say when the tray took over.

using namespace zelmo;

namespace {

const QString SCRIPT = QStringLiteral(ZELMO_SOURCE_DIR "/tests/e2e/notification_server.py");
// The notifier's limit for an answer, shorter here than its usual 5 s, and the
// slow double's answer well within it, as 4 s is within 5.
constexpr int ANSWER_LIMIT_MS = 2000;
const QString SLOW_ANSWER_SECONDS = QStringLiteral("1");

// The largest gap between two turns of the event loop, by a 10 ms timer.
class GapMeter : public QObject
{
public:
    GapMeter()
    {
        _timer.setInterval(10);
        _timer.setTimerType(Qt::PreciseTimer);
        connect(&_timer, &QTimer::timeout, this, [this] { worst = std::max(worst, _clock.restart()); });
        _clock.start();
        _timer.start();
    }
    qint64 worst = 0;

private:
    QTimer _timer;
    QElapsedTimer _clock;
};

// One run of the double, with its own log of calls.
class ServerDouble
{
public:
    ServerDouble(const QString &folder, const QString &behaviour)
        : _ready(folder + QStringLiteral("/") + behaviour + QStringLiteral(".ready"))
        , _log(folder + QStringLiteral("/") + behaviour + QStringLiteral(".jsonl"))
    {
        QFile::remove(_ready);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral("/usr/bin/python3"), {SCRIPT, QStringLiteral("--behaviour=") + behaviour,
                                                            QStringLiteral("--delay=") + SLOW_ANSWER_SECONDS, _ready,
                                                            _log, QStringLiteral("actions"), QStringLiteral("body")});
    }
    ~ServerDouble() { kill(); }

    // Polls for up to 200 x 25 ms = 5 s, then settles for 300 ms; false means the marker never
    // appeared.
    bool wait_until_ready()
    {
        for (int i = 0; i < 200 && !QFile::exists(_ready); ++i)
            QTest::qWait(25);
        // The bus tells zelmo of the new owner in its own time.
        QTest::qWait(300);
        return QFile::exists(_ready);
    }

    // Safe to call twice, as the destructor calls it again. waitForFinished blocks the event loop,
    // so a kill while a GapMeter runs counts towards its worst gap.
    void kill()
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.kill();
        _process.waitForFinished(2000);
    }

    // Reads the whole log afresh on each call, so it can be polled. A missing file gives an empty
    // list, and a blank or half-written line parses to an empty object, which matches no name.
    QList<QJsonObject> calls(const QString &name) const
    {
        QList<QJsonObject> found;
        QFile file(_log);
        if (!file.open(QIODevice::ReadOnly))
            return found;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QJsonObject call = QJsonDocument::fromJson(line).object();
            if (call.value(QStringLiteral("call")).toString() == name)
                found << call;
        }
        return found;
    }

    // Shown and not closed.
    QList<quint32> open() const
    {
        // An id used again by a replacing Notify counts once. Notify 1, Notify 2,
        // CloseNotification 1 leaves [2].
        QList<quint32> ids;
        for (const QJsonObject &call : calls(QStringLiteral("Notify"))) {
            const auto id = quint32(call.value(QStringLiteral("id")).toInteger());
            if (!ids.contains(id))
                ids << id;
        }
        for (const QJsonObject &call : calls(QStringLiteral("CloseNotification")))
            ids.removeAll(quint32(call.value(QStringLiteral("id")).toInteger()));
        return ids;
    }

private:
    QString _ready;
    QString _log;
    QProcess _process;
};

} // namespace

class TestNotificationsDbus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void servers_of_every_kind_data();
    void servers_of_every_kind();
};

void TestNotificationsDbus::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a private session bus (dbus-run-session)");
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        QSKIP("needs python3 with dbus-next");
    set_answer_limit_for_testing(ANSWER_LIMIT_MS);
}

void TestNotificationsDbus::cleanupTestCase()
{
    set_answer_limit_for_testing(-1);
}

void TestNotificationsDbus::servers_of_every_kind_data()
{
    QTest::addColumn<QString>("behaviour");
    // "dies_and_returns" or "second_owner": a first phase end, the change, then the measured one.
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("phase_starts_meanwhile");
    QTest::addColumn<int>("wait_ms");
    QTest::addColumn<int>("fallbacks");
    QTest::addColumn<int>("left_open");
    QTest::addColumn<QStringList>("warnings");
    const QStringList none;
    const QStringList failed{"zelmo_app.notifications: notification server failed, notifications go to the tray"};

    QTest::newRow("answers at once") << "at_once"
                                     << "" << false << 500 << 0 << 1 << none;
    // The checks come 0.8 s after the slow answer, and after the limit.
    QTest::newRow("answers Notify after 1 s") << "slow_notify"
                                              << "" << false << 1800 << 0 << 1 << none;
    QTest::newRow("answers Notify after 1 s, a phase starts meanwhile") << "slow_notify"
                                                                        << "" << true << 1800 << 0 << 0 << none;
    QTest::newRow("never answers") << "never"
                                   << "" << false << ANSWER_LIMIT_MS + 800 << 1 << 0 << failed;
    QTest::newRow("answers with an error") << "error"
                                           << "" << false << 1000 << 1 << 0 << failed;
    QTest::newRow("dies and returns under the same name") << "at_once"
                                                          << "dies_and_returns" << false << 500 << 0 << 1 << none;
    QTest::newRow("a second owner takes the name") << "replaceable"
                                                   << "second_owner" << false << 500 << 0 << 1 << none;
    // The name loses its owner before the call's error comes: the message still goes to the tray, and it is said.
    QTest::newRow("dies inside Notify") << "dies_in_notify"
                                        << "" << false << 1000 << 1 << 0 << failed;
}

void TestNotificationsDbus::servers_of_every_kind()
{
    QFETCH(QString, behaviour);
    QFETCH(QString, then);
    QFETCH(bool, phase_starts_meanwhile);
    QFETCH(int, wait_ms);
    QFETCH(int, fallbacks);
    QFETCH(int, left_open);
    QFETCH(QStringList, warnings);

    WarningLog log("zelmo_app.notifications");
    QTemporaryDir dir;
    auto server = std::make_unique<ServerDouble>(dir.path(), behaviour);
    QVERIFY(server->wait_until_ready());
    int fallback_count = 0;
    int actions = 0;
    Notifier notifier(QStringLiteral("ZelmoApp"), [&](const QString &, const QString &) { ++fallback_count; });
    notifier.use_server(make_session_notification_server());
    QTest::qWait(200);
    GapMeter gaps;
    const auto phase_end = [&] {
        notifier.notify_phase_end(QStringLiteral("第1/4次集中精力"), QStringLiteral("下一阶段：短暂休息"),
                                  QStringLiteral("开始短暂休息"), [&actions] { ++actions; });
    };

    if (!then.isEmpty()) {
        phase_end();
        QTRY_COMPARE(server->open().size(), 1);
        if (then == QLatin1String("dies_and_returns")) {
            server->kill();
            server = std::make_unique<ServerDouble>(dir.path(), QStringLiteral("at_once"));
        } else {
            // The first keeps running, without the name.
            auto second = std::make_unique<ServerDouble>(dir.path(), QStringLiteral("replace"));
            QVERIFY(second->wait_until_ready());
            std::swap(server, second);
            second->kill();
        }
        QVERIFY(server->wait_until_ready());
    }

    QElapsedTimer since_call;
    since_call.start();
    phase_end();
    if (phase_starts_meanwhile) {
        QTest::qWait(500);
        notifier.withdraw();
    }
    QTest::qWait(wait_ms - int(since_call.elapsed()));

    QCOMPARE(fallback_count, fallbacks);
    QCOMPARE(log.take(), warnings);
    QCOMPARE(server->open().size(), left_open);
    if (left_open) {
        const QList<QJsonObject> shown = server->calls(QStringLiteral("Notify"));
        QCOMPARE(shown.last().value(QStringLiteral("replaces_id")).toInteger(), 0);
        notifier.withdraw();
        QTRY_VERIFY(server->open().isEmpty());
        QCOMPARE(server->calls(QStringLiteral("CloseNotification")).size(), 1);
    }
    QVERIFY2(gaps.worst < 100, qPrintable(QStringLiteral("the event loop stood still for %1 ms").arg(gaps.worst)));
    qInfo("%s: longest stall of the event loop %lld ms", QTest::currentDataTag(), gaps.worst);
    QCOMPARE(actions, 0);
}

QTEST_MAIN(TestNotificationsDbus)
#include "tst_notifications_dbus.moc"
