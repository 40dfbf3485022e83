// SPDX-License-Identifier: MIT
#include "zelmo_app/control/control_server.h"

#include <QChildEvent>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>

#include "zelmo_app/control/control_client.h"
#include "zelmo_app/control/control_server_p.h"
#include "zelmo_app/control/status_report.h"
#include "zelmo_app/core/logging.h"
#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/core/today_count.h"
#include "zelmo_app/i18n/phase_texts.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/platform/open_files.h"
#include "zelmo_app/platform/windows_pipe.h"

namespace zelmo {

using control::Answer;
using control::AnswerKind;
using control::Request;
using control::Verb;

InstanceClaim::InstanceClaim() = default;
InstanceClaim::InstanceClaim(InstanceClaim &&) noexcept = default;
InstanceClaim &InstanceClaim::operator=(InstanceClaim &&) noexcept = default;
InstanceClaim::~InstanceClaim() = default;

namespace {
// CLAIM_WAIT_MS, unless a test shortened it (control_server_p.h).
int claim_wait_ms = CLAIM_WAIT_MS;
} // namespace

void ControlServerInternals::set_claim_wait(int ms)
{
    claim_wait_ms = ms < 0 ? CLAIM_WAIT_MS : ms;
}

InstanceClaim claim_instance(const QString &name)
{
    InstanceClaim claim;
    // Checked before anyone there is asked: in a folder another user can write
    // to, they could answer in zelmo's place or take its commands.
    if (!control::prepare_server_dir(name, &claim.error)) {
        claim.failure = ClaimFailure::unsafe_place;
        return claim;
    }
    const Request hello{Verb::hello, QString()};
    // Another zelmo may be starting at the same moment: whoever holds the lock
    // listens, the other keeps asking until the holder answers. One that holds
    // the lock and does not answer in time is hung, or stopped.
    const QDeadlineTimer deadline(claim_wait_ms);
    while (true) {
        const int left = int(std::max<qint64>(1, deadline.remainingTime()));
        if (const auto answer = control::ask(name, hello, left); answer && answer->kind == AnswerKind::ok) {
            claim.running_message = answer->text;
            return claim;
        }
        auto lock = std::make_unique<QLockFile>(control::lock_file_name(name));
        // Only a lock whose owner is gone is taken over (by tryLock itself), not
        // one that is merely old: the owner may be a zelmo that has run for days.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            // Nobody answered, so a pipe of this name that is still there was made
            // by someone else, who would share the name and take commands. A zelmo
            // that quits lets go of the lock just before its pipe: that one goes.
            while (platform::commands_use_pipes() && platform::pipe_exists(name) && !deadline.hasExpired())
                QThread::msleep(50);
            if (platform::commands_use_pipes() && platform::pipe_exists(name)) {
                claim.failure = ClaimFailure::unsafe_place;
                claim.error = QStringLiteral("the pipe %1 was made by someone else").arg(name);
                return claim;
            }
            auto server = std::make_unique<QLocalServer>();
            server->setSocketOptions(QLocalServer::UserAccessOption);
            // Nobody answered, so a socket still there was left by a crash.
            QLocalServer::removeServer(name);
            if (!server->listen(name)) {
                claim.failure = ClaimFailure::unsafe_place;
                claim.error = QStringLiteral("cannot listen at %1").arg(name);
                return claim;
            }
            claim.server = std::move(server);
            claim.lock = std::move(lock);
            return claim;
        }
        if (deadline.hasExpired()) {
            claim.failure = ClaimFailure::no_answer;
            claim.error = QStringLiteral("another zelmo holds %1 but does not answer").arg(lock->fileName());
            return claim;
        }
        QThread::msleep(50);
    }
}

ControlServer::ControlServer(InstanceClaim claim, TimerEngine *engine, ControlActions actions, QObject *parent)
    : QObject(parent)
    , _claim(std::move(claim))
    , _engine(engine)
    , _actions(std::move(actions))
{
    _max_clients = client_limit(platform::open_file_limit());
    if (_claim.server) {
        _listen_name = _claim.server->fullServerName();
        _claim.server->setMaxPendingConnections(MAX_PENDING);
        _claim.server->installEventFilter(this);
        connect(_claim.server.get(), &QLocalServer::newConnection, this, &ControlServer::_on_new_connection);
    }
}

int ControlServer::client_limit(long open_files)
{
    if (open_files <= 0)
        return MAX_CLIENTS;
    return int(std::clamp<long>(open_files / 2 - 32, 4, MAX_CLIENTS));
}

ControlServer::~ControlServer()
{
    _closing = true;
    const auto sockets = _clients.keys();
    _clients.clear();
    for (QLocalSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
    if (_claim.server)
        _claim.server->close();
}

bool ControlServer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ChildRemoved && watched == _claim.server.get() && !_closing && !_relisten_scheduled) {
        // Queued: the server is in the middle of closing.
        _relisten_scheduled = true;
        QTimer::singleShot(0, this, &ControlServer::_ensure_listening);
    }
    return QObject::eventFilter(watched, event);
}

void ControlServer::_ensure_listening()
{
    _relisten_scheduled = false;
    if (_closing || !_claim.server || _claim.server->isListening() || _listen_name.isEmpty())
        return;
    if (!_warned_not_listening) {
        qCWarning(lcApp, "the command socket %s stopped listening; listening again", qUtf8Printable(_listen_name));
        _warned_not_listening = true;
    }
    // We hold the lock, so whatever is at the path is ours to replace.
    QLocalServer::removeServer(_listen_name);
    if (_claim.server->listen(_listen_name)) {
        _warned_not_listening = false;
        return;
    }
    // No descriptor free yet, say: once a client has gone, or in a second.
    _relisten_scheduled = true;
    QTimer::singleShot(1000, this, &ControlServer::_ensure_listening);
}

bool ControlServer::is_listening() const
{
    return _claim.server && _claim.server->isListening();
}

int ControlServer::watcher_count() const
{
    return int(std::count_if(_clients.cbegin(), _clients.cend(), [](const Client &c) { return c.watching; }));
}

QByteArray ControlServer::status_json() const
{
    return QJsonDocument(status_report::to_json(*_engine, _today)).toJson(QJsonDocument::Compact);
}

void ControlServer::set_today_count(const TodayCount *today)
{
    _today = today;
}

Answer ControlServer::answer(const Request &request)
{
    const auto done = [](QString text = QString()) { return Answer{AnswerKind::ok, std::move(text)}; };
    const auto run = [&](const std::function<void()> &action) {
        if (action)
            action();
        return done();
    };
    // The reasons go to zelmoctl's standard error, which is in English.
    if (control::verb_info(request.verb).needs_phase && _engine->phase() == Phase::idle)
        return {AnswerKind::refused, QStringLiteral("no phase is running")};
    switch (request.verb) {
    case Verb::hello:
        if (_actions.announce_running)
            _actions.announce_running();
        return done(_(QStringLiteral("zelmo 已在运行")));
    case Verb::toggle:
        return run(_actions.toggle);
    case Verb::start:
        if (request.argument == QLatin1String("focus"))
            return _engine->start_focus(), done();
        if (request.argument == QLatin1String("short-break"))
            return _engine->start_short_break(), done();
        if (request.argument == QLatin1String("long-break"))
            return _engine->start_long_break(), done();
        return {AnswerKind::error, QStringLiteral("unknown argument")};
    case Verb::pause:
        // Refused where the menu's entry would be disabled or would do the opposite.
        if (_engine->is_paused())
            return {AnswerKind::refused, QStringLiteral("the phase is already paused")};
        return _engine->pause(), done();
    case Verb::resume:
        if (!_engine->is_paused())
            return {AnswerKind::refused, QStringLiteral("the phase is not paused")};
        return _engine->resume(), done();
    case Verb::stop:
        // As the menu's Stop: idle, it still drops the break on offer.
        if (_engine->phase() == Phase::idle && !_engine->pending_phase())
            return {AnswerKind::refused, QStringLiteral("no phase is running")};
        return _engine->stop(), done();
    case Verb::extend:
        if (!_engine->extend(request.argument.isEmpty() ? TimerEngine::EXTEND_DEFAULT_MINUTES
                                                        : request.argument.toInt()))
            return {AnswerKind::error, QStringLiteral("unknown argument")};
        return done();
    case Verb::restart_cycle:
        return _engine->restart_cycle(), done();
    case Verb::settings:
        return run(_actions.open_settings);
    case Verb::history:
        return run(_actions.open_history);
    case Verb::quit:
        // Queued, so the answer goes out before the program starts to end.
        if (_actions.quit)
            QTimer::singleShot(0, this, _actions.quit);
        return done();
    case Verb::status:
        return done(request.argument.isEmpty() ? status_line(*_engine) : QString::fromUtf8(status_json()));
    case Verb::watch:
        break;
    case Verb::activate:
        if (_actions.activate)
            _actions.activate(request.argument);
        return done();
    }
    return {AnswerKind::error, QStringLiteral("unexpected request")};
}

void ControlServer::_on_new_connection()
{
    while (QLocalSocket *socket = _claim.server->nextPendingConnection()) {
        if (_clients.size() >= _max_clients) {
            _turn_away(socket);
            continue;
        }
        // A client that connects and says nothing is not kept waiting for.
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        Client client;
        client.deadline = deadline;
        _clients.insert(socket, client);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _on_ready_read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { _drop(socket); });
        connect(deadline, &QTimer::timeout, this, [this, socket] {
            _finish(socket, {AnswerKind::error, QStringLiteral("request timed out")});
        });
        deadline->start(_request_timeout_ms);
        if (socket->bytesAvailable() > 0)
            _on_ready_read(socket);
    }
}

void ControlServer::_turn_away(QLocalSocket *socket)
{
    // Connected first: the disconnect may come at once.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(control::encode_answer({AnswerKind::busy, QString()}));
    socket->flush();
    if (_turned_away >= MAX_TURNED_AWAY) {
        socket->disconnectFromServer();
        return;
    }
    // Hanging up on a request not yet read would reset the connection and lose
    // the answer on its way: the request is read and dropped, and the client
    // hangs up once it has the answer, or is cut off a moment later.
    ++_turned_away;
    connect(socket, &QObject::destroyed, this, [this] { --_turned_away; });
    connect(socket, &QLocalSocket::readyRead, socket, [socket] { socket->skip(socket->bytesAvailable()); });
    QTimer::singleShot(TURN_AWAY_LINGER_MS, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

void ControlServer::_on_ready_read(QLocalSocket *socket)
{
    auto it = _clients.find(socket);
    if (it == _clients.end())
        return;
    Client &client = *it;
    if (client.watching || client.closing) {
        socket->skip(socket->bytesAvailable());
        return;
    }
    // Never hold more than one request's worth, however much is sent.
    const qint64 room = control::MAX_REQUEST_BYTES - client.buffer.size();
    client.buffer += socket->read(std::max<qint64>(0, room));
    const qsizetype end = client.buffer.indexOf('\n');
    if (end < 0) {
        if (client.buffer.size() >= control::MAX_REQUEST_BYTES)
            _finish(socket, {AnswerKind::error, QStringLiteral("request too long")});
        return;
    }
    QByteArray line = client.buffer.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    client.buffer.clear();
    client.deadline->stop();
    // The pipe admits only this user, unless someone else made a pipe of its
    // name in the moment between our look and our listen: theirs sets the access.
    if (platform::commands_use_pipes() && !platform::pipe_client_is_this_user(socket->socketDescriptor())) {
        _finish(socket, {AnswerKind::error, QStringLiteral("refused: not this user's session")});
        return;
    }

    const control::DecodedRequest decoded = control::decode_request(line);
    if (!decoded.request) {
        _finish(socket, {AnswerKind::error, decoded.error});
        return;
    }
    const Request &request = *decoded.request;
    // Its client gave up waiting (we were stopped or busy): acting now would
    // surprise whoever was told it did not happen.
    if (request.sent_ms && control::is_stale(*request.sent_ms)) {
        _finish(socket, {AnswerKind::error, QStringLiteral("request expired")});
        return;
    }
    // A watch keeps its connection; every other request is one answer.
    if (request.verb == Verb::watch)
        _start_watch(socket);
    else
        _finish(socket, answer(request));
}

void ControlServer::_finish(QLocalSocket *socket, const Answer &answer)
{
    auto it = _clients.find(socket);
    if (it == _clients.end() || it->closing)
        return;
    it->closing = true;
    socket->write(control::encode_answer(answer));
    socket->flush();
    socket->disconnectFromServer();
}

void ControlServer::_start_watch(QLocalSocket *socket)
{
    const auto it = _clients.find(socket);
    if (it == _clients.end())
        return;
    it->watching = true;
    _send_event(socket, status_json());
}

void ControlServer::_send_event(QLocalSocket *socket, const QByteArray &json)
{
    auto it = _clients.find(socket);
    if (it == _clients.end() || json == it->last_sent)
        return;
    it->last_sent = json;
    // Writing to a peer that is gone drops the client at once, through the
    // disconnected signal: nothing found before the write is used after it.
    socket->write(control::encode_answer({AnswerKind::event, QString::fromUtf8(json)}));
    // A reader that stopped reading must not make us hold its output forever.
    if (_clients.contains(socket) && socket->bytesToWrite() > MAX_UNSENT_BYTES)
        socket->abort();
}

void ControlServer::on_status_changed()
{
    // The signals of one change arrive together; the clients get its end state once.
    if (_update_scheduled || watcher_count() == 0)
        return;
    _update_scheduled = true;
    QTimer::singleShot(0, this, &ControlServer::_send_watch_update);
}

void ControlServer::_send_watch_update()
{
    _update_scheduled = false;
    // One status for every watcher: it is the same state for all of them.
    const QByteArray json = status_json();
    const auto sockets = _clients.keys();
    for (QLocalSocket *socket : sockets) {
        auto it = _clients.find(socket);
        if (it != _clients.end() && it->watching)
            _send_event(socket, json);
    }
}

void ControlServer::say_goodbye()
{
    // A write can drop its client, and others with it, so the loop walks a copy.
    const auto sockets = _clients.keys();
    for (QLocalSocket *socket : sockets) {
        const auto it = _clients.find(socket);
        if (it == _clients.end() || !it->watching)
            continue;
        it->watching = false;
        socket->write(control::encode_answer({AnswerKind::bye, QString()}));
        // The loop is ending: what can be written goes now.
        if (_clients.contains(socket))
            socket->flush();
        if (_clients.contains(socket))
            socket->disconnectFromServer();
    }
}

void ControlServer::_drop(QLocalSocket *socket)
{
    if (_clients.remove(socket))
        socket->deleteLater();
}

} // namespace zelmo
