// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include "zelmo_app/control/control_protocol.h"

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QTimer;

namespace zelmo {

class TimerEngine;
class TodayCount;

// What the running program does for commands that the engine alone cannot serve.
struct ControlActions
{
    std::function<void()> toggle; // what a left click on the icon does
    std::function<void()> open_settings;
    std::function<void()> open_history;
    std::function<void()> quit;
    std::function<void()> announce_running; // a second start was attempted
    // A toast's arguments that Windows handed to a second zelmo.
    std::function<void(const QString &arguments)> activate;
};

// Why no place to listen was claimed: none that is safe (the folder is open to
// others, or listening failed), or a zelmo holds it but does not answer.
enum class ClaimFailure { none, unsafe_place, no_answer };

// The outcome of asking for the one place to listen: either this process now
// listens (server, with the lock that keeps others from taking it over), or
// another zelmo answered with its message, or neither is possible (failure
// and error say why).
struct InstanceClaim
{
    std::unique_ptr<QLocalServer> server;
    std::unique_ptr<QLockFile> lock;
    std::optional<QString> running_message;
    ClaimFailure failure = ClaimFailure::none;
    QString error;

    InstanceClaim();
    InstanceClaim(InstanceClaim &&) noexcept;
    InstanceClaim &operator=(InstanceClaim &&) noexcept;
    ~InstanceClaim();
};

// How long a start waits for a zelmo that holds the place to answer.
inline constexpr int CLAIM_WAIT_MS = 2000;

// Asks a zelmo listening at `name` to say it is running; when none answers,
// takes the place over (a socket left by a crash is removed) and listens.
InstanceClaim claim_instance(const QString &name);

// The running program's side of the commands: answers requests on the GUI
// thread from signals only, never waiting for a client.
class ControlServer : public QObject
{
    Q_OBJECT

public:
    // Requests get this long to arrive in full.
    static constexpr int REQUEST_TIMEOUT_MS = 5000;
    // A watch client whose unread output grows past this is dropped.
    static constexpr qint64 MAX_UNSENT_BYTES = 64 * 1024;
    // Connections beyond this many at once are turned away; fewer where the
    // open-file limit leaves less room (see client_limit).
    static constexpr int MAX_CLIENTS = 1024;
    // Connections accepted but not yet taken on: few, so a burst holds few
    // descriptors before the limit turns it away.
    static constexpr int MAX_PENDING = 16;
    // Connections told busy that wait for their client to hang up, and how long
    // at most; past that many, one is hung up on at once.
    static constexpr int MAX_TURNED_AWAY = 64;
    static constexpr int TURN_AWAY_LINGER_MS = 1000;

    // The clients that fit under a soft open-file limit of `open_files` (0:
    // none known) with half of it left for everything else the program opens.
    static int client_limit(long open_files);

    ControlServer(InstanceClaim claim, TimerEngine *engine, ControlActions actions, QObject *parent = nullptr);
    ~ControlServer() override;

    bool is_listening() const;
    int client_count() const { return int(_clients.size()); }
    int max_clients() const { return _max_clients; }
    int watcher_count() const;

    // The answer to one request; watch requests are answered by _start_watch.
    control::Answer answer(const control::Request &request);
    // The status object as one compact JSON line.
    QByteArray status_json() const;
    // Tells every watcher that the program ends, when the loop is about to quit.
    void say_goodbye();
    // Today's count for the status object.
    void set_today_count(const TodayCount *today);
    // What the status says may have changed (the engine's signals, today's
    // count): watchers get the end state of a burst of changes once.
    void on_status_changed();

protected:
    // Hears the listening server lose its socket notifier, which it does when
    // it stops listening (Qt closes it for good when an accept fails).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Client
    {
        QByteArray buffer;
        // Stops waiting for a request that never comes; a child of the socket.
        QTimer *deadline = nullptr;
        bool watching = false;
        bool closing = false;
        QByteArray last_sent;
    };

    void _on_new_connection();
    // Answers busy to a connection beyond the client limit.
    void _turn_away(QLocalSocket *socket);
    void _on_ready_read(QLocalSocket *socket);
    void _finish(QLocalSocket *socket, const control::Answer &answer);
    void _start_watch(QLocalSocket *socket);
    void _send_event(QLocalSocket *socket, const QByteArray &json);
    void _send_watch_update();
    void _drop(QLocalSocket *socket);
    // Listens again at once when the server stopped; retried while it cannot.
    void _ensure_listening();

    InstanceClaim _claim;
    TimerEngine *_engine;
    const TodayCount *_today = nullptr;
    ControlActions _actions;
    QHash<QLocalSocket *, Client> _clients;
    bool _update_scheduled = false;
    int _request_timeout_ms = REQUEST_TIMEOUT_MS;
    int _max_clients = MAX_CLIENTS;
    int _turned_away = 0;
    // Where the server listens, kept for listening again.
    QString _listen_name;
    bool _closing = false;
    bool _relisten_scheduled = false;
    // Warned once per stop, not at every retry.
    bool _warned_not_listening = false;

    friend struct ControlServerInternals;
};

} // namespace zelmo
