#include "zelmo_app/control_client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include "zelmo_app/command_line.h"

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

void print_line(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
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
    QLocalSocket socket;
    if (!connect_and_send(socket, name, request, ANSWER_TIMEOUT_MS)) {
        print_line(err, QStringLiteral("zelmoctl: no zelmo is running"));
        return command_line::EXIT_NOT_RUNNING;
    }
    QByteArray buffer, line;
    if (read_line(socket, buffer, line, ANSWER_TIMEOUT_MS)) {
        if (const std::optional<Answer> answer = decode_answer(line)) {
            switch (answer->kind) {
            case AnswerKind::ok:
                if (!answer->text.isEmpty())
                    print_line(out, answer->text);
                return command_line::EXIT_OK;
            case AnswerKind::refused:
                print_line(err, QStringLiteral("zelmoctl: ") + answer->text);
                return command_line::EXIT_NOT_NOW;
            case AnswerKind::error:
            case AnswerKind::busy:
                print_line(err, QStringLiteral("zelmoctl: the running zelmo refused the request: ") + answer->text);
                return command_line::EXIT_PROTOCOL;
            case AnswerKind::event:
            case AnswerKind::bye:
                break;
            }
        }
    }
    print_line(err, QStringLiteral("zelmoctl: the running zelmo did not answer"));
    return command_line::EXIT_NOT_RUNNING;
}

int watch(const QString &name, bool plain, std::FILE *out, std::FILE *err)
{
    QLocalSocket socket;
    if (!connect_and_send(socket, name, {Verb::watch, QString()}, 5000)) {
        print_line(err, QStringLiteral("zelmoctl: no zelmo is running"));
        return command_line::EXIT_NOT_RUNNING;
    }
    QByteArray buffer, line;
    while (read_line(socket, buffer, line, -1)) {
        const std::optional<Answer> answer = decode_answer(line);
        if (!answer || answer->kind == AnswerKind::bye)
            return command_line::EXIT_OK;
        if (answer->kind != AnswerKind::event)
            continue;
        if (plain) {
            const QJsonObject object = QJsonDocument::fromJson(answer->text.toUtf8()).object();
            print_line(out, object.value(QStringLiteral("text")).toString());
        } else {
            print_line(out, answer->text);
        }
    }
    print_line(err, QStringLiteral("zelmoctl: the running zelmo ended"));
    return command_line::EXIT_NOT_RUNNING;
}

} // namespace zelmo::control
