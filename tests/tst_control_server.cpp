#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include "zelmo_app/control_client.h"
#include "zelmo_app/control_server.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/timer_engine.h"

#include "engine_steps.h"

#include <atomic>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace zelmo;
using control::AnswerKind;
using control::Verb;

class TestControlServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void answers_data();
    void answers();
    void every_verb_is_dispatched();
    void a_request_over_the_socket();
    void bad_input_is_answered_and_closed_data();
    void bad_input_is_answered_and_closed();
    void silent_client_is_dropped();
    void watch_follows_every_change();
    void watcher_that_stops_reading_is_dropped();
    void socket_is_for_this_user_only();
    void second_claim_gets_the_running_message();
    void socket_left_by_a_crash_is_taken_over();

private:
    // Sends `bytes` and collects everything until the server closes.
    void exchange(const QByteArray &bytes, QByteArray &received);

    std::unique_ptr<QTemporaryDir> _dir;
    QString _name;
    std::unique_ptr<TimerEngine> _engine;
    std::unique_ptr<ControlServer> _server;
    QStringList _calls;
};

void TestControlServer::init()
{
    Translator::setup("zh");
    _dir = std::make_unique<QTemporaryDir>();
    _name = _dir->filePath("zelmo.sock");
    _engine = std::make_unique<TimerEngine>();
    _calls.clear();
    const auto record = [this](const char *what) { return [this, what] { _calls << what; }; };
    ControlActions actions{record("toggle"), record("settings"), record("history"), record("quit"),
                           record("announce"), [] { return QStringLiteral("tip"); }};
    InstanceClaim claim = claim_instance(_name);
    QVERIFY2(claim.server, qPrintable(claim.error));
    _server = std::make_unique<ControlServer>(std::move(claim), _engine.get(), std::move(actions));
    QVERIFY(_server->is_listening());
}

void TestControlServer::cleanup()
{
    _server.reset();
    _engine.reset();
    _dir.reset();
}

void TestControlServer::exchange(const QByteArray &bytes, QByteArray &received)
{
    QLocalSocket socket;
    socket.connectToServer(_name);
    QVERIFY(socket.waitForConnected(1000));
    connect(&socket, &QLocalSocket::readyRead, &socket, [&] {
        if (socket.bytesAvailable() > 0)
            received += socket.readAll();
    });
    socket.write(bytes);
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 3000);
    if (socket.bytesAvailable() > 0)
        received += socket.readAll();
}

void TestControlServer::answers_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("verb");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("calls");
    QTest::addColumn<QString>("after");

    const int ok = int(AnswerKind::ok), refused = int(AnswerKind::refused);
    const QString no_phase = QStringLiteral("no phase is running");
    QTest::newRow("status") << "idle" << int(Verb::status) << "" << ok << "空闲，下一阶段：集中精力" << "" << "idle";
    QTest::newRow("toggle clicks") << "idle" << int(Verb::toggle) << "" << ok << "" << "toggle" << "idle";
    QTest::newRow("start focus") << "idle" << int(Verb::start) << "focus" << ok << "" << "" << "focus";
    QTest::newRow("start short break") << "focus" << int(Verb::start) << "short-break" << ok << "" << ""
                                       << "short_break";
    QTest::newRow("start long break") << "idle" << int(Verb::start) << "long-break" << ok << "" << ""
                                      << "long_break";
    QTest::newRow("pause") << "focus" << int(Verb::pause) << "" << ok << "" << "" << "focus paused";
    QTest::newRow("pause while idle") << "idle" << int(Verb::pause) << "" << refused << no_phase << "" << "idle";
    QTest::newRow("pause while paused") << "focus paused" << int(Verb::pause) << "" << refused
                                        << "the phase is already paused" << "" << "focus paused";
    QTest::newRow("resume") << "focus paused" << int(Verb::resume) << "" << ok << "" << "" << "focus";
    QTest::newRow("resume while running") << "focus" << int(Verb::resume) << "" << refused
                                          << "the phase is not paused" << "" << "focus";
    QTest::newRow("resume while idle") << "idle" << int(Verb::resume) << "" << refused << no_phase << "" << "idle";
    QTest::newRow("stop") << "focus" << int(Verb::stop) << "" << ok << "" << "" << "idle";
    QTest::newRow("stop while paused") << "focus paused" << int(Verb::stop) << "" << ok << "" << "" << "idle";
    QTest::newRow("stop while idle") << "idle" << int(Verb::stop) << "" << refused << no_phase << "" << "idle";
    QTest::newRow("restart-cycle") << "idle" << int(Verb::restart_cycle) << "" << ok << "" << "" << "focus";
    QTest::newRow("settings") << "idle" << int(Verb::settings) << "" << ok << "" << "settings" << "idle";
    QTest::newRow("history") << "idle" << int(Verb::history) << "" << ok << "" << "history" << "idle";
    QTest::newRow("hello") << "idle" << int(Verb::hello) << "" << ok << "zelmo 已在运行" << "announce" << "idle";
}

void TestControlServer::answers()
{
    QFETCH(QString, before);
    QFETCH(int, verb);
    QFETCH(QString, argument);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QString, calls);
    QFETCH(QString, after);

    if (before.startsWith("focus"))
        _engine->start_focus();
    if (before.endsWith("paused"))
        _engine->pause();
    const control::Answer answer = _server->answer({Verb(verb), argument});
    QCOMPARE(int(answer.kind), kind);
    QCOMPARE(answer.text, text);
    QCOMPARE(_calls.join(','), calls);
    QCOMPARE(phase_value(_engine->phase()) + (_engine->is_paused() ? " paused" : ""), after);
}

void TestControlServer::every_verb_is_dispatched()
{
    for (const control::VerbInfo &info : control::verbs()) {
        if (info.verb == Verb::watch)
            continue;
        _engine->start_focus();
        const control::Answer answer = _server->answer({info.verb, info.arguments.value(0)});
        QVERIFY2(answer.kind == AnswerKind::ok || answer.kind == AnswerKind::refused, info.word);
        _engine->stop();
        if (info.needs_phase) {
            const control::Answer idle = _server->answer({info.verb, QString()});
            QVERIFY2(idle.kind == AnswerKind::refused, info.word);
            QCOMPARE(_engine->phase(), Phase::idle);
        }
    }
    // The queued quit arrives once the loop runs.
    QTRY_VERIFY(_calls.contains("quit"));
}

void TestControlServer::a_request_over_the_socket()
{
    QByteArray received;
    exchange("zelmo/1 status json\n", received);
    QVERIFY2(received.startsWith("ok {\"alt\":\"idle\""), received.constData());
    QVERIFY(received.endsWith("}\n"));
    QCOMPARE(received.count('\n'), 1);

    received.clear();
    exchange("zelmo/1 quit\r\n", received);
    QCOMPARE(received, QByteArray("ok\n"));
    QCOMPARE(_calls, QStringList{"quit"});
    QTRY_COMPARE(_server->client_count(), 0);
}

void TestControlServer::bad_input_is_answered_and_closed_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("garbage") << QByteArray("\x01\x02\xff garbage\n") << QByteArray("error malformed request\n");
    QTest::newRow("binary after the version") << QByteArray("zelmo/1 \xc3\x28\n") << QByteArray("error malformed request\n");
    QTest::newRow("one megabyte without a line break") << QByteArray(1 << 20, 'x') << QByteArray("error request too long\n");
    QTest::newRow("one megabyte line") << QByteArray(1 << 20, 'x') + '\n' << QByteArray("error request too long\n");
}

void TestControlServer::bad_input_is_answered_and_closed()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, answer);
    QByteArray received;
    exchange(sent, received);
    QCOMPARE(received, answer);
    QTRY_COMPARE(_server->client_count(), 0);
    QCOMPARE(_engine->phase(), Phase::idle);
}

void TestControlServer::silent_client_is_dropped()
{
    _server->set_request_timeout_for_testing(200);
    QByteArray received;
    exchange("zelmo/1 sta", received);
    QCOMPARE(received, QByteArray("error request timed out\n"));
    QTRY_COMPARE(_server->client_count(), 0);
}

void TestControlServer::watch_follows_every_change()
{
    QLocalSocket socket;
    socket.connectToServer(_name);
    QVERIFY(socket.waitForConnected(1000));
    QList<QByteArray> lines;
    QByteArray buffer;
    connect(&socket, &QLocalSocket::readyRead, &socket, [&] {
        buffer += socket.readAll();
        while (buffer.contains('\n')) {
            const qsizetype end = buffer.indexOf('\n');
            lines << buffer.left(end);
            buffer.remove(0, end + 1);
        }
    });
    socket.write("zelmo/1 watch\n");
    QTRY_COMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith("event {\"alt\":\"idle\""), lines[0].constData());
    QCOMPARE(_server->watcher_count(), 1);

    // A start emits two signals; the watcher gets the end state once.
    _engine->start_focus();
    QTRY_COMPARE(lines.size(), 2);
    QVERIFY2(lines[1].contains("\"text\":\"25:00\""), lines[1].constData());
    step(*_engine);
    QTRY_COMPARE(lines.size(), 3);
    QVERIFY2(lines[2].contains("\"text\":\"24:59\""), lines[2].constData());
    _engine->pause();
    QTRY_COMPARE(lines.size(), 4);
    QVERIFY2(lines[3].contains("\"class\":\"focus-paused\""), lines[3].constData());
    QTest::qWait(50);
    QCOMPARE(lines.size(), 4);

    // What a watcher sends is ignored, and other requests are still served.
    socket.write("zelmo/1 stop\n");
    QByteArray received;
    exchange("zelmo/1 status\n", received);
    QCOMPARE(received, QByteArray("ok 集中精力，已暂停，剩余 24:59，下一阶段：短暂休息\n"));
    QCOMPARE(_server->watcher_count(), 1);
}

void TestControlServer::watcher_that_stops_reading_is_dropped()
{
    _engine->update_config({500, std::nullopt, std::nullopt, std::nullopt});
    _engine->start_focus();
    QLocalSocket socket;
    socket.setReadBufferSize(1);
    socket.connectToServer(_name);
    QVERIFY(socket.waitForConnected(1000));
    socket.write("zelmo/1 watch\n");
    QTRY_COMPARE(_server->watcher_count(), 1);
    // The client reads nothing while the timer ticks on.
    for (int i = 0; i < 20000 && _server->watcher_count() == 1; ++i) {
        step(*_engine);
        QCoreApplication::processEvents();
    }
    QCOMPARE(_server->watcher_count(), 0);
    QVERIFY(_engine->is_running());
}

void TestControlServer::socket_is_for_this_user_only()
{
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(_name).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(st.st_mode & 077, mode_t(0));
    QCOMPARE(st.st_uid, ::getuid());
}

void TestControlServer::second_claim_gets_the_running_message()
{
    std::atomic<bool> finished{false};
    InstanceClaim second;
    // The second claim waits for an answer, so it runs beside our event loop.
    std::thread other([&] {
        second = claim_instance(_name);
        finished = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 5000);
    other.join();
    QVERIFY(!second.server);
    QCOMPARE(second.running_message, std::optional<QString>(QStringLiteral("zelmo 已在运行")));
    QCOMPARE(_calls, QStringList{"announce"});
    QVERIFY(_server->is_listening());
}

void TestControlServer::socket_left_by_a_crash_is_taken_over()
{
    _server.reset();
    // A bound socket nobody listens on any more, as a killed program leaves it.
    const QString stale = _dir->filePath("stale.sock");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    qstrncpy(addr.sun_path, QFile::encodeName(stale).constData(), sizeof addr.sun_path);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(stale));
    QVERIFY(!control::ask(stale, {Verb::status, ""}, 500));

    InstanceClaim claim = claim_instance(stale);
    QVERIFY2(claim.server, qPrintable(claim.error));
    QVERIFY(!claim.running_message);
    QVERIFY(claim.server->isListening());
}

QTEST_GUILESS_MAIN(TestControlServer)
#include "tst_control_server.moc"
