// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

#include "zelmo_app/control/command_line.h"
#include "zelmo_app/control/control_client.h"
#include "zelmo_app/control/control_client_p.h"
#include "zelmo_app/control/control_protocol.h"
#include "zelmo_app/control/control_server.h"
#include "zelmo_app/control/control_server_p.h"
#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/i18n/translator.h"

#include "test_files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

using namespace zelmo;
using control::AnswerKind;
using control::DirCheck;

namespace {

// A peer at a socket path that answers one client as the test says, on its own
// thread, since the client under test blocks while it waits.
class FakeServer
{
public:
    // Binding and listening are done before the thread starts, so a client may connect as soon as
    // the constructor returns. The thread takes one connection, reads up to the first line break,
    // calls serve and then closes the connection, which the client sees as the end of the stream.
    FakeServer(const QString &path, std::function<void(int)> serve)
    {
        _fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof addr.sun_path);
        if (::bind(_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(_fd, 4) != 0)
            qFatal("cannot listen at %s", qPrintable(path));
        // serve is copied, since the parameter is gone by the time the thread uses it. The object
        // itself is captured by pointer and so has to stay where it is until the thread is joined.
        _thread = std::thread([this, serve] {
            const int client = ::accept(_fd, nullptr, nullptr);
            if (client < 0)
                return;
            char c = 0;
            while (::read(client, &c, 1) == 1 && c != '\n')
                request += c;
            serve(client);
            ::close(client);
        });
    }
    ~FakeServer()
    {
        ::shutdown(_fd, SHUT_RDWR); // wakes an accept that no client came to
        // Waits for serve to return, so a serve function that loops needs a way to end before the
        // server goes out of scope. The descriptor is closed after the join, when the thread no
        // longer uses it. The socket file stays on disk.
        _thread.join();
        ::close(_fd);
    }

    // Holds the line without its line break. The thread fills it before it calls serve, so a test
    // reads it after the client has had its answer.
    QByteArray request;

private:
    int _fd = -1;
    std::thread _thread;
};

bool send_all(int fd, const QByteArray &bytes)
{
    // MSG_NOSIGNAL turns a write to a client that hung up into an error return; a SIGPIPE would
    // end the test process. A partial send counts as failure too.
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// What a run of the client left behind: its exit status and the bytes of both streams. A status of
// -1 means that no pipe could be made.
struct Run
{
    int status;
    QByteArray out;
    QByteArray err;
};

// A command, or a watch whose output is read until it ends or, with
// `first_line_only`, until its first line, when the reader goes away.
Run run_command(const QString &name, const control::Request &request, bool plain = false, bool first_line_only = false)
{
    std::FILE *err = std::tmpfile();
    // Other verbs finish by themselves, so their output can go to a file and be read afterwards. A
    // watch goes on, and has to be read while it runs.
    if (request.verb != control::Verb::watch) {
        std::FILE *out = std::tmpfile();
        const int status = control::run_request(name, request, out, err);
        return {status, read_back(out), read_back(err)};
    }
    // A reader that has gone must not end the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (::pipe(fds) != 0)
        return {-1, {}, {}};
    // The stream takes over the write end. Closing it in the thread is what gives the read loop
    // below its end of file.
    std::FILE *out = ::fdopen(fds[1], "w");
    int status = -1;
    std::thread watch([&] {
        status = control::watch(name, plain, out, err);
        std::fclose(out);
    });
    QByteArray received;
    char c;
    while (::read(fds[0], &c, 1) == 1) {
        received += c;
        if (first_line_only && c == '\n')
            break;
    }
    ::close(fds[0]);
    // The read end is closed before this join: after an early break, a watch that is still running
    // ends when its next write fails. Joined first, it could go on without end. The join also
    // makes status ready to read here.
    watch.join();
    return {status, received, read_back(err)};
}

QByteArray path_bytes(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

class TestControlSecurity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void runtime_dir_from_the_environment_data();
    void runtime_dir_from_the_environment();
    void mangled_runtime_dir_leaves_no_stray_folder();
    void folder_check_data();
    void folder_check();
    void unsafe_folder_is_never_asked();
    void hung_holder_is_not_replaced_data();
    void hung_holder_is_not_replaced();

    void requests_carry_their_send_time();
    void bad_send_times_data();
    void bad_send_times();
    void staleness_data();
    void staleness();
    void server_drops_a_request_its_client_gave_up_on_data();
    void server_drops_a_request_its_client_gave_up_on();

    void answer_lines_are_bounded_data();
    void answer_lines_are_bounded();
    void printable_text_data();
    void printable_text();
    void printed_answers_cannot_drive_the_terminal();
    void silent_zelmo_is_watched_as_not_responding();

private:
    std::unique_ptr<QTemporaryDir> _dir;
    // qgetenv gives an empty array for an unset variable, so a variable that was unset comes back
    // as set but empty.
    QByteArray _saved_runtime_dir, _saved_tmpdir;
};

void TestControlSecurity::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _saved_runtime_dir = qgetenv("XDG_RUNTIME_DIR");
    _saved_tmpdir = qgetenv("TMPDIR");
}

void TestControlSecurity::cleanup()
{
    qputenv("XDG_RUNTIME_DIR", _saved_runtime_dir);
    qputenv("TMPDIR", _saved_tmpdir);
    // Undoes the shorter waits that single tests set. They live outside this object and would
    // otherwise carry over into the next test.
    ControlServerInternals::set_claim_wait(-1);
    control::set_watch_answer_wait_for_testing(-1);
    _dir.reset();
}

void TestControlSecurity::runtime_dir_from_the_environment_data()
{
    QTest::addColumn<QByteArray>("runtime_dir");
    QTest::addColumn<QString>("socket_dir"); // empty: the fallback under the temp folder
    QTest::newRow("absolute") << QByteArray("/run/user/4242") << "/run/user/4242";
    QTest::newRow("absolute, UTF-8 beyond ASCII") << QByteArray("/run/üser") << "/run/üser";
    QTest::newRow("relative") << QByteArray("run/user/4242") << "";
    QTest::newRow("not UTF-8") << QByteArray("/run/us\xff\xfer") << "";
    // The bytes C0 AF are an overlong spelling of "/", which a lax decoder would turn into
    // "/run/etc". The literal is split because the "e" after \xaf would otherwise be read as
    // another hex digit.
    QTest::newRow("overlong UTF-8 slash") << QByteArray("/run\xc0\xaf"
                                                        "etc")
                                          << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestControlSecurity::runtime_dir_from_the_environment()
{
    QFETCH(QByteArray, runtime_dir);
    QFETCH(QString, socket_dir);
    qputenv("XDG_RUNTIME_DIR", runtime_dir);
    // The fallback is worked out while the test runs, from the temp folder and uid in force at
    // that moment.
    const QString expected = socket_dir.isEmpty() ? QDir::tempPath() + QStringLiteral("/zelmo-%1").arg(::getuid())
                                                  : socket_dir;
    QCOMPARE(control::server_name(), expected + QStringLiteral("/zelmo.sock"));
}

void TestControlSecurity::mangled_runtime_dir_leaves_no_stray_folder()
{
    qputenv("TMPDIR", path_bytes(_dir->path()));
    // The byte FF cannot occur in UTF-8. Decoding the path loosely would yield a different name,
    // and the claim would then create a folder that nobody asked for.
    qputenv("XDG_RUNTIME_DIR", path_bytes(_dir->path()) + "/run\xff");
    InstanceClaim claim = claim_instance(control::server_name());
    QVERIFY2(claim.server, qPrintable(claim.error));
    const QString fallback = QStringLiteral("zelmo-%1").arg(::getuid());
    // The listing includes System entries, so a stray socket would show up as well as a stray
    // folder.
    QCOMPARE(QDir(_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList{fallback});
    QCOMPARE(claim.server->fullServerName(), _dir->filePath(fallback + QStringLiteral("/zelmo.sock")));
}

void TestControlSecurity::folder_check_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("expected");
    QTest::newRow("private") << "dir 0700" << int(DirCheck::private_dir);
    QTest::newRow("missing") << "none" << int(DirCheck::missing);
    QTest::newRow("readable by the group") << "dir 0750" << int(DirCheck::unsafe);
    // The single x bit is enough for others to reach a socket whose name they know, even though
    // they cannot list the folder.
    QTest::newRow("enterable by others") << "dir 0701" << int(DirCheck::unsafe);
    // The sticky bit keeps users from removing each other's files, but not from creating a socket
    // there first.
    QTest::newRow("open to all, sticky") << "dir 1777" << int(DirCheck::unsafe);
    // The target would pass by itself. The row fails if the check follows the link instead of
    // looking at the link.
    QTest::newRow("symlink to a private folder") << "link" << int(DirCheck::unsafe);
    QTest::newRow("a file") << "file" << int(DirCheck::unsafe);
    QTest::newRow("another user's private folder") << "foreign" << int(DirCheck::unsafe);
}

void TestControlSecurity::folder_check()
{
    QFETCH(QString, setup);
    QFETCH(int, expected);
    const QString dir = _dir->filePath("place");
    const QByteArray bytes = path_bytes(dir);
    // The text after "dir " is an octal mode: "1777" becomes 01777, sticky bit included. "none"
    // matches no branch and leaves the path absent.
    if (setup.startsWith("dir ")) {
        QCOMPARE(::mkdir(bytes.constData(), 0700), 0);
        QCOMPARE(::chmod(bytes.constData(), mode_t(setup.mid(4).toUInt(nullptr, 8))), 0);
    } else if (setup == "link") {
        QVERIFY(QDir().mkdir(_dir->filePath("real"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(::symlink(path_bytes(_dir->filePath("real")).constData(), bytes.constData()), 0);
    } else if (setup == "file") {
        QFile file(dir);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (setup == "foreign") {
        if (::getuid() != 0)
            QSKIP("giving a folder to another user needs root");
        QCOMPARE(::mkdir(bytes.constData(), 0700), 0);
        // The mode stays 0700, so the owner is the one thing wrong with this folder.
        QCOMPARE(::chown(bytes.constData(), 65534, 65534), 0);
    }
    const QString name = dir + QStringLiteral("/zelmo.sock");
    QString error;
    QCOMPARE(int(control::check_server_dir(name, &error)), expected);
    if (expected == int(DirCheck::unsafe))
        QCOMPARE(error, dir + QStringLiteral(" is not a private folder of this user"));
    // The server's side refuses the same folders, and creates only a missing one.
    error.clear();
    // A missing folder is the case where the two functions differ: the check reports it as
    // missing, while the preparation creates it and succeeds.
    QCOMPARE(control::prepare_server_dir(name, &error), expected != int(DirCheck::unsafe));
}

void TestControlSecurity::unsafe_folder_is_never_asked()
{
    // Someone else's listener in a folder that others may enter.
    const QString dir = _dir->filePath("open");
    QCOMPARE(::mkdir(path_bytes(dir).constData(), 0700), 0);
    QCOMPARE(::chmod(path_bytes(dir).constData(), 0755), 0);
    const QString name = dir + QStringLiteral("/zelmo.sock");
    QLocalServer planted;
    QVERIFY(planted.listen(name));

    // An unsafe place gives neither a server nor a message for a running instance, although
    // something does listen there. The failure code tells this case from a holder that does not
    // answer.
    InstanceClaim claim = claim_instance(name);
    QVERIFY(!claim.server);
    QVERIFY(!claim.running_message);
    QCOMPARE(int(claim.failure), int(ClaimFailure::unsafe_place));
    QCOMPARE(claim.error, dir + QStringLiteral(" is not a private folder of this user"));

    const Run toggle = run_command(name, {control::Verb::toggle, QString()});
    // The listener counts as not running, since nothing in such a folder is taken for the user's
    // own zelmo.
    QCOMPARE(toggle.status, control::EXIT_NOT_RUNNING);
    QCOMPARE(toggle.err,
             "zelmoctl: " + path_bytes(dir) + " is not a private folder of this user, so no command is sent there\n");
    QVERIFY(!control::ask(name, {control::Verb::status, QString()}, 500));

    // A wait of 0 just polls. The system queues a connection until it is accepted, so one poll at
    // the end covers the claim, the command and the ask above.
    QVERIFY2(!planted.waitForNewConnection(0), "the planted listener was connected to");
}

void TestControlSecurity::hung_holder_is_not_replaced_data()
{
    QTest::addColumn<bool>("listening");
    QTest::newRow("listens but does not answer") << true;
    QTest::newRow("holds the lock only") << false;
}

void TestControlSecurity::hung_holder_is_not_replaced()
{
    QFETCH(bool, listening);
    const QString name = _dir->filePath("zelmo.sock");
    // A live holder (this process), whose lock is far older than Qt's default staleness.
    QLockFile held(control::lock_file_name(name));
    QVERIFY(held.tryLock(0));
    const struct utimbuf long_ago = {::time(nullptr) - 3600, ::time(nullptr) - 3600};
    // Has to come after tryLock, which creates the file. With a lock an hour old, a claim that
    // went by age alone would take it over from a live process.
    QCOMPARE(::utime(path_bytes(held.fileName()).constData(), &long_ago), 0);
    // Never serviced while the claim below blocks this thread: a stopped zelmo.
    QLocalServer hung;
    if (listening)
        QVERIFY(hung.listen(name));
    // The claim gives up on it all the same after a shorter wait.
    ControlServerInternals::set_claim_wait(300);

    InstanceClaim claim = claim_instance(name);
    QVERIFY(!claim.server);
    QVERIFY(!claim.running_message);
    QCOMPARE(int(claim.failure), int(ClaimFailure::no_answer));
    QVERIFY2(claim.error.contains("does not answer"), qPrintable(claim.error));
    QVERIFY(held.isLocked());
    // With a listener, its socket file must survive, or the holder could no longer be reached.
    // Without one, the failed claim must not have left a socket of its own.
    QCOMPARE(QFileInfo::exists(name), listening);
}

void TestControlSecurity::requests_carry_their_send_time()
{
    const control::Request stamped{control::Verb::start, QStringLiteral("focus"), 1234567};
    QCOMPARE(control::encode_request(stamped), QByteArray("zelmo/1 @1234567 start focus\n"));
    const control::DecodedRequest decoded = control::decode_request("zelmo/1 @1234567 start focus");
    QVERIFY2(decoded.request, qPrintable(decoded.error));
    QCOMPARE(*decoded.request, stamped);
    // A request that does not say when it was sent is still understood.
    const control::DecodedRequest plain = control::decode_request("zelmo/1 toggle");
    QVERIFY(plain.request);
    QVERIFY(!plain.request->sent_ms);

    // What the client sends is stamped with the clock now.
    const QString name = _dir->filePath("zelmo.sock");
    // Together with the second reading below, this brackets the stamp, so the check needs no
    // tolerance for slow machines.
    const qint64 before = control::now_ms();
    FakeServer server(name, [](int fd) { send_all(fd, "ok\n"); });
    // The request is passed without a send time; the stamp found on the wire is the client's own.
    QCOMPARE(run_command(name, {control::Verb::toggle, QString()}).status, control::EXIT_OK);
    const control::DecodedRequest sent = control::decode_request(server.request);
    QVERIFY2(sent.request && sent.request->sent_ms, server.request.constData());
    QVERIFY(*sent.request->sent_ms >= before && *sent.request->sent_ms <= control::now_ms());
}

void TestControlSecurity::bad_send_times_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("no digits") << QByteArray("zelmo/1 @ toggle");
    QTest::newRow("not a number") << QByteArray("zelmo/1 @12a toggle");
    QTest::newRow("negative") << QByteArray("zelmo/1 @-5 toggle");
    // Twenty nines exceed the signed 64-bit maximum of about 9.2e18, and must be refused, not
    // wrapped or clamped to a usable time.
    QTest::newRow("beyond 64 bits") << QByteArray("zelmo/1 @99999999999999999999 toggle");
    QTest::newRow("time only") << QByteArray("zelmo/1 @5");
    QTest::newRow("twice") << QByteArray("zelmo/1 @5 @5 toggle");
    // The stamp has one place, between version and verb. After the verb it is not taken for an
    // argument either: the error is the malformed one.
    QTest::newRow("after the verb") << QByteArray("zelmo/1 toggle @5");
}

void TestControlSecurity::bad_send_times()
{
    QFETCH(QByteArray, line);
    const control::DecodedRequest decoded = control::decode_request(line);
    QVERIFY(!decoded.request);
    QCOMPARE(decoded.error, QStringLiteral("malformed request"));
}

void TestControlSecurity::staleness_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("stale");
    QTest::newRow("just sent") << qint64(0) << false;
    // The limit is inclusive: an age of exactly ANSWER_WAIT_MS still passes, and one millisecond
    // more is stale.
    QTest::newRow("at the end of the wait") << qint64(control::ANSWER_WAIT_MS) << false;
    QTest::newRow("after the wait") << qint64(control::ANSWER_WAIT_MS + 1) << true;
    QTest::newRow("an hour old") << qint64(3600 * 1000) << true;
    // A negative age puts the send time after now. A clock that far ahead is treated like an old
    // request, so a future stamp cannot keep a request fresh for longer.
    QTest::newRow("from the future") << -qint64(control::ANSWER_WAIT_MS + 1) << true;
}

void TestControlSecurity::staleness()
{
    QFETCH(qint64, age);
    QFETCH(bool, stale);
    // A fixed time makes the rows independent of the real clock. An age of 3600000 gives a send
    // time of 996400000.
    const qint64 now = 1'000'000'000;
    QCOMPARE(control::is_stale(now - age, now), stale);
}

void TestControlSecurity::server_drops_a_request_its_client_gave_up_on_data()
{
    QTest::addColumn<QByteArray>("stamp"); // "now", "" or milliseconds to add to now
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("toggled");
    QTest::newRow("fresh") << QByteArray("0") << QByteArray("ok\n") << true;
    QTest::newRow("unstamped") << QByteArray() << QByteArray("ok\n") << true;
    // By then the client has stopped waiting. If the toggle still ran, a user who tried again
    // would have toggled twice.
    QTest::newRow("sent before the client's wait")
        << QByteArray::number(-control::ANSWER_WAIT_MS - 1000) << QByteArray("error request expired\n") << false;
    QTest::newRow("from the future") << QByteArray::number(60 * 1000) << QByteArray("error request expired\n") << false;
}

void TestControlSecurity::server_drops_a_request_its_client_gave_up_on()
{
    QFETCH(QByteArray, stamp);
    QFETCH(QByteArray, answer);
    QFETCH(bool, toggled);
    Translator::setup("zh");
    const QString name = _dir->filePath("zelmo.sock");
    // The engine, the counter and the claim are declared before the server, so they are still
    // there when it is destroyed.
    TimerEngine engine;
    int toggles = 0;
    ControlActions actions;
    actions.toggle = [&] { ++toggles; };
    InstanceClaim claim = claim_instance(name);
    QVERIFY2(claim.server, qPrintable(claim.error));
    ControlServer server(std::move(claim), &engine, std::move(actions));

    QByteArray line = "zelmo/1 toggle\n";
    // The rows hold offsets and the clock is read here, because all rows are built before the
    // first one runs. An empty stamp keeps the line without an @ word.
    if (!stamp.isEmpty())
        line = "zelmo/1 @" + QByteArray::number(control::now_ms() + stamp.toLongLong()) + " toggle\n";
    QLocalSocket socket;
    socket.connectToServer(name);
    QVERIFY(socket.waitForConnected(1000));
    QByteArray received;
    connect(&socket, &QLocalSocket::readyRead, &socket, [&] { received += socket.readAll(); });
    socket.write(line);
    // Server and socket share this thread, so the server can answer only while this macro runs the
    // event loop. The server closes the connection after its answer, which marks the answer as
    // complete.
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 3000);
    received += socket.readAll();
    QCOMPARE(received, answer);
    QCOMPARE(toggles, toggled ? 1 : 0);
}

void TestControlSecurity::answer_lines_are_bounded_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QByteArray>("sent"); // "endless": a line that never ends
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    // "ok ", the text and the line break fill the bound.
    const QByteArray longest(control::MAX_ANSWER_BYTES - 4, 'a');
    // 3 bytes for "ok ", MAX_ANSWER_BYTES - 4 for the text and 1 for the line break make exactly
    // MAX_ANSWER_BYTES. The command prints the text without its kind.
    QTest::newRow("at the bound") << "status"
                                  << "ok " + longest + '\n'
                                  << control::EXIT_OK << longest + '\n';
    QTest::newRow("one byte over") << "status"
                                   << "ok " + longest + "a\n"
                                   << control::EXIT_PROTOCOL << QByteArray();
    // The bound is already full without a line break, so no further byte could make this a valid
    // line.
    QTest::newRow("one byte over, never ended") << "status"
                                                << "ok " + longest + 'a' << control::EXIT_PROTOCOL << QByteArray();
    QTest::newRow("endless") << "status" << QByteArray("endless") << control::EXIT_PROTOCOL << QByteArray();
    // The first event is within the bound and is printed as it comes; the second ends the watch
    // without any of it reaching the output.
    QTest::newRow("watch line over the bound")
        << "watch"
        << "event {\"text\":\"1\"}\nevent " + QByteArray(control::MAX_ANSWER_BYTES, '{') + '\n'
        << control::EXIT_PROTOCOL << QByteArray("{\"text\":\"1\"}\n");
}

void TestControlSecurity::answer_lines_are_bounded()
{
    QFETCH(QString, verb);
    QFETCH(QByteArray, sent);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    const QString name = _dir->filePath("zelmo.sock");
    FakeServer server(name, [&](int fd) {
        if (sent != "endless") {
            send_all(fd, sent);
            return;
        }
        // Until the client hangs up; a client that kept reading would never return.
        const QByteArray chunk = "ok " + QByteArray(64 * 1024, 'x');
        while (send_all(fd, chunk)) {}
    });
    // The result of find_verb is dereferenced unchecked, so the verb column has to hold known
    // names.
    const Run run = run_command(name, {control::find_verb(verb)->verb, QString()});
    QCOMPARE(run.status, status);
    QCOMPARE(run.out, out);
    if (status == control::EXIT_PROTOCOL)
        QCOMPARE(run.err, QByteArray("zelmoctl: the running zelmo sent a line longer than 8192 bytes\n"));
}

void TestControlSecurity::printable_text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("printed");
    QTest::newRow("plain") << "专注 12:34 - next: focus"
                           << "专注 12:34 - next: focus";
    // Just the control characters go. The printable rest of a sequence stays visible as ordinary
    // text.
    QTest::newRow("escape sequence") << "\x1b[2J\x1b]0;title\x07ok"
                                     << "[2J]0;titleok";
    // U+009B is a single character that terminals may take for ESC followed by "[", so dropping
    // ESC alone would not be enough.
    QTest::newRow("C1 CSI") << QString(QChar(0x9b)) + "31m red"
                            << "31m red";
    QTest::newRow("backspace, carriage return, tab, DEL") << "a\bb\rc\td\x7f"
                                                          << "abcd";
    // Put together from parts, because a literal with a NUL inside would be cut off there.
    QTest::newRow("NUL") << QString("a") + QChar(0) + "b"
                         << "ab";
    // The override would show "001" as "100" without changing the characters themselves.
    QTest::newRow("right-to-left override") << QString::fromUtf8("paid \u202E001\u202C due") << "paid 001 due";
    QTest::newRow("zero-width space and joiner, BOM") << QString::fromUtf8("a\u200Bb\u2060c\uFEFFd") << "abcd";
    // These take two UTF-16 units each, so the filter has to judge whole code points. The next row
    // has such a pair that must stay, which rules out dropping surrogates wholesale.
    QTest::newRow("tag characters beyond the first plane") << QString::fromUtf8("ok\U000E0041\U000E007F") << "ok";
    QTest::newRow("other planes stay") << QString::fromUtf8("🍅 25") << QString::fromUtf8("🍅 25");
}

void TestControlSecurity::printable_text()
{
    QFETCH(QString, text);
    QFETCH(QString, printed);
    QCOMPARE(control::printable(text), printed);
}

void TestControlSecurity::printed_answers_cannot_drive_the_terminal()
{
    const QString name = _dir->filePath("zelmo.sock");
    {
        // C2 9B is the UTF-8 form of U+009B, so this control character appears only once the line
        // is decoded.
        FakeServer server(name, [](int fd) { send_all(fd, "ok \x1b[2J\x1b]0;owned\x07status\xc2\x9b\n"); });
        const Run status = run_command(name, {control::Verb::status, QString()});
        QCOMPARE(status.status, control::EXIT_OK);
        QCOMPARE(status.out, QByteArray("[2J]0;ownedstatus\n"));
    }
    // FakeServer leaves its socket file behind, and binding to an existing path fails, which would
    // abort the run. The inner blocks make sure the previous server is gone first.
    QFile::remove(name);
    {
        FakeServer server(name, [](int fd) { send_all(fd, "refused \x1b[31mno\n"); });
        QCOMPARE(run_command(name, {control::Verb::pause, QString()}).err, QByteArray("zelmoctl: [31mno\n"));
    }
    QFile::remove(name);
    {
        // The watch's plain text comes out of JSON, where an escape is spelled \u001b.
        FakeServer server(name, [](int fd) { send_all(fd, "event {\"text\":\"\\u001b[2J12:00\"}\nbye\n"); });
        // With plain set, the text member is printed instead of the JSON object. A filter applied
        // to the raw line would find no control character in it.
        QCOMPARE(run_command(name, {control::Verb::watch, QString()}, true, true).out, QByteArray("[2J12:00\n"));
    }
}

// A zelmo that is stopped still has its connections taken by the system; a
// panel must hear that it is there but silent, not nothing at all.
void TestControlSecurity::silent_zelmo_is_watched_as_not_responding()
{
    const QString name = _dir->filePath("zelmo.sock");
    control::set_watch_answer_wait_for_testing(200);
    // Written by this thread and read by the server's. It is declared before the server, whose
    // destructor waits for the loop that reads it.
    std::atomic<bool> reader_done{false};
    FakeServer server(name, [&](int) {
        while (!reader_done)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    const Run run = run_command(name, {control::Verb::watch, QString()}, false, true);
    // Set before the first check: a failing check returns at once, and the server's destructor
    // would then wait forever for a loop that nobody ends.
    reader_done = true;
    QCOMPARE(run.status, control::EXIT_OK);
    const QJsonObject object = QJsonDocument::fromJson(run.out).object();
    // The object says that zelmo is running and puts the trouble in class and alt, so a panel can
    // tell silence from absence.
    QCOMPARE(object.value("running"), QJsonValue(true));
    QCOMPARE(object.value("class"), QJsonValue("not-responding"));
    QCOMPARE(object.value("alt"), QJsonValue("not-responding"));
    QCOMPARE(object.value("text"), QJsonValue(""));
}

QTEST_GUILESS_MAIN(TestControlSecurity)
#include "tst_control_security.moc"
