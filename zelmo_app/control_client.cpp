#include "zelmo_app/control_client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QThread>

#include "zelmo_app/command_line.h"

#ifdef Q_OS_UNIX
#include <poll.h>
#include <stdio.h>
#endif

namespace zelmo::control {

namespace {

// Reads the next whole line into `line`; false when the connection ended or
// `timeout_ms` passed first (-1 waits for ever).
bool read_line(QLocalSocket &socket, QByteArray &buffer, QByteArray &line, int timeout_ms)
{
    while (true) {
        const qsizetype end = buffer.indexOf('\n');
        if (end >= 0) {
            line = buffer.left(end);
            buffer.remove(0, end + 1);
            return true;
        }
        if (!socket.isOpen())
            return false;
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeout_ms)) {
            if (socket.isOpen())
                buffer += socket.readAll();
            if (!buffer.contains('\n'))
                return false;
            continue;
        }
        buffer += socket.readAll();
    }
}

bool connect_and_send(QLocalSocket &socket, const QString &name, const Request &request, int timeout_ms)
{
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeout_ms))
        return false;
    socket.write(encode_request(request));
    return socket.waitForBytesWritten(timeout_ms) || socket.bytesToWrite() == 0;
}

// False when the stream is closed.
bool print_line(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    return std::fflush(stream) == 0 && !std::ferror(stream);
}

} // namespace

std::optional<Answer> ask(const QString &name, const Request &request, int timeout_ms)
{
    QLocalSocket socket;
    if (!connect_and_send(socket, name, request, timeout_ms))
        return std::nullopt;
    QByteArray buffer, line;
    if (!read_line(socket, buffer, line, timeout_ms))
        return std::nullopt;
    return decode_answer(line);
}

int run_request(const QString &name, const Request &request, std::FILE *out, std::FILE *err)
{
    constexpr int ANSWER_TIMEOUT_MS = 5000;
    const auto fail = [err](int status, const QString &message) {
        print_line(err, QStringLiteral("zelmoctl: ") + message);
        return status;
    };
    QLocalSocket socket;
    if (!connect_and_send(socket, name, request, ANSWER_TIMEOUT_MS)) {
        // Nothing there, a socket left by a crash or one of another user fail
        // at once; a zelmo that is there but takes no connection lets it wait.
        switch (socket.error()) {
        case QLocalSocket::ServerNotFoundError:
        case QLocalSocket::ConnectionRefusedError:
        case QLocalSocket::SocketAccessError:
            break;
        default:
            return fail(command_line::EXIT_NO_ANSWER, QStringLiteral("zelmo is running but did not answer in time"));
        }
        return fail(command_line::EXIT_NOT_RUNNING, QStringLiteral("no zelmo is running"));
    }
    QByteArray buffer, line;
    if (!read_line(socket, buffer, line, ANSWER_TIMEOUT_MS)) {
        if (socket.state() == QLocalSocket::ConnectedState)
            return fail(command_line::EXIT_NO_ANSWER, QStringLiteral("zelmo is running but did not answer in time"));
        return fail(command_line::EXIT_NOT_RUNNING, QStringLiteral("zelmo ended before it answered"));
    }
    const std::optional<Answer> answer = decode_answer(line);
    switch (answer ? answer->kind : AnswerKind::event) {
    case AnswerKind::ok:
        if (!answer->text.isEmpty())
            print_line(out, answer->text);
        return command_line::EXIT_OK;
    case AnswerKind::refused:
        return fail(command_line::EXIT_NOT_NOW, answer->text);
    case AnswerKind::busy:
        return fail(command_line::EXIT_NO_ANSWER, QStringLiteral("zelmo is busy with other clients; try again"));
    case AnswerKind::error:
        return fail(command_line::EXIT_PROTOCOL,
                    QStringLiteral("the running zelmo did not understand the request: ") + answer->text);
    case AnswerKind::event:
    case AnswerKind::bye:
        break;
    }
    return fail(command_line::EXIT_PROTOCOL, QStringLiteral("the running zelmo gave an answer zelmoctl does not understand"));
}

namespace {

// What a watch prints while no zelmo runs: a panel shows nothing and keeps
// its module.
QByteArray not_running_json()
{
    return QJsonDocument(QJsonObject{
                             {QStringLiteral("running"), false},
                             {QStringLiteral("text"), QString()},
                             {QStringLiteral("tooltip"), QStringLiteral("zelmo is not running")},
                             {QStringLiteral("class"), QStringLiteral("not-running")},
                             {QStringLiteral("alt"), QStringLiteral("not-running")},
                             {QStringLiteral("percentage"), 0},
                         })
        .toJson(QJsonDocument::Compact);
}

// Waits up to `ms`, or less when the reader of `out` has gone; true when it has.
bool wait_unless_output_closed(std::FILE *out, int ms)
{
#ifdef Q_OS_UNIX
    pollfd fd = {::fileno(out), 0, 0};
    return ::poll(&fd, 1, ms) > 0 && (fd.revents & (POLLERR | POLLHUP)) != 0;
#else
    QThread::msleep(ms);
    return std::ferror(out) != 0;
#endif
}

// Sleeps until `socket` has something to read or the reader of `out` has
// gone, so a quiet watch costs no wake-ups; true when the reader has gone.
bool wait_for_input_unless_output_closed(QLocalSocket &socket, std::FILE *out, int fallback_ms)
{
#ifdef Q_OS_UNIX
    Q_UNUSED(fallback_ms);
    pollfd fds[2] = {{int(socket.socketDescriptor()), POLLIN, 0}, {::fileno(out), 0, 0}};
    if (fds[0].fd < 0)
        return false;
    ::poll(fds, 2, -1);
    return (fds[1].revents & (POLLERR | POLLHUP)) != 0;
#else
    socket.waitForReadyRead(fallback_ms);
    return std::ferror(out) != 0;
#endif
}

} // namespace

int watch(const QString &name, bool plain, std::FILE *out, std::FILE *err)
{
    // A zelmo that starts is followed within this long.
    constexpr int RETRY_MS = 1000;
    // How often a quiet connection checks that someone still reads the output,
    // where the wait cannot watch both at once.
    constexpr int OUTPUT_CHECK_MS = 2000;
    QByteArray last_printed;
    // Prints one object, unless it is the one printed last; false once the output is closed.
    const auto show = [&](const QByteArray &json) {
        if (json == last_printed)
            return true;
        last_printed = json;
        if (!plain)
            return print_line(out, QString::fromUtf8(json));
        return print_line(out, QJsonDocument::fromJson(json).object().value(QStringLiteral("text")).toString());
    };
    const QByteArray not_running = not_running_json();
    while (true) {
        QLocalSocket socket;
        bool busy = false;
        if (connect_and_send(socket, name, {Verb::watch, QString()}, RETRY_MS)) {
            QByteArray buffer, line;
            while (true) {
                if (!buffer.contains('\n') && socket.bytesAvailable() == 0
                    && wait_for_input_unless_output_closed(socket, out, OUTPUT_CHECK_MS))
                    return command_line::EXIT_OK;
                if (!read_line(socket, buffer, line, OUTPUT_CHECK_MS)) {
                    if (socket.state() != QLocalSocket::ConnectedState)
                        break;
                    if (wait_unless_output_closed(out, 0))
                        return command_line::EXIT_OK;
                    continue;
                }
                const std::optional<Answer> answer = decode_answer(line);
                if (!answer || answer->kind == AnswerKind::error) {
                    print_line(err, QStringLiteral("zelmoctl: the running zelmo did not understand the request"));
                    return command_line::EXIT_PROTOCOL;
                }
                busy = answer->kind == AnswerKind::busy;
                if (answer->kind != AnswerKind::event)
                    break;
                if (!show(answer->text.toUtf8()))
                    return command_line::EXIT_OK;
            }
        }
        // Turned away at the limit, zelmo still runs: only try again.
        if (!busy && !show(not_running))
            return command_line::EXIT_OK;
        if (wait_unless_output_closed(out, RETRY_MS))
            return command_line::EXIT_OK;
    }
}

} // namespace zelmo::control
