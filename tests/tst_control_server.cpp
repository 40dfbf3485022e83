// SPDX-License-Identifier: MIT
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

#include "zelmo_app/control/control_client.h"
#include "zelmo_app/control/control_client_p.h"
#include "zelmo_app/control/control_server.h"
#include "zelmo_app/control/control_server_p.h"
#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/i18n/translator.h"

#include "engine_steps.h"
#include "test_files.h"
#include "warning_log.h"
#include "wiring.h"

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include "zelmo_app/platform/windows_pipe.h"

#include <windows.h>
#endif

using namespace zelmo;
using control::AnswerKind;
using control::Verb;

// Drives a real ControlServer and the zelmoctl client code against each other in one process, both
// by calling answer() directly and over a local socket or pipe. Before a test, init claims a fresh
// name and builds an engine and a server whose actions just log their names in _calls, so a test
// can tell what the server did to the engine from what it handed to the application. Server,
// engine and test sockets share the main thread, so nothing is served unless the event loop runs.
// Client code that blocks therefore runs on a second thread while the main thread keeps the loop
// turning.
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
#ifdef Q_OS_UNIX
    void socket_is_for_this_user_only();
#endif
#ifdef Q_OS_WIN
    void pipe_is_served_by_this_user();
    void pipe_made_by_someone_else_is_refused();
#endif
    void second_claim_gets_the_running_message();
#ifdef Q_OS_UNIX
    void socket_left_by_a_crash_is_taken_over();
#endif
    void exit_statuses_data();
    void exit_statuses();
#ifdef Q_OS_UNIX
    void at_the_connection_limit_the_client_is_told_to_try_again();
#endif
    void client_limit_leaves_room_data();
    void client_limit_leaves_room();
#ifdef Q_OS_UNIX
    void a_server_that_stops_listens_again();
#endif
    void goodbye_reaches_every_live_watcher();

private:
    // What one client run left behind. The status starts at -1, which none of the expected
    // statuses uses, so a run that never set it cannot pass for a result.
    struct Outcome
    {
        int status = -1;
        QString out, err;
    };
    // Runs zelmoctl's request against `name` beside our event loop.
    Outcome run_client(const QString &name, const control::Request &request);
    // Sends `bytes` and collects everything until the server closes.
    void exchange(const QByteArray &bytes, QByteArray &received);

    // On Unix this directory holds the socket file, so it has to outlive the server. The server in
    // turn keeps a raw pointer to the engine, which is why the members are declared in the order
    // directory, engine, server: destruction runs the other way round.
    std::unique_ptr<QTemporaryDir> _dir;
    QString _name;
    std::unique_ptr<TimerEngine> _engine;
    std::unique_ptr<ControlServer> _server;
    // Names of the actions the server has called, oldest first. An activate entry also carries its
    // argument, as in "activate start-short-break".
    QStringList _calls;
};

void TestControlServer::init()
{
    // The expected status and hello texts are the Chinese ones, so the language is fixed before
    // anything is asked. The refusals are expected in English all the same.
    Translator::setup("zh");
    _dir = std::make_unique<QTemporaryDir>();
#ifdef Q_OS_WIN
    // A pipe name of its own for each test, as the real one is per user and session.
    _name = platform::pipe_name_for(QStringLiteral("test-") + QFileInfo(_dir->path()).fileName(), 0);
#else
    _name = _dir->filePath("zelmo.sock");
#endif
    _engine = std::make_unique<TimerEngine>();
    _calls.clear();
    // Makes an action that appends its own name to _calls. Keeping the bare pointer is enough
    // because the names are string literals, which live as long as the program.
    const auto record = [this](const char *what) { return [this, what] { _calls << what; }; };
    // The members are filled by position, so this list has to follow the order in which
    // ControlActions declares them. A swapped pair would still compile and would show up as a
    // wrong name in _calls.
    ControlActions actions{record("toggle"),   record("settings"),
                           record("history"),  record("quit"),
                           record("announce"), [this](const QString &arguments) { _calls << "activate " + arguments; }};
    // The claim holds the listening server and is moved into ControlServer below. It is checked
    // first, since QVERIFY2 leaves init on failure and no server is then built on an empty claim.
    InstanceClaim claim = claim_instance(_name);
    QVERIFY2(claim.server, qPrintable(claim.error));
    _server = std::make_unique<ControlServer>(std::move(claim), _engine.get(), std::move(actions));
    testing::wire_control_server(*_engine, *_server);
    QVERIFY(_server->is_listening());
}

void TestControlServer::cleanup()
{
    // The answer wait is set through a free function and not on an object that init makes anew, so
    // the 300 ms that exit_statuses sets would otherwise carry over into the tests after it.
    control::set_answer_wait_for_testing(-1);
    // The server goes before the engine it points to, and both go before the directory with the
    // socket in it.
    _server.reset();
    _engine.reset();
    _dir.reset();
}

// Gathers the reply in an out parameter because the QtTest macros leave the function with a plain
// return, which needs a void function. A failure in here ends only this helper; the caller goes
// on, with the test already marked as failed.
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
    // The server closing the connection is what ends the exchange. The polling runs the event
    // loop, and server and socket both need that loop to move any bytes. A request that keeps its
    // connection open, such as watch, would run into the 3 s limit here.
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 3000);
    // Takes what is still buffered when the connection closes, so the end of a reply is not lost.
    if (socket.bytesAvailable() > 0)
        received += socket.readAll();
}

// The before and after columns describe the engine in words that answers() sets up and rebuilds: a
// phase name, then "paused" or "offered" where it applies. The calls column is _calls joined by
// commas, so a verb that works on the engine directly leaves it without an entry.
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
    QTest::newRow("status") << "idle" << int(Verb::status) << "" << ok << "空闲，下一阶段：集中精力"
                            << ""
                            << "idle";
    // Toggle is passed to the application's action and does not touch the engine itself. The
    // action here only logs, so the engine is still idle afterwards.
    QTest::newRow("toggle clicks") << "idle" << int(Verb::toggle) << "" << ok << ""
                                   << "toggle"
                                   << "idle";
    QTest::newRow("start focus") << "idle" << int(Verb::start) << "focus" << ok << ""
                                 << ""
                                 << "focus";
    QTest::newRow("start short break") << "focus" << int(Verb::start) << "short-break" << ok << ""
                                       << ""
                                       << "short_break";
    QTest::newRow("start long break") << "idle" << int(Verb::start) << "long-break" << ok << ""
                                      << ""
                                      << "long_break";
    QTest::newRow("pause") << "focus" << int(Verb::pause) << "" << ok << ""
                           << ""
                           << "focus paused";
    QTest::newRow("pause while idle") << "idle" << int(Verb::pause) << "" << refused << no_phase << ""
                                      << "idle";
    QTest::newRow("pause while paused") << "focus paused" << int(Verb::pause) << "" << refused
                                        << "the phase is already paused"
                                        << ""
                                        << "focus paused";
    QTest::newRow("resume") << "focus paused" << int(Verb::resume) << "" << ok << ""
                            << ""
                            << "focus";
    QTest::newRow("resume while running") << "focus" << int(Verb::resume) << "" << refused << "the phase is not paused"
                                          << ""
                                          << "focus";
    QTest::newRow("resume while idle") << "idle" << int(Verb::resume) << "" << refused << no_phase << ""
                                       << "idle";
    QTest::newRow("stop") << "focus" << int(Verb::stop) << "" << ok << ""
                          << ""
                          << "idle";
    QTest::newRow("stop while paused") << "focus paused" << int(Verb::stop) << "" << ok << ""
                                       << ""
                                       << "idle";
    QTest::newRow("stop while idle") << "idle" << int(Verb::stop) << "" << refused << no_phase << ""
                                     << "idle";
    // Stop counts as possible here although no phase is running, because a break is on offer. Had
    // the offer survived, the state afterwards would read "idle offered".
    QTest::newRow("stop drops the break on offer") << "break offered" << int(Verb::stop) << "" << ok << ""
                                                   << ""
                                                   << "idle";
    QTest::newRow("restart-cycle") << "idle" << int(Verb::restart_cycle) << "" << ok << ""
                                   << ""
                                   << "focus";
    QTest::newRow("settings") << "idle" << int(Verb::settings) << "" << ok << ""
                              << "settings"
                              << "idle";
    QTest::newRow("history") << "idle" << int(Verb::history) << "" << ok << ""
                             << "history"
                             << "idle";
    QTest::newRow("hello") << "idle" << int(Verb::hello) << "" << ok << "zelmo 已在运行"
                           << "announce"
                           << "idle";
    // A toast's click handed over by a second zelmo; whether it starts anything is the action's to say.
    QTest::newRow("activate") << "idle" << int(Verb::activate) << "start-short-break" << ok << ""
                              << "activate start-short-break"
                              << "idle";
}

// Asks the server directly, without a socket, so this covers the dispatch and not the line format.
// The prefix and suffix tests let one word serve several rows: "focus paused" starts a focus and
// then pauses it.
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
    // Finishing a focus by force is how the engine gets a break on offer without ticking through
    // the whole phase.
    if (before == QLatin1String("break offered")) {
        _engine->start_focus();
        _engine->force_finish_phase();
    }
    const control::Answer answer = _server->answer({Verb(verb), argument});
    QCOMPARE(int(answer.kind), kind);
    QCOMPARE(answer.text, text);
    QCOMPARE(_calls.join(','), calls);
    // Rebuilds the wording of the after column from the engine, for example "focus" plus "
    // paused". A leftover pause or offer thus fails the comparison even when the phase itself is
    // right.
    QCOMPARE(phase_value(_engine->phase()) + (_engine->is_paused() ? " paused" : "")
                 + (_engine->pending_phase() ? " offered" : ""),
             after);
}

// Walks the verb table itself, so a verb added there without a branch in the server is caught here
// with no new row. Any kind of answer but ok or refused fails and names the word.
void TestControlServer::every_verb_is_dispatched()
{
    for (const control::VerbInfo &info : control::verbs()) {
        // Watch is left out because it is answered with a stream of events on an open connection,
        // which watch_follows_every_change covers.
        if (info.verb == Verb::watch)
            continue;
        // A running focus gives the verbs that need a phase something to work on. The stop after
        // the answer brings the engine back to idle, whatever the verb did, for the refusal check
        // and the next round.
        _engine->start_focus();
        // value(0) yields an empty string for a verb whose list of arguments is empty, where at(0)
        // would be out of range.
        const control::Answer answer = _server->answer({info.verb, info.arguments.value(0)});
        QVERIFY2(answer.kind == AnswerKind::ok || answer.kind == AnswerKind::refused, info.word);
        _engine->stop();
        // The table's needs_phase mark must agree with the behaviour: asked while idle, such a
        // verb is refused and starts nothing.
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
    // The reply is framed by its line break, so JSON spread over several lines would look like
    // several replies to a client.
    QCOMPARE(received.count('\n'), 1);

    received.clear();
    // A line ending in CR LF is accepted like one ending in LF. The client gets its "ok" although
    // the request is to quit.
    exchange("zelmo/1 quit\r\n", received);
    QCOMPARE(received, QByteArray("ok\n"));
    QCOMPARE(_calls, QStringList{"quit"});
    // The client can see the close before the server has dropped its own end, so the count is
    // polled and not read once.
    QTRY_COMPARE(_server->client_count(), 0);
}

void TestControlServer::bad_input_is_answered_and_closed_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("garbage") << QByteArray("\x01\x02\xff garbage\n") << QByteArray("error malformed request\n");
    // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it, so the request has a valid
    // version word followed by text that does not decode.
    QTest::newRow("binary after the version")
        << QByteArray("zelmo/1 \xc3\x28\n") << QByteArray("error malformed request\n");
    // With no line break the request never becomes complete, so the length has to be checked while
    // bytes arrive. Checking whole lines only would end in the timeout answer instead. The next
    // row sends the same 1,048,576 bytes with the line break and expects the same answer.
    QTest::newRow("one megabyte without a line break")
        << QByteArray(1 << 20, 'x') << QByteArray("error request too long\n");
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

// The request stops in the middle of a word and has no line break, so only the timeout can end it.
// The 200 ms must stay well below the 3 s that exchange waits for the close.
void TestControlServer::silent_client_is_dropped()
{
    ControlServerInternals::set_request_timeout(*_server, 200);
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
        // One readyRead may bring part of a line or several lines. Whole lines are cut off the
        // front and the rest stays in the buffer for the next call.
        while (buffer.contains('\n')) {
            const qsizetype end = buffer.indexOf('\n');
            lines << buffer.left(end);
            buffer.remove(0, end + 1);
        }
    });
    socket.write("zelmo/1 watch\n");
    // The first event comes at once with the current state, before anything has changed, so a new
    // watcher need not ask for the status separately.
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
    // The check above passes as soon as the fourth line is in, so it cannot notice a fifth. The
    // pause here gives a surplus event time to arrive before the count is read again.
    QTest::qWait(50);
    QCOMPARE(lines.size(), 4);

    // What a watcher sends is ignored, and other requests are still served.
    socket.write("zelmo/1 stop\n");
    QByteArray received;
    exchange("zelmo/1 status\n", received);
    // The focus still being paused at 24:59 is the proof that the watcher's stop was ignored; had
    // it been obeyed, the status would be idle.
    QCOMPARE(received, QByteArray("ok 集中精力，已暂停，剩余 24:59，下一阶段：短暂休息\n"));
    QCOMPARE(_server->watcher_count(), 1);
}

void TestControlServer::watcher_that_stops_reading_is_dropped()
{
    // 500 minutes are 30,000 seconds and the loop below makes at most 20,000 steps of one second,
    // so the focus cannot end by itself before the last check.
    _engine->update_config({500, std::nullopt, std::nullopt, std::nullopt});
    _engine->start_focus();
    QLocalSocket socket;
    // With room for one byte Qt stops taking data from the connection, so unread events pile up on
    // the server's side. With the default unlimited buffer Qt would go on reading for a client
    // that never asks for the data.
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

#ifdef Q_OS_UNIX
void TestControlServer::socket_is_for_this_user_only()
{
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(_name).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    // The mask covers the permission bits of group and others: 0600 leaves 0, while 0644 would
    // leave 044 and fail.
    QCOMPARE(st.st_mode & 077, mode_t(0));
    QCOMPARE(st.st_uid, ::getuid());
}
#endif

#ifdef Q_OS_WIN
void TestControlServer::pipe_is_served_by_this_user()
{
    const platform::PipeOpen pipe = platform::open_pipe_client(_name, 1000);
    QCOMPARE(pipe.result, platform::PipeOpenResult::opened);
    QCOMPARE(platform::pipe_server_owner(pipe.handle), platform::PipeServerOwner::this_user);
    platform::close_pipe_handle(pipe.handle);
    QVERIFY(platform::pipe_exists(_name));
    _server.reset();
    QVERIFY(!platform::pipe_exists(_name));
}

// A pipe of zelmo's name that does not answer is someone else's: zelmo does not
// share the name with it, and zelmoctl gets no answer from it.
void TestControlServer::pipe_made_by_someone_else_is_refused()
{
    // Our own server gives up the name first, so that the pipe created below is the one the claim
    // meets.
    _server.reset();
    const QString full = QStringLiteral("\\\\.\\pipe\\") + _name;
    const HANDLE foreign = CreateNamedPipeW(reinterpret_cast<const wchar_t *>(full.utf16()), PIPE_ACCESS_DUPLEX,
                                            PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr);
    QVERIFY(foreign != INVALID_HANDLE_VALUE);
    const InstanceClaim claim = claim_instance(_name);
    // Closed before the checks, because a failing check returns at once and would leave the
    // foreign pipe open for later tests.
    CloseHandle(foreign);
    QVERIFY(!claim.server);
    QCOMPARE(claim.failure, ClaimFailure::unsafe_place);
    QCOMPARE(claim.error, QStringLiteral("the pipe %1 was made by someone else").arg(_name));
}
#endif

void TestControlServer::second_claim_gets_the_running_message()
{
    std::atomic<bool> finished{false};
    InstanceClaim second;
    // The second claim waits for an answer, so it runs beside our event loop.
    std::thread other([&] {
        second = claim_instance(_name);
        finished = true;
    });
    // Joining straight away would block the loop that has to answer the second claim, so the
    // thread is joined only once it has finished. The join also makes `second` ready to be read
    // here.
    QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 5000);
    other.join();
    QVERIFY(!second.server);
    QCOMPARE(second.running_message, std::optional<QString>(QStringLiteral("zelmo 已在运行")));
    // The logged "announce" shows that the second claim said hello to the running zelmo and did
    // not just find the name taken.
    QCOMPARE(_calls, QStringList{"announce"});
    QVERIFY(_server->is_listening());
}

#ifdef Q_OS_UNIX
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
    // Closing a bound Unix socket leaves its file in place. A plain bind to that path would fail
    // with the address in use, so the claim has to deal with the file before it can listen.
    QVERIFY(QFileInfo::exists(stale));
    QVERIFY(!control::ask(stale, {Verb::status, ""}, 500));

    InstanceClaim claim = claim_instance(stale);
    QVERIFY2(claim.server, qPrintable(claim.error));
    QVERIFY(!claim.running_message);
    QVERIFY(claim.server->isListening());
}

namespace {
// A bound Unix socket at `path`; listening (so connections wait in its
// backlog, never accepted) or closed at once, as a crash leaves it.
int bind_socket(const QString &path, bool listening)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    qstrncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof addr.sun_path);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return -1;
    // On success the caller owns the returned descriptor. -1 stands both for a failed bind and for
    // a socket closed on purpose, so callers close the result only when it is 0 or more.
    if (listening) {
        ::listen(fd, 8);
        return fd;
    }
    ::close(fd);
    return -1;
}

// A stand-in for a zelmo of another kind: answers one connection with `reply`.
std::thread answer_once(int listener, QByteArray reply)
{
    // Both values are copied into the thread, so the caller's reply may go out of scope. The
    // thread blocks in accept until a client connects, so it can be joined only after a client has
    // been there.
    return std::thread([listener, reply] {
        const int fd = ::accept(listener, nullptr, nullptr);
        char request[256];
        (void)::read(fd, request, sizeof request);
        (void)::write(fd, reply.constData(), size_t(reply.size()));
        ::close(fd);
    });
}

} // namespace
#endif

// Runs the blocking client on a second thread while this one serves the event loop, without which
// a server in this process could never answer. The outcome is read after the join, so the thread's
// writes to it are complete.
TestControlServer::Outcome TestControlServer::run_client(const QString &name, const control::Request &request)
{
    Outcome outcome;
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    std::atomic<bool> finished{false};
    std::thread client([&] {
        outcome.status = control::run_request(name, request, out, err);
        finished = true;
    });
    // The client waits up to 5 s for an answer; our loop serves it meanwhile.
    while (!finished)
        QTest::qWait(5);
    client.join();
    outcome.out = QString::fromUtf8(read_back(out));
    outcome.err = QString::fromUtf8(read_back(err));
    return outcome;
}

void TestControlServer::exit_statuses_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("verb");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const int status = int(Verb::status);
    QTest::newRow("done") << "zelmo" << status << 0 << "空闲，下一阶段：集中精力\n"
                          << "";
    QTest::newRow("not possible now") << "zelmo" << int(Verb::stop) << 3 << ""
                                      << "zelmoctl: no phase is running\n";
    QTest::newRow("nothing there") << "none" << status << 1 << ""
                                   << "zelmoctl: no zelmo is running\n";
#ifdef Q_OS_UNIX
    // Stand-ins for a zelmo that misbehaves, made of bare Unix sockets.
    QTest::newRow("a socket left by a crash") << "stale" << status << 1 << ""
                                              << "zelmoctl: no zelmo is running\n";
    QTest::newRow("a zelmo that does not answer") << "hung" << int(Verb::toggle) << 75 << ""
                                                  << "zelmoctl: zelmo is running but did not answer in time\n";
    QTest::newRow("a zelmo whose queue is full") << "full" << status << 75 << ""
                                                 << "zelmoctl: zelmo is running but did not answer in time\n";
    QTest::newRow("busy") << "busy\n"
                          << status << 75 << ""
                          << "zelmoctl: zelmo is busy with other clients; try again\n";
    QTest::newRow("another version") << "error unsupported protocol version\n"
                                     << status << 76 << ""
                                     << "zelmoctl: the running zelmo did not understand the request: "
                                        "unsupported protocol version\n";
    QTest::newRow("an answer of another kind")
        << "what?\n"
        << status << 76 << ""
        << "zelmoctl: the running zelmo gave an answer zelmoctl does not understand\n";
    QTest::newRow("closed without an answer") << "" << status << 1 << ""
                                              << "zelmoctl: zelmo ended before it answered\n";
#endif
}

void TestControlServer::exit_statuses()
{
    QFETCH(QString, server);
    QFETCH(int, verb);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QString name = _name;
#ifdef Q_OS_UNIX
    int listener = -1;
    std::thread fake;
    // The real server is not needed for these rows; init builds a new one for the next row. "none"
    // and "stale" get a socket that is closed again, and "none" is then pointed at a path that was
    // never created.
    if (server != "zelmo") {
        _server.reset();
        name = _dir->filePath("other.sock");
        listener = bind_socket(name, server != "none" && server != "stale");
        if (server == "none")
            name = _dir->filePath("nothing.sock");
        else if (server != "hung" && server != "stale" && server != "full")
            fake = answer_once(listener, server.toUtf8());
    }
    std::vector<int> queued;
    // The listener asks for a backlog of 8 and never accepts, so 32 connections are more than it
    // can queue. They are non-blocking, as a connect to a full queue would otherwise hang the
    // test. They stay open until the client has finished.
    for (int i = 0; server == "full" && i < 32; ++i) {
        queued.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, QFile::encodeName(name).constData(), sizeof addr.sun_path);
        (void)::connect(queued.back(), reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    }
#else
    if (server == "none") {
        _server.reset();
        name += QStringLiteral("-nothing");
    }
#endif
    // Where no answer comes, the client gives up after its wait, shortened here.
    if (server == "hung" || server == "full")
        control::set_answer_wait_for_testing(300);
    const Outcome outcome = run_client(name, {Verb(verb), QString()});
#ifdef Q_OS_UNIX
    // Cleaning up comes before the comparisons, since a failing QCOMPARE returns at once and
    // destroying a thread that was not joined ends the program. The join comes before the listener
    // is closed because the thread accepts on it.
    if (fake.joinable())
        fake.join();
    if (listener >= 0)
        ::close(listener);
    for (int fd : queued)
        ::close(fd);
#endif
    QCOMPARE(outcome.err, err);
    QCOMPARE(outcome.out, out);
    QCOMPARE(outcome.status, status);
}

#ifdef Q_OS_UNIX
void TestControlServer::at_the_connection_limit_the_client_is_told_to_try_again()
{
    // Both ends of every connection live in this process.
    rlimit files = {};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // Each connection takes two descriptors here, the client's and the server's; the third share
    // is for whatever else the process has open. The soft limit can be raised no further than the
    // hard one, hence the second check and the skip.
    if (files.rlim_cur < 3 * ControlServer::MAX_CLIENTS) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 3 * ControlServer::MAX_CLIENTS);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < 3 * ControlServer::MAX_CLIENTS)
        QSKIP("too few file descriptors for the connection limit");
    // The silent clients stay until the last of them is in, however slow the build.
    ControlServerInternals::set_request_timeout(*_server, 120000);
    std::vector<std::unique_ptr<QLocalSocket>> clients;
    // The server's own limit is used, as it can be lower than MAX_CLIENTS; the rows of
    // client_limit_leaves_room show how few open files reduce it.
    for (int i = 0; i < _server->max_clients(); ++i) {
        clients.push_back(std::make_unique<QLocalSocket>());
        clients.back()->connectToServer(_name);
    }
    QTRY_COMPARE_WITH_TIMEOUT(_server->client_count(), _server->max_clients(), 60000);
    const Outcome outcome = run_client(_name, {Verb::toggle, QString()});
    QCOMPARE(outcome.status, 75);
    // The client was turned away before its request was carried out, so repeating the toggle later
    // cannot apply it twice.
    QCOMPARE(_calls, QStringList());
}
#endif

// The middle rows fit half of what remains after 64 descriptors: (1024 - 64) / 2 = 480 and (256 -
// 64) / 2 = 96. For 40 that would be negative, and 4 clients are still allowed. An unknown limit,
// given as 0, leads to the maximum and not to no clients at all.
void TestControlServer::client_limit_leaves_room_data()
{
    QTest::addColumn<long>("open_files");
    QTest::addColumn<int>("clients");
    QTest::newRow("no limit known") << 0L << ControlServer::MAX_CLIENTS;
    QTest::newRow("the usual soft limit") << 1024L << 480;
    QTest::newRow("a low one") << 256L << 96;
    QTest::newRow("a tiny one") << 40L << 4;
    QTest::newRow("a raised one") << 524288L << ControlServer::MAX_CLIENTS;
}

void TestControlServer::client_limit_leaves_room()
{
    QFETCH(long, open_files);
    QFETCH(int, clients);
    QCOMPARE(ControlServer::client_limit(open_files), clients);
}

// Qt closes its server for good when an accept fails (no descriptor left);
// the server listens again at once, with one warning, and answers as before.
// Runs out of file descriptors with Unix sockets.
#ifdef Q_OS_UNIX
void TestControlServer::a_server_that_stops_listens_again()
{
    WarningLog warnings("zelmo_app.app");
    rlimit saved = {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // A raw connect completes in the listener's queue without the server's help. No event loop has
    // run since, so the server has yet to accept this client when the descriptors run out below.
    const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    qstrncpy(addr.sun_path, QFile::encodeName(_name).constData(), sizeof addr.sun_path);
    QCOMPARE(::connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);

    // Every descriptor number below the lowered limit taken, so the accept fails.
    int highest = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System))
        highest = std::max(highest, entry.toInt());
    rlimit lowered = saved;
    // The limit is one above the highest number in use, so the loop below has only the gaps to
    // fill. With 0 to 9 and 12 open it becomes 13, and the fillers take 10 and 11.
    lowered.rlim_cur = rlim_t(highest + 1);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;)
        fillers.push_back(fd);
    QStringList warned;
    // Polling runs the loop in which the accept fails. Each take() empties the log, so what it
    // returns is added up and a warning from an earlier round is kept.
    QTRY_VERIFY((warned += warnings.take(), !warned.isEmpty()));
    QCOMPARE(warned, QStringList{QStringLiteral("zelmo_app.app: the command socket %1 stopped listening; "
                                                "listening again")
                                     .arg(_name)});
    QCOMPARE(_server->client_count(), 0);
    // Listening again takes the descriptor the closed socket gave back.
    QTRY_VERIFY(_server->is_listening());
    // The descriptors are freed and the old limit is restored before the client runs, since it
    // needs temporary files and a socket of its own.
    for (int fd : fillers)
        ::close(fd);
    ::close(client);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    const Outcome outcome = run_client(_name, {Verb::status, QString()});
    QCOMPARE(outcome.status, 0);
    // The log was emptied above, so this shows that recovering and serving a client added no
    // second warning.
    QCOMPARE(warnings.take(), QStringList());
}
#endif

void TestControlServer::goodbye_reaches_every_live_watcher()
{
#ifdef Q_OS_WIN
    // Both ends of every pipe live in this process; under Wine the 51st
    // connection of one process fails, so the Windows build uses fewer.
    constexpr int WATCHERS = 40;
#else
    constexpr int WATCHERS = 300;
#endif
    std::vector<std::unique_ptr<QLocalSocket>> watchers;
    for (int i = 0; i < WATCHERS; ++i) {
        watchers.push_back(std::make_unique<QLocalSocket>());
        watchers.back()->connectToServer(_name);
        // The server accepts in our loop, so the loop runs until it has.
        QTRY_COMPARE(watchers.back()->state(), QLocalSocket::ConnectedState);
        watchers.back()->write("zelmo/1 watch\n");
        watchers.back()->flush();
    }
    QTRY_COMPARE_WITH_TIMEOUT(_server->watcher_count(), WATCHERS, 10000);
    // Every other watcher goes away unseen: the server learns it only while saying goodbye.
    for (int i = 0; i < WATCHERS; i += 2)
        watchers[size_t(i)]->abort();
    _server->say_goodbye();
    for (int i = 1; i < WATCHERS; i += 2) {
        QLocalSocket &watcher = *watchers[size_t(i)];
        QByteArray received;
        // The bytes are added up because "bye" comes after the first status event and may arrive
        // in pieces.
        QTRY_VERIFY_WITH_TIMEOUT((received += watcher.readAll()).endsWith("bye\n"), 3000);
        QTRY_COMPARE(watcher.state(), QLocalSocket::UnconnectedState);
    }
    // The count reaches 0 only if the aborted watchers are dropped as well as those that got the
    // goodbye.
    QTRY_COMPARE(_server->watcher_count(), 0);
}

// The tests need an event loop but no windows, so a main with a QCoreApplication is enough. The
// moc output is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestControlServer)
#include "tst_control_server.moc"
