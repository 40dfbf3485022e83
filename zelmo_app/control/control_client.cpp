// SPDX-License-Identifier: MIT
#include "zelmo_app/control/control_client.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QThread>

#include "zelmo_app/control/control_client_p.h"
#include "zelmo_app/control/exit_status.h"
#include "zelmo_app/platform/console.h"
#include "zelmo_app/platform/output_wait.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/platform/windows_pipe.h"
#include "zelmo_app/platform/windows_services.h"

namespace zelmo::control {

namespace {

// The waits below; tests shorten them (control_client_p.h).
int answer_wait_ms = ANSWER_WAIT_MS;
constexpr int WATCH_ANSWER_MS = 1500;
int watch_answer_ms = WATCH_ANSWER_MS;
std::function<bool(std::FILE *, const QString &)> console_writer;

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

enum class Sent { sent, not_running, no_answer, unsafe };

// Opens the pipe here rather than through Qt, so that its server can only
// identify us, and asks who serves it before anything is sent. Nothing when
// `socket` is connected.
std::optional<Sent> open_pipe(QLocalSocket &socket, const QString &name, int timeout_ms, QString *error)
{
    const platform::PipeOpen pipe = platform::open_pipe_client(name, timeout_ms);
    switch (pipe.result) {
    case platform::PipeOpenResult::opened:
        break;
    case platform::PipeOpenResult::not_found:
        return Sent::not_running;
    case platform::PipeOpenResult::busy:
        return Sent::no_answer;
    case platform::PipeOpenResult::refused:
        // zelmo's own pipe lets its user in: this one was made by someone else.
        *error = QStringLiteral("the pipe %1 belongs to another user").arg(name);
        return Sent::unsafe;
    }
    if (platform::pipe_server_owner(pipe.handle) != platform::PipeServerOwner::this_user) {
        platform::close_pipe_handle(pipe.handle);
        *error = QStringLiteral("the pipe %1 is served by another user").arg(name);
        return Sent::unsafe;
    }
    if (!socket.setSocketDescriptor(pipe.handle)) {
        platform::close_pipe_handle(pipe.handle);
        return Sent::not_running;
    }
    return std::nullopt;
}

// Sends `request` stamped with the time, so that the server can drop it once
// we have stopped waiting. Only a folder that this user alone can write to is
// asked: anyone else could listen in zelmo's place there.
Sent connect_and_send(QLocalSocket &socket, const QString &name, Request request, int timeout_ms, QString *error)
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
    if (platform::commands_use_pipes()) {
        if (const std::optional<Sent> failed = open_pipe(socket, name, timeout_ms, error))
            return *failed;
    } else {
        socket.connectToServer(name);
        if (!socket.waitForConnected(int(deadline.remainingTime()))) {
            // Nothing there, a socket left by a crash or one of another user fail
            // at once; a zelmo that is there but takes no connection lets it wait.
            switch (socket.error()) {
            case QLocalSocket::ServerNotFoundError:
            case QLocalSocket::ConnectionRefusedError:
            case QLocalSocket::SocketAccessError:
                return Sent::not_running;
            default:
                return Sent::no_answer;
            }
        }
    }
    request.sent_ms = now_ms();
    socket.write(encode_request(request));
    // A zelmo that is connected but reads nothing is stuck, not gone. One at its
    // limit answers busy and hangs up before the request is in: that answer counts.
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())) && socket.bytesToWrite() > 0
        && socket.bytesAvailable() == 0)
        return socket.state() == QLocalSocket::ConnectedState ? Sent::no_answer : Sent::not_running;
    return Sent::sent;
}

// False when the stream is closed.
bool print_line(std::FILE *stream, const QString &text)
{
    return write_text(stream, printable(text) + QLatin1Char('\n'));
}

} // namespace

void set_answer_wait_for_testing(int ms)
{
    answer_wait_ms = ms < 0 ? ANSWER_WAIT_MS : ms;
}

void set_watch_answer_wait_for_testing(int ms)
{
    watch_answer_ms = ms < 0 ? WATCH_ANSWER_MS : ms;
}

void set_console_writer_for_testing(std::function<bool(std::FILE *, const QString &)> writer)
{
    console_writer = std::move(writer);
}

namespace {
QtMessageHandler handler_before_text = nullptr;

void write_message_as_text(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const auto &stderr_is_open = platform::windows_services().stderr_is_open;
    if (stderr_is_open && stderr_is_open()) {
        write_text(stderr, qFormatLogMessage(type, context, message) + QLatin1Char('\n'));
        return;
    }
    if (handler_before_text)
        handler_before_text(type, context, message);
}
} // namespace

QtMessageHandler route_messages_as_text()
{
    if (!platform::is_windows())
        return nullptr;
    handler_before_text = qInstallMessageHandler(write_message_as_text);
    return handler_before_text;
}

bool write_text(std::FILE *stream, const QString &text)
{
    // A console shows bytes in its own code page (936, 932, 866), not UTF-8;
    // what reads a pipe or a file (a panel, a script) takes UTF-8.
    if (console_writer ? console_writer(stream, text) : platform::write_console(stream, text))
        return true;
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    return std::fflush(stream) == 0 && !std::ferror(stream);
}

QString printable(QString text)
{
    // Format characters too: a right-to-left override or a zero-width space
    // would reorder or hide what the terminal shows. Read by code point, so
    // the tag characters beyond the first plane count as well.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text[i].unicode();
        qsizetype units = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            units = 2;
        }
        const QChar::Category category = QChar::category(code);
        if (category != QChar::Other_Control && category != QChar::Other_Format)
            out.append(QStringView(text).mid(i, units));
        i += units - 1;
    }
    return out;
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

int run_request(const QString &name, const Request &request, std::FILE *out, std::FILE *err)
{
    const auto fail = [err](int status, const QString &message) {
        print_line(err, QStringLiteral("zelmoctl: ") + message);
        return status;
    };
    const QString no_answer = QStringLiteral("zelmo is running but did not answer in time");
    QLocalSocket socket;
    QString error;
    switch (connect_and_send(socket, name, request, answer_wait_ms, &error)) {
    case Sent::sent:
        break;
    case Sent::not_running:
        return fail(control::EXIT_NOT_RUNNING, QStringLiteral("no zelmo is running"));
    case Sent::no_answer:
        return fail(control::EXIT_TEMPFAIL, no_answer);
    case Sent::unsafe:
        return fail(control::EXIT_NOT_RUNNING, error + QStringLiteral(", so no command is sent there"));
    }
    // The server drops a request older than ANSWER_WAIT_MS, so that is how long
    // an answer may take.
    LineBuffer buffer;
    QByteArray line;
    switch (read_line(socket, buffer, line, QDeadlineTimer(answer_wait_ms))) {
    case LineRead::line:
        break;
    case LineRead::too_long:
        return fail(control::EXIT_PROTOCOL,
                    QStringLiteral("the running zelmo sent a line longer than %1 bytes").arg(MAX_ANSWER_BYTES));
    case LineRead::ended:
        if (socket.state() == QLocalSocket::ConnectedState)
            return fail(control::EXIT_TEMPFAIL, no_answer);
        return fail(control::EXIT_NOT_RUNNING, QStringLiteral("zelmo ended before it answered"));
    }
    const std::optional<Answer> answer = decode_answer(line);
    switch (answer ? answer->kind : AnswerKind::event) {
    case AnswerKind::ok:
        if (!answer->text.isEmpty())
            print_line(out, answer->text);
        return control::EXIT_OK;
    case AnswerKind::refused:
        return fail(control::EXIT_NOT_NOW, answer->text);
    case AnswerKind::busy:
        return fail(control::EXIT_TEMPFAIL, QStringLiteral("zelmo is busy with other clients; try again"));
    case AnswerKind::error:
        return fail(control::EXIT_PROTOCOL,
                    QStringLiteral("the running zelmo did not understand the request: ") + answer->text);
    case AnswerKind::event:
    case AnswerKind::bye:
        break;
    }
    return fail(control::EXIT_PROTOCOL,
                QStringLiteral("the running zelmo gave an answer zelmoctl does not understand"));
}

namespace {

// What a watch prints while no zelmo runs (`running` false), or while one runs
// but does not answer: a panel shows nothing and keeps its module.
QByteArray absent_json(bool running, const char *css_class, const char *tooltip)
{
    return QJsonDocument(QJsonObject{
                             {QStringLiteral("running"), running},
                             {QStringLiteral("text"), QString()},
                             {QStringLiteral("tooltip"), QString::fromLatin1(tooltip)},
                             {QStringLiteral("class"), QString::fromLatin1(css_class)},
                             {QStringLiteral("alt"), QString::fromLatin1(css_class)},
                             {QStringLiteral("percentage"), 0},
                         })
        .toJson(QJsonDocument::Compact);
}

// Waits up to `ms`, or less when the reader of `out` has gone; true when it has.
bool wait_unless_output_closed(std::FILE *out, int ms)
{
    if (const std::optional<bool> gone = platform::wait_for_reader_to_go(out, ms))
        return *gone;
    QThread::msleep(ms);
    return std::ferror(out) != 0;
}

// Sleeps until `socket` has something to read, the reader of `out` has gone
// or `timeout_ms` have passed (-1: no limit), so a quiet watch costs no
// wake-ups; true when the reader has gone. Where the system cannot wait on
// both, the socket alone is waited on, for `fallback_ms` at the most.
bool wait_for_input_unless_output_closed(QLocalSocket &socket, std::FILE *out, int timeout_ms, int fallback_ms)
{
    if (const std::optional<bool> gone =
            platform::wait_for_input_or_reader_to_go(socket.socketDescriptor(), out, timeout_ms))
        return *gone;
    socket.waitForReadyRead(timeout_ms < 0 ? fallback_ms : std::min(timeout_ms, fallback_ms));
    return std::ferror(out) != 0;
}

} // namespace

int watch(const QString &name, bool plain, std::FILE *out, std::FILE *err)
{
    // A zelmo that starts is followed within this long.
    constexpr int RETRY_MS = 1000;
    // How often a quiet connection checks that someone still reads the output,
    // where the wait cannot watch both at once.
    constexpr int OUTPUT_CHECK_MS = 2000;
    // A zelmo that has not sent its state watch_answer_ms (1.5 s) after the
    // watch began to ask is shown as not responding, so a panel says so within
    // two seconds.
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
    const QByteArray not_running = absent_json(false, "not-running", "zelmo is not running");
    const QByteArray not_responding = absent_json(true, "not-responding", "zelmo is running but does not respond");
    while (true) {
        const QDeadlineTimer answer_deadline(watch_answer_ms);
        QLocalSocket socket;
        QString error;
        // A zelmo that is there but does not answer, or is at its limit, is
        // only tried again; it still runs.
        bool still_running = false;
        switch (connect_and_send(socket, name, {Verb::watch, QString()}, RETRY_MS, &error)) {
        case Sent::sent:
            break;
        case Sent::no_answer:
            still_running = true;
            if (!show(not_responding))
                return control::EXIT_OK;
            break;
        case Sent::unsafe:
            // Not an absent zelmo but a place someone else may control: fail closed.
            print_line(err, QStringLiteral("zelmoctl: ") + error + QStringLiteral(", so no command is sent there"));
            return control::EXIT_NOT_RUNNING;
        case Sent::not_running:
            break;
        }
        LineBuffer buffer;
        QByteArray line;
        // Until the first line or the not-responding object, the wait is bounded.
        bool heard = false;
        while (socket.state() == QLocalSocket::ConnectedState) {
            if (!buffer.bytes.contains('\n') && socket.bytesAvailable() == 0) {
                const int wait_ms = heard ? -1 : int(answer_deadline.remainingTime());
                if (wait_for_input_unless_output_closed(socket, out, wait_ms, OUTPUT_CHECK_MS))
                    return control::EXIT_OK;
                if (!heard && socket.bytesAvailable() == 0 && answer_deadline.hasExpired()) {
                    // Connected (the system takes connections for it) but silent:
                    // hung or stopped. Its state follows if it wakes.
                    heard = true;
                    still_running = true;
                    if (!show(not_responding))
                        return control::EXIT_OK;
                    continue;
                }
            }
            const LineRead read = read_line(socket, buffer, line, QDeadlineTimer(OUTPUT_CHECK_MS));
            if (read == LineRead::too_long) {
                print_line(err, QStringLiteral("zelmoctl: the running zelmo sent a line longer than %1 bytes")
                                    .arg(MAX_ANSWER_BYTES));
                return control::EXIT_PROTOCOL;
            }
            if (read == LineRead::ended) {
                if (wait_unless_output_closed(out, 0))
                    return control::EXIT_OK;
                continue;
            }
            const std::optional<Answer> answer = decode_answer(line);
            if (!answer || answer->kind == AnswerKind::error) {
                print_line(err, QStringLiteral("zelmoctl: the running zelmo did not understand the request"));
                return control::EXIT_PROTOCOL;
            }
            heard = true;
            still_running = answer->kind == AnswerKind::busy;
            if (answer->kind != AnswerKind::event)
                break;
            if (!show(answer->text.toUtf8()))
                return control::EXIT_OK;
        }
        if (!still_running && !show(not_running))
            return control::EXIT_OK;
        if (wait_unless_output_closed(out, RETRY_MS))
            return control::EXIT_OK;
    }
}

} // namespace zelmo::control
