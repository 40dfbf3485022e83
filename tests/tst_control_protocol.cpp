// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "zelmo_app/control/control_protocol.h"
#include "zelmo_app/platform/windows_pipe.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace zelmo::control;

// Pins the text that the control commands and answers take on the wire, and the place where the
// endpoint and its lock file are named. A round trip checks the encoder against a literal line
// first and then feeds that line to the decoder, so both sides are held to the same bytes. Qt Test
// runs a slot ending in _data before its namesake and calls the latter once per row, with the
// columns fetched by name. The slots for one platform call the naming and folder functions
// directly, and some change environment variables of the whole test process.
class TestControlProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requests_round_trip_data();
    void requests_round_trip();
    void bad_requests_data();
    void bad_requests();
    void answers_round_trip_data();
    void answers_round_trip();
    void answers_stay_on_one_line();
    void unknown_answer_kind();
    void pipe_names_tell_users_and_sessions_apart();
#ifdef Q_OS_UNIX
    void server_lives_in_the_runtime_dir();
    void fallback_dir_is_private();
    void foreign_dir_is_refused();
#endif
#ifdef Q_OS_WIN
    void pipe_is_named_by_sid_and_session();
#endif
};

// The verb travels as an int and is cast back in the test, so the column needs no metatype for the
// enum.
void TestControlProtocol::requests_round_trip_data()
{
    QTest::addColumn<int>("verb");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("status") << int(Verb::status) << "" << QByteArray("zelmo/1 status\n");
    QTest::newRow("status json") << int(Verb::status) << "json" << QByteArray("zelmo/1 status json\n");
    QTest::newRow("start") << int(Verb::start) << "short-break" << QByteArray("zelmo/1 start short-break\n");
    QTest::newRow("restart-cycle") << int(Verb::restart_cycle) << "" << QByteArray("zelmo/1 restart-cycle\n");
    QTest::newRow("hello") << int(Verb::hello) << "" << QByteArray("zelmo/1 hello\n");
    QTest::newRow("activate") << int(Verb::activate) << "start-long-break"
                              << QByteArray("zelmo/1 activate start-long-break\n");
}

void TestControlProtocol::requests_round_trip()
{
    QFETCH(int, verb);
    QFETCH(QString, argument);
    QFETCH(QByteArray, line);
    const Request request{Verb(verb), argument};
    // The send time is left out here, which is why the expected lines have no @ word between the
    // version and the verb.
    QCOMPARE(encode_request(request), line);
    // The decoder takes a line without its line break: the 15 bytes of "zelmo/1 status\n" arrive
    // as 14.
    const DecodedRequest decoded = decode_request(line.chopped(1));
    QVERIFY2(decoded.request, qPrintable(decoded.error));
    QCOMPARE(*decoded.request, request);
}

// The expected errors show which check speaks first: version, then the shape of the words, then
// the verb, then its argument. "zelmo/1 STATUS" is malformed because capitals break the shape,
// while "zelmo/1 dance" is well formed and fails as an unknown command.
void TestControlProtocol::bad_requests_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << QByteArray() << "unsupported protocol version";
    QTest::newRow("no version") << QByteArray("status") << "unsupported protocol version";
    QTest::newRow("other version") << QByteArray("zelmo/2 status") << "unsupported protocol version";
    QTest::newRow("version only") << QByteArray("zelmo/1") << "malformed request";
    QTest::newRow("double space") << QByteArray("zelmo/1  status") << "malformed request";
    QTest::newRow("too many words") << QByteArray("zelmo/1 start focus now") << "malformed request";
    QTest::newRow("capitals") << QByteArray("zelmo/1 STATUS") << "malformed request";
    QTest::newRow("not UTF-8") << QByteArray("zelmo/1 st\xff\xfe") << "malformed request";
    // The explicit length of 15 keeps the bytes after the NUL; without it the array would end at
    // "zelmo/1 sta".
    QTest::newRow("NUL") << QByteArray("zelmo/1 sta\0tus", 15) << "malformed request";
    // A tab does not end the version word, so this fails as a version and not as a malformed
    // request.
    QTest::newRow("tab") << QByteArray("zelmo/1\tstatus") << "unsupported protocol version";
    QTest::newRow("non-ASCII word") << QByteArray("zelmo/1 stätus") << "malformed request";
    QTest::newRow("unknown verb") << QByteArray("zelmo/1 dance") << "unknown command";
    QTest::newRow("argument where none goes") << QByteArray("zelmo/1 pause now") << "unexpected argument";
    QTest::newRow("unknown phase") << QByteArray("zelmo/1 start nap") << "unknown argument";
    QTest::newRow("status in another format") << QByteArray("zelmo/1 status xml") << "unknown argument";
    QTest::newRow("start without a phase") << QByteArray("zelmo/1 start") << "missing argument";
    // Only the arguments of zelmo's own toasts are handed over.
    QTest::newRow("activate without arguments") << QByteArray("zelmo/1 activate") << "missing argument";
    QTest::newRow("activate with a command's") << QByteArray("zelmo/1 activate quit") << "unknown argument";
    QTest::newRow("activate with the old button's") << QByteArray("zelmo/1 activate start") << "unknown argument";
    // The prefix brings the line to MAX_REQUEST_BYTES + 8 bytes. The length is what gets reported,
    // not the unknown verb made of a's.
    QTest::newRow("at the bound") << QByteArray("zelmo/1 ") + QByteArray(MAX_REQUEST_BYTES, 'a') << "request too long";
}

void TestControlProtocol::bad_requests()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, error);
    const DecodedRequest decoded = decode_request(line);
    QVERIFY(!decoded.request);
    QCOMPARE(decoded.error, error);
}

void TestControlProtocol::answers_round_trip_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("line");
    // With no text there is no space after the kind either: "ok\n", not "ok \n".
    QTest::newRow("ok, empty") << int(AnswerKind::ok) << "" << QByteArray("ok\n");
    QTest::newRow("ok with text") << int(AnswerKind::ok) << "空闲 next" << QByteArray("ok 空闲 next\n");
    QTest::newRow("refused") << int(AnswerKind::refused) << "no phase" << QByteArray("refused no phase\n");
    QTest::newRow("error") << int(AnswerKind::error) << "unknown command" << QByteArray("error unknown command\n");
    QTest::newRow("event") << int(AnswerKind::event) << "{\"a\":1}" << QByteArray("event {\"a\":1}\n");
    QTest::newRow("bye") << int(AnswerKind::bye) << "" << QByteArray("bye\n");
    QTest::newRow("busy") << int(AnswerKind::busy) << "" << QByteArray("busy\n");
}

void TestControlProtocol::answers_round_trip()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QByteArray, line);
    const Answer answer{AnswerKind(kind), text};
    QCOMPARE(QString::fromUtf8(encode_answer(answer)), QString::fromUtf8(line));
    // Comparing optionals makes a line that fails to decode a plain mismatch, with no dereference
    // of an empty result.
    QCOMPARE(decode_answer(line.chopped(1)), std::optional<Answer>(answer));
}

void TestControlProtocol::answers_stay_on_one_line()
{
    // The line feed and the carriage return become one space each, hence the space before the
    // final line break. A line feed left in the text would end the answer early and make "lines"
    // look like a second one.
    QCOMPARE(encode_answer({AnswerKind::ok, "two\nlines\r"}), QByteArray("ok two lines \n"));
}

void TestControlProtocol::unknown_answer_kind()
{
    // The kind has to match the whole first word; "okay" merely begins with "ok".
    QVERIFY(!decode_answer("okay fine"));
    QVERIFY(!decode_answer(""));
}

void TestControlProtocol::pipe_names_tell_users_and_sessions_apart()
{
    const QString sid = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001");
    QCOMPARE(zelmo::platform::pipe_name_for(sid, 1), QStringLiteral("zelmo-") + sid + QStringLiteral("-1"));
    QVERIFY(zelmo::platform::pipe_name_for(sid, 1) != zelmo::platform::pipe_name_for(sid, 2));
    // Both SIDs end in 1001 and the session is the same, so the names differ only if the part
    // before the last number is kept too.
    QVERIFY(zelmo::platform::pipe_name_for(sid, 1)
            != zelmo::platform::pipe_name_for(QStringLiteral("S-1-5-21-1-2-3-1001"), 1));
}

#ifdef Q_OS_UNIX
void TestControlProtocol::server_lives_in_the_runtime_dir()
{
    qputenv("XDG_RUNTIME_DIR", "/run/user/4242");
    QCOMPARE(server_name(), QStringLiteral("/run/user/4242/zelmo.sock"));
    QCOMPARE(lock_file_name(server_name()), QStringLiteral("/run/user/4242/zelmo.sock.lock"));
    // A relative path would depend on the working directory, so a client and a server started in
    // different places would look for different sockets. It is ignored in favour of the temp
    // folder, where the uid keeps users apart.
    qputenv("XDG_RUNTIME_DIR", "relative/dir");
    QCOMPARE(server_name(), QDir::tempPath() + QStringLiteral("/zelmo-%1/zelmo.sock").arg(getuid()));
    qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(server_name(), QDir::tempPath() + QStringLiteral("/zelmo-%1/zelmo.sock").arg(getuid()));
}

void TestControlProtocol::fallback_dir_is_private()
{
    QTemporaryDir tmp;
    const QString name = tmp.filePath("zelmo-1/zelmo.sock");
    QString error;
    QVERIFY2(prepare_server_dir(name, &error), qPrintable(error));
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(tmp.filePath("zelmo-1")).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QVERIFY2(prepare_server_dir(name, &error), "an existing private folder is used again");
}

void TestControlProtocol::foreign_dir_is_refused()
{
    QTemporaryDir tmp;
    const QByteArray dir = QFile::encodeName(tmp.filePath("open"));
    QCOMPARE(::mkdir(dir.constData(), 0700), 0);
    // mkdir's mode is cut by the umask, so chmod is needed to get exactly 0755.
    QCOMPARE(::chmod(dir.constData(), 0755), 0);
    QString error;
    QVERIFY(!prepare_server_dir(tmp.filePath("open/zelmo.sock"), &error));
    QVERIFY2(error.contains("is not a private folder"), qPrintable(error));
}
#endif

#ifdef Q_OS_WIN
// Whatever USERNAME says, the pipe is named from the process's own token.
void TestControlProtocol::pipe_is_named_by_sid_and_session()
{
    const QByteArray saved = qgetenv("USERNAME");
    qputenv("USERNAME", "someone-else");
    const QString name = server_name();
    // Put back before the checks, because a failing check returns from the function at once.
    qputenv("USERNAME", saved);
    QVERIFY2(QRegularExpression(QStringLiteral("^zelmo-S-1-[0-9-]+-[0-9]+$")).match(name).hasMatch(), qPrintable(name));
    QVERIFY(!name.contains(QLatin1String("someone-else")));
    QCOMPARE(name, zelmo::platform::user_session_pipe_name().value_or(QString()));
    // A pipe name is no file path, so the lock file goes to the temp folder instead of beside the
    // endpoint.
    QCOMPARE(lock_file_name(name), QDir::temp().filePath(name + QStringLiteral(".lock")));
}
#endif

QTEST_GUILESS_MAIN(TestControlProtocol)
#include "tst_control_protocol.moc"
