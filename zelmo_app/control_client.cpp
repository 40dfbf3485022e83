#include "zelmo_app/control_client.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include "zelmo_app/command_line.h"

namespace zelmo::control {

namespace {

// What is left of the answer stream after the last whole line, and how much of
// it has been searched for a line break already.
struct LineBuffer
{
    QByteArray bytes;
    qsizetype scanned = 0;
};

enum class LineRead { line, ended, too_long };

// Reads the next whole line into `line`: ended when the connection ended or
// the deadline passed first; too_long when MAX_ANSWER_BYTES came without a
// line break. Each byte is searched once and the buffer never grows past the
// bound, however fast a peer sends.
LineRead read_line(QLocalSocket &socket, LineBuffer &buffer, QByteArray &line, QDeadlineTimer deadline)
{
    while (true) {
        const qsizetype end = buffer.bytes.indexOf('\n', buffer.scanned);
        if (end >= 0) {
            line = buffer.bytes.left(end);
            buffer.bytes.remove(0, end + 1);
            buffer.scanned = 0;
            return LineRead::line;
        }
        buffer.scanned = buffer.bytes.size();
        if (buffer.bytes.size() >= MAX_ANSWER_BYTES)
            return LineRead::too_long;
        if (socket.bytesAvailable() == 0) {
            if (!socket.isOpen() || socket.state() == QLocalSocket::UnconnectedState)
                return LineRead::ended;
            if (!socket.waitForReadyRead(int(deadline.remainingTime())) && socket.bytesAvailable() == 0)
                return LineRead::ended;
        }
        if (!socket.isOpen())
            return LineRead::ended;
        buffer.bytes += socket.read(MAX_ANSWER_BYTES - buffer.bytes.size());
    }
}

enum class Sent { sent, not_running, unsafe };

// Sends `request` stamped with the time, so that the server can drop it once
// we have stopped waiting. Only a folder that this user alone can write to is
// asked: anyone else could listen in zelmo's place there.
Sent connect_and_send(QLocalSocket &socket, const QString &name, Request request, int timeout_ms,
                      QString *error)
{
    switch (check_server_dir(name, error)) {
    case DirCheck::private_dir:
        break;
    case DirCheck::missing:
        return Sent::not_running;
    case DirCheck::unsafe:
        return Sent::unsafe;
    }
    const QDeadlineTimer deadline(timeout_ms);
    // Qt's own buffer stays as small as ours.
    socket.setReadBufferSize(MAX_ANSWER_BYTES);
    socket.connectToServer(name);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return Sent::not_running;
    request.sent_ms = now_ms();
    socket.write(encode_request(request));
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())) && socket.bytesToWrite() > 0)
        return Sent::not_running;
    return Sent::sent;
}

void print_line(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = printable(text).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

QString printable(QString text)
{
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return text;
}

std::optional<Answer> ask(const QString &name, const Request &request, int timeout_ms)
{
    const QDeadlineTimer deadline(timeout_ms);
    QLocalSocket socket;
    QString error;
    if (connect_and_send(socket, name, request, timeout_ms, &error) != Sent::sent)
        return std::nullopt;
    LineBuffer buffer;
    QByteArray line;
    if (read_line(socket, buffer, line, deadline) != LineRead::line)
        return std::nullopt;
    return decode_answer(line);
}

int run_request(const QString &name, const Request &request, bool plain, std::FILE *out, std::FILE *err)
{
    QLocalSocket socket;
    QString error;
    switch (connect_and_send(socket, name, request, ANSWER_WAIT_MS, &error)) {
    case Sent::sent:
        break;
    case Sent::not_running:
        print_line(err, QStringLiteral("zelmo: no zelmo is running"));
        return command_line::EXIT_NOT_RUNNING;
    case Sent::unsafe:
        print_line(err, QStringLiteral("zelmo: ") + error + QStringLiteral(", so no command is sent there"));
        return command_line::EXIT_NOT_RUNNING;
    }
    const bool watch = request.verb == QLatin1String("watch");
    // The server drops a request older than ANSWER_WAIT_MS, so that is how long
    // an answer may take.
    const QDeadlineTimer answer_deadline(ANSWER_WAIT_MS);
    LineBuffer buffer;
    QByteArray line;
    bool watching = false;
    LineRead read;
    while ((read = read_line(socket, buffer, line, watching ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                            : answer_deadline))
           == LineRead::line) {
        const std::optional<Answer> answer = decode_answer(line);
        if (!answer)
            break;
        switch (answer->kind) {
        case AnswerKind::ok:
            if (!answer->text.isEmpty())
                print_line(out, answer->text);
            return command_line::EXIT_OK;
        case AnswerKind::refused:
            print_line(err, QStringLiteral("zelmo: ") + answer->text);
            return command_line::EXIT_NOT_NOW;
        case AnswerKind::error:
            print_line(err, QStringLiteral("zelmo: the running zelmo refused the request: ") + answer->text);
            return command_line::EXIT_PROTOCOL;
        case AnswerKind::event:
            if (!watch)
                break;
            watching = true;
            if (plain) {
                const QJsonObject object = QJsonDocument::fromJson(answer->text.toUtf8()).object();
                print_line(out, object.value(QStringLiteral("text")).toString());
            } else {
                print_line(out, answer->text);
            }
            continue;
        case AnswerKind::bye:
            return command_line::EXIT_OK;
        }
        break;
    }
    if (read == LineRead::too_long) {
        print_line(err, QStringLiteral("zelmo: the running zelmo sent a line longer than %1 bytes")
                            .arg(MAX_ANSWER_BYTES));
        return command_line::EXIT_PROTOCOL;
    }
    print_line(err, watching ? QStringLiteral("zelmo: the running zelmo ended")
                             : QStringLiteral("zelmo: the running zelmo did not answer"));
    return command_line::EXIT_NOT_RUNNING;
}

} // namespace zelmo::control
