// SPDX-License-Identifier: MIT
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "zelmo_app/platform/window_rules.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

using namespace zelmo;
using namespace zelmo::platform;

namespace {

// A compositor's IPC socket that takes one message and answers it with `reply`
// (a whole i3-ipc message), or with nothing when `reply` is empty.
class FakeCompositor
{
public:
    // Binds and listens in the calling thread, so a client can connect as soon as the constructor
    // returns, even before the thread reaches accept(). Tests must check `bound` first.
    FakeCompositor(const QString &path, QByteArray reply)
    {
        _listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // The zeroed address supplies the terminating null, which the copy leaves out.
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        bound = ::bind(_listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
                && ::listen(_listener, 1) == 0;
        if (!bound)
            return;
        // The lambda owns its reply but uses this object's members through `this`, so the object
        // must stay in place and outlive the thread.
        _thread = std::thread([this, reply = std::move(reply)] {
            // Blocks until a client connects. take() and the destructor join this thread, so each
            // bound compositor needs one client.
            const int client = ::accept(_listener, nullptr, nullptr);
            if (client < 0)
                return;
            char buffer[256];
            ssize_t n;
            // The header, then as much payload as it announces.
            while ((n = ::recv(client, buffer, sizeof(buffer), 0)) > 0) {
                received.append(buffer, int(n));
                // The header is 14 bytes: 6 of magic, 4 of length, 4 of type. The length sits at
                // offset 6 and may be read only once all 14 are there. For the payload "abc" the
                // loop stops at 17 bytes.
                if (received.size() >= 14
                    && received.size() >= 14 + qFromLittleEndian<quint32>(received.constData() + 6))
                    break;
            }
            // MSG_NOSIGNAL turns a client that has already hung up into an error instead of a
            // SIGPIPE, which would end the whole test program.
            if (!reply.isEmpty())
                (void)::send(client, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
            // Waits for the client to hang up, as a compositor keeps the connection.
            while (::recv(client, buffer, sizeof(buffer), 0) > 0) {}
            ::close(client);
        });
    }
    // Joins before closing, since the thread still uses the listener. Destroying a joinable
    // std::thread would terminate the program; after take() or a failed bind there is nothing to
    // join.
    ~FakeCompositor()
    {
        if (_thread.joinable())
            _thread.join();
        ::close(_listener);
    }
    // Only after the exchange: the thread has written it by then.
    QByteArray take()
    {
        // The join makes reading `received` free of a race, and it returns once the client has
        // closed its end. A second call skips it and gives the same bytes.
        if (_thread.joinable())
            _thread.join();
        return received;
    }

    bool bound = false;
    QByteArray received;

private:
    int _listener = -1;
    std::thread _thread;
};

QByteArray reply(const QByteArray &payload)
{
    // An i3-ipc reply to a command has the same framing and type number as the request, so the
    // request builder serves for both.
    return i3_ipc_message(I3_IPC_RUN_COMMAND, payload);
}

} // namespace

class TestWindowRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void message_framing();
    void socket_from_the_environment_data();
    void socket_from_the_environment();
    void rule_sent_once_and_answered_data();
    void rule_sent_once_and_answered();
    void no_compositor_no_message();
    void silent_compositor_does_not_hold_up_the_start();
    void focus_command_names_one_window_data();
    void focus_command_names_one_window();
    void focus_asked_of_sway_alone();

private:
    // Made anew for each row by init(). A socket file outlives its socket, so with a shared
    // directory the next bind() to ipc.sock would fail.
    std::optional<QTemporaryDir> _dir;
};

void TestWindowRules::init()
{
    _dir.emplace();
    QVERIFY(_dir->isValid());
    // The tests may run inside a real sway or i3 session; without this they would send commands to
    // it.
    qunsetenv("SWAYSOCK");
    qunsetenv("I3SOCK");
}

void TestWindowRules::cleanup()
{
    qunsetenv("SWAYSOCK");
    qunsetenv("I3SOCK");
    _dir.reset();
}

void TestWindowRules::message_framing()
{
    // Length and type little-endian, whatever the machine's order.
    QCOMPARE(i3_ipc_message(0, "abc"), QByteArray("i3-ipc\x03\0\0\0\0\0\0\0abc", 17));
    // The payload is 0x0304 = 772 bytes, so the length reads 04 03 and the type 0x0102 reads 02
    // 01. Unequal bytes expose a swapped order, which the small numbers above would show less
    // clearly.
    QCOMPARE(i3_ipc_message(0x0102, QByteArray(0x0304, 'x')).left(14),
             QByteArray("i3-ipc\x04\x03\0\0\x02\x01\0\0", 14));
}

void TestWindowRules::socket_from_the_environment_data()
{
    QTest::addColumn<QByteArray>("sway");
    QTest::addColumn<QByteArray>("i3");
    QTest::addColumn<QString>("expected"); // "" none, else "kind:socket"

    // A null QByteArray stands for an unset variable, and an empty one for a variable set to
    // nothing. The test tells them apart with isNull().
    QTest::newRow("none") << QByteArray() << QByteArray() << "";
    QTest::newRow("sway") << QByteArray("/run/s.sock") << QByteArray() << "sway:/run/s.sock";
    QTest::newRow("i3") << QByteArray() << QByteArray("/run/i.sock") << "i3:/run/i.sock";
    // Both set: sway's own is taken.
    QTest::newRow("sway with I3SOCK") << QByteArray("/run/s.sock") << QByteArray("/run/i.sock") << "sway:/run/s.sock";
    QTest::newRow("empty means unset") << QByteArray("") << QByteArray("") << "";
}

void TestWindowRules::socket_from_the_environment()
{
    QFETCH(QByteArray, sway);
    QFETCH(QByteArray, i3);
    QFETCH(QString, expected);
    if (!sway.isNull())
        qputenv("SWAYSOCK", sway);
    if (!i3.isNull())
        qputenv("I3SOCK", i3);
    const std::optional<CompositorIpc> ipc = compositor_ipc();
    const QString got =
        !ipc ? QString()
             : (ipc->kind == CompositorIpc::Kind::sway ? QStringLiteral("sway:") : QStringLiteral("i3:")) + ipc->socket;
    QCOMPARE(got, expected);
}

void TestWindowRules::rule_sent_once_and_answered_data()
{
    // The variable names the kind of compositor, and the expected command follows it: sway matches
    // windows by app_id, i3 by class.
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("taken");

    QTest::newRow("sway takes it") << QByteArray("SWAYSOCK") << reply(R"([{"success":true}])")
                                   << QByteArray(R"(no_focus [app_id="zelmo"])") << true;
    QTest::newRow("i3 refuses it") << QByteArray("I3SOCK")
                                   << reply(R"([{"success":false,"parse_error":true,"error":"Expected one of"}])")
                                   << QByteArray(R"(no_focus [class="zelmo"])") << false;
    QTest::newRow("not i3-ipc") << QByteArray("SWAYSOCK") << QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n")
                                << QByteArray(R"(no_focus [app_id="zelmo"])") << false;
    // 20 bytes are the 14 of the header and 6 of the 18 it announces. The fake then keeps the
    // connection open, so the missing bytes never come.
    QTest::newRow("reply cut short") << QByteArray("SWAYSOCK") << reply(R"([{"success":true}])").left(20)
                                     << QByteArray(R"(no_focus [app_id="zelmo"])") << false;
}

void TestWindowRules::rule_sent_once_and_answered()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, command);
    QFETCH(bool, taken);
    const QString path = _dir->filePath(QStringLiteral("ipc.sock"));
    FakeCompositor compositor(path, answer);
    QVERIFY(compositor.bound);
    qputenv(variable.constData(), QFile::encodeName(path));

    QCOMPARE(ask_compositor_not_to_focus(QStringLiteral("zelmo")), taken);
    // take() waits for the client to hang up, so this also needs the function to have closed its
    // connection. The command must arrive intact whatever the answer was.
    QCOMPARE(compositor.take(), i3_ipc_message(I3_IPC_RUN_COMMAND, command));
}

void TestWindowRules::no_compositor_no_message()
{
    QVERIFY(!ask_compositor_not_to_focus(QStringLiteral("zelmo")));
    // A variable left behind by a compositor that has gone: nothing listens there.
    qputenv("SWAYSOCK", QFile::encodeName(_dir->filePath(QStringLiteral("gone.sock"))));
    QVERIFY(!ask_compositor_not_to_focus(QStringLiteral("zelmo")));
}

void TestWindowRules::silent_compositor_does_not_hold_up_the_start()
{
    const QString path = _dir->filePath(QStringLiteral("ipc.sock"));
    // An empty reply makes the fake read the message and then stay silent with the connection
    // open.
    FakeCompositor compositor(path, QByteArray());
    QVERIFY(compositor.bound);
    qputenv("SWAYSOCK", QFile::encodeName(path));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!ask_compositor_not_to_focus(QStringLiteral("zelmo")));
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    // Shows that the message did arrive, so the false above came from waiting in vain and not from
    // a failed connection.
    QVERIFY(!compositor.take().isEmpty());
}

void TestWindowRules::focus_command_names_one_window_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("command"); // null: none

    QTest::newRow("plain") << QStringLiteral("历史记录") << QByteArray(R"([pid=42 title="^历史记录$"] focus)");
    // Each special character gains a backslash, so a.b becomes a\.b and the backslash itself is
    // doubled. The anchors ^ and $ make the whole title match, not a part of it.
    QTest::newRow("regex characters are literal")
        << QStringLiteral("a.b (x) [y] 1+1? $\\")
        << QByteArray(R"([pid=42 title="^a\.b \(x\) \[y\] 1\+1\? \$\\$"] focus)");
    QTest::newRow("a quote would end the value") << QStringLiteral("say \"hi\"") << QByteArray();
    QTest::newRow("no title") << QString() << QByteArray();
}

void TestWindowRules::focus_command_names_one_window()
{
    QFETCH(QString, title);
    QFETCH(QByteArray, command);
    // A missing command becomes an empty array, which equals the null one in the table.
    QCOMPARE(focus_command(42, title).value_or(QByteArray()), command);
}

void TestWindowRules::focus_asked_of_sway_alone()
{
    const QString path = _dir->filePath(QStringLiteral("ipc.sock"));
    {
        // The inner scope ends this listener before the i3 half, which reuses the path. The
        // refusal in the reply, not a failed send, is what makes the result false.
        FakeCompositor sway(path, reply(R"([{"success":false,"error":"No matching node."}])"));
        QVERIFY(sway.bound);
        qputenv("SWAYSOCK", QFile::encodeName(path));
        QVERIFY(!ask_compositor_to_focus(7, QStringLiteral("设置")));
        QCOMPARE(sway.take(), i3_ipc_message(I3_IPC_RUN_COMMAND, R"([pid=7 title="^设置$"] focus)"));
    }
    // i3 has no pid criterion: nothing is sent, and no one listens to be sure of that.
    qunsetenv("SWAYSOCK");
    qputenv("I3SOCK", QFile::encodeName(path));
    QVERIFY(!ask_compositor_to_focus(7, QStringLiteral("设置")));
}

// Nothing here draws, so a core application is enough and no display is needed.
QTEST_GUILESS_MAIN(TestWindowRules)
#include "tst_window_rules.moc"
