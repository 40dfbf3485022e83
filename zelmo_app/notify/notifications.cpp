// SPDX-License-Identifier: MIT
#include "zelmo_app/notify/notifications.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include "zelmo_app/core/env_switch.h"
#include "zelmo_app/core/logging.h"
#include "zelmo_app/notify/notifications_dbus.h"
#include "zelmo_app/notify/notifications_p.h"
#include "zelmo_app/notify/notifications_platform.h"
#include "zelmo_app/notify/notifications_server.h"
#include "zelmo_app/platform/system.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zelmo {

namespace {

// The phase-end button's key: the default action, also a click on the notification itself.
const QString DEFAULT_ACTION = QStringLiteral("default");

// How long a call may take before its message goes to the fallback. A later
// answer still counts: the notification it brings is taken away at once.
constexpr int ANSWER_LIMIT_MS = 5000;
int answer_limit_ms = ANSWER_LIMIT_MS;

std::function<std::unique_ptr<NotificationServer>()> &server_maker_for_testing()
{
    static std::function<std::unique_ptr<NotificationServer>()> make;
    return make;
}

} // namespace

std::unique_ptr<NotificationServer> make_session_notification_server()
{
    if (server_maker_for_testing())
        return server_maker_for_testing()();
    return make_dbus_notification_server();
}

void set_answer_limit_for_testing(int ms)
{
    answer_limit_ms = ms < 0 ? ANSWER_LIMIT_MS : ms;
}

void set_session_notification_server_for_testing(std::function<std::unique_ptr<NotificationServer>()> make)
{
    server_maker_for_testing() = std::move(make);
}

struct Notifier::PhaseEndAction
{
    QString label;
    std::function<void()> run;
};

namespace {

// Runs the caller's code, which may throw; as the last resort its failure has nowhere to go.
template <typename F, typename... Args>
void call_guarded(const F &f, Args &&...args)
{
    if (!f)
        return;
    try {
        f(std::forward<Args>(args)...);
    } catch (...) {
    }
}
} // namespace

struct Notifier::Shared
{
    Fallback fallback;
    PhaseEndHooks hooks;
    bool sound = true;

    // One sound per phase end: `sounded` is that phase end's own mark.
    void sound_once(const std::shared_ptr<bool> &sounded)
    {
        if (!sounded || *sounded)
            return;
        *sounded = true;
        // ZELMO_SOUND=0 silences zelmo's own sound whatever the switch says.
        if (sound && _env_truthy("ZELMO_SOUND", true))
            call_guarded(hooks.play_sound);
    }

    // The message where the server path is not taken; a phase end also gets
    // the window (a balloon may never be seen: a StatusNotifierItem tray
    // shows none without a server) and the sound.
    void fall_back(const QString &title, const QString &message, const PhaseEndAction *action,
                   const std::shared_ptr<bool> &sounded)
    {
        call_guarded(fallback, title, message);
        if (!action)
            return;
        call_guarded(hooks.show_window, title, message, action->label, action->run);
        sound_once(sounded);
    }
};

// The server, what zelmo knows of it, and the latest phase-end notification
// while it still counts. Every answer comes later, so each call carries what
// it needs to tell, when it comes, whether it still counts.
struct Notifier::ServerPath
{
    struct Waiting
    {
        QString title;
        QString message;
        std::optional<PhaseEndAction> action;
        quint64 serial = 0;
        std::shared_ptr<bool> sounded;
        // Its own picture; null for the path's usual one.
        QImage image;
    };

    std::unique_ptr<NotificationServer> server;
    QImage image;
    std::shared_ptr<Shared> shared;
    // Read once per owner of the name.
    std::optional<QStringList> capabilities;
    bool asking_capabilities = false;
    // A call failed or took too long: the fallback until the name changes owner.
    bool failed = false;
    bool warned = false;
    // Counts the owners of the name, so an answer from an earlier one is told apart.
    quint64 owner = 0;
    // Messages waiting for the capabilities.
    std::vector<Waiting> waiting;
    // Counts phase ends and withdrawals: the answer for an older one is closed.
    quint64 phase_end_serial = 0;
    quint32 phase_end_id = 0; // 0: none
    bool phase_end_closed = false;
    // Empty when the notification has no button.
    std::function<void()> on_action;

    // The tray takes over quietly after the first time: a desktop without a
    // server would otherwise repeat the same line at every phase end.
    void warn_once(const char *text)
    {
        if (warned)
            return;
        warned = true;
        qCWarning(lcNotifications, "%s", text);
    }

    void forget_phase_end()
    {
        phase_end_id = 0;
        phase_end_closed = false;
        on_action = nullptr;
    }

    void fall_back(const Waiting &w)
    {
        // A phase end withdrawn meanwhile is no longer true: it is not shown at all.
        if (w.action && w.serial != phase_end_serial)
            return;
        shared->fall_back(w.title, w.message, w.action ? &*w.action : nullptr, w.sounded);
    }

    void send(Waiting message)
    {
        if (!server->bus_connected()) {
            warn_once("no D-Bus session bus, notifications go to the tray");
            fall_back(message);
            return;
        }
        if (!server->server_present()) {
            warn_once("no notification server on the session bus, notifications go to the tray");
            fall_back(message);
            return;
        }
        if (failed) {
            fall_back(message);
            return;
        }
        waiting.push_back(std::move(message));
        if (capabilities)
            flush();
        else
            ask_capabilities();
    }

    void fail(quint64 of_owner)
    {
        // Told even when that owner is gone already, as a server that dies
        // inside Notify is before its call's error arrives: the message went to
        // the tray all the same. Only the current owner counts as failed.
        warn_once("notification server failed, notifications go to the tray");
        if (of_owner == owner)
            failed = true;
    }

    void ask_capabilities()
    {
        if (asking_capabilities)
            return;
        asking_capabilities = true;
        const quint64 asked_owner = owner;
        auto settled = std::make_shared<bool>(false);
        const auto answered = [this, settled, asked_owner](std::optional<QStringList> caps) {
            if (*settled)
                return;
            *settled = true;
            asking_capabilities = false;
            if (asked_owner != owner) {
                // Another owner came meanwhile: it is asked afresh.
                if (!waiting.empty())
                    ask_capabilities();
                return;
            }
            if (!caps) {
                fail(asked_owner);
                for (const Waiting &w : std::exchange(waiting, {}))
                    fall_back(w);
                return;
            }
            capabilities = std::move(caps);
            flush();
        };
        QTimer::singleShot(answer_limit_ms, server.get(), [answered] { answered(std::nullopt); });
        server->capabilities(answered);
    }

    void flush()
    {
        for (Waiting &w : std::exchange(waiting, {}))
            notify(std::move(w));
    }

    void notify(Waiting w)
    {
        const QStringList &caps = *capabilities;
        ServerNotification n;
        n.app_name = QStringLiteral("zelmo");
        n.app_icon = QStringLiteral("zelmo");
        n.summary = w.title;
        // The message may hold a path from settings.ini: a server that reads
        // markup must show it as text, not follow it as markup.
        n.body = caps.contains(QStringLiteral("body-markup")) ? w.message.toHtmlEscaped() : w.message;
        n.image = w.image.isNull() ? image : w.image;
        n.hints = {{QStringLiteral("desktop-entry"), QStringLiteral("zelmo")},
                   {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
        std::function<void()> run;
        if (w.action) {
            if (shared->sound)
                n.hints.insert(QStringLiteral("sound-name"), QStringLiteral("alarm-clock-elapsed"));
            else
                n.hints.insert(QStringLiteral("suppress-sound"), true);
            // zelmo withdraws it itself once a phase starts.
            n.expire_timeout = 0;
            if (phase_end_id != 0 && !phase_end_closed)
                n.replaces_id = phase_end_id;
            // The one button: the default action with its label. Servers that
            // draw buttons draw it, dunst lists it once, and the rest take a
            // click on the notification.
            if (caps.contains(QStringLiteral("actions"))) {
                n.actions = {DEFAULT_ACTION, w.action->label};
                run = w.action->run;
            }
        }
        const quint64 asked_owner = owner;
        auto settled = std::make_shared<bool>(false);
        // Too slow: the fallback shows the message, and whatever comes later is closed.
        QTimer::singleShot(answer_limit_ms, server.get(), [this, settled, asked_owner, w] {
            if (*settled)
                return;
            *settled = true;
            fail(asked_owner);
            fall_back(w);
        });
        const bool phase_end = w.action.has_value();
        const quint64 serial = w.serial;
        // A server that plays no sounds leaves the sound to zelmo.
        if (phase_end && !caps.contains(QStringLiteral("sound")))
            shared->sound_once(w.sounded);
        server->notify(n, [this, settled, asked_owner, w, phase_end, serial, run](std::optional<quint32> id) {
            const bool late = *settled;
            *settled = true;
            if (!id) {
                if (!late) {
                    fail(asked_owner);
                    fall_back(w);
                }
                return;
            }
            if (late || (phase_end && serial != phase_end_serial)) {
                server->close_notification(*id);
                return;
            }
            if (phase_end) {
                phase_end_id = *id;
                phase_end_closed = false;
                on_action = run;
            }
        });
    }

    void withdraw()
    {
        ++phase_end_serial;
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                     [](const Waiting &w) { return w.action.has_value(); }),
                      waiting.end());
        if (phase_end_id == 0)
            return;
        const quint32 id = phase_end_id;
        const bool closed = phase_end_closed;
        forget_phase_end();
        if (!closed)
            server->close_notification(id);
    }

    void on_owner_changed()
    {
        ++owner;
        capabilities.reset();
        failed = false;
        // Its notifications went with the last owner; one on its way is still taken.
        forget_phase_end();
        if (!waiting.empty())
            ask_capabilities();
    }

    void on_action_invoked(quint32 id, const QString &key)
    {
        // Every client hears every action of the server: only our latest counts.
        if (phase_end_id == 0 || id != phase_end_id || key != DEFAULT_ACTION)
            return;
        // A copy: the action starts a phase, which withdraws this notification.
        const std::function<void()> run = on_action;
        if (run)
            run();
    }

    void on_closed(quint32 id)
    {
        // Its button still counts: some servers report the close before the action.
        if (id != 0 && id == phase_end_id)
            phase_end_closed = true;
    }
};

Notifier::Notifier(QString app_id, Fallback fallback)
    : _app_id(std::move(app_id))
    , _fallback(std::move(fallback))
    , _shared(std::make_shared<Shared>())
{
    _shared->fallback = _fallback;
}

void Notifier::set_phase_end_hooks(PhaseEndHooks hooks)
{
    _shared->hooks = std::move(hooks);
}

void Notifier::set_sound(bool on)
{
    _shared->sound = on;
}

Notifier::~Notifier() = default;
Notifier::Notifier(Notifier &&) noexcept = default;
Notifier &Notifier::operator=(Notifier &&) noexcept = default;

void Notifier::use_server(std::unique_ptr<NotificationServer> server, QImage image)
{
    _server.reset();
    if (!server)
        return;
    auto path = std::make_unique<ServerPath>();
    path->server = std::move(server);
    path->image = std::move(image);
    path->shared = _shared;
    ServerPath *state = path.get();
    NotificationServer *bus = state->server.get();
    QObject::connect(bus, &NotificationServer::action_invoked, bus,
                     [state](quint32 id, const QString &key) { state->on_action_invoked(id, key); });
    QObject::connect(bus, &NotificationServer::notification_closed, bus,
                     [state](quint32 id, quint32) { state->on_closed(id); });
    QObject::connect(bus, &NotificationServer::server_changed, bus, [state] { state->on_owner_changed(); });
    _server = std::move(path);
}

// Qt and the platform layers report failure by return value (the Windows layer
// catches what C++/WinRT throws). Only the caller's fallback can throw: it is
// guarded in _show_tray_popup_macos and _notify_fallback, all that the promise
// of noexcept needs.
void Notifier::notify(const QString &title, const QString &message) noexcept
{
    if (!platform::is_windows() && !platform::is_macos()) {
        if (!_notify_server(title, message, nullptr))
            _notify_fallback(title, message);
        return;
    }
    if (!_notify_platform(title, message)) {
        _notify_fallback(title, message);
        return;
    }
    if (platform::is_macos()) {
        _show_tray_popup_macos(title, message);
        _show_qt_toast_macos(title, message);
    }
}

void Notifier::notify_message(const QString &title, const QString &message) noexcept
{
    if (!platform::is_windows() && !platform::is_macos() && _notify_server(title, message, nullptr))
        return;
    if (!_fallback)
        return;
    try {
        _fallback(title, message);
    } catch (...) {
    }
}

void Notifier::notify_phase_end(const QString &title, const QString &message, const QString &action_label,
                                std::function<void()> on_action, const NotificationPicture &picture,
                                const QString &action_arguments) noexcept
{
    if (platform::is_windows()) {
        if (!_notify_platform(title, message, action_label, std::move(on_action), picture, action_arguments))
            _notify_fallback(title, message);
        return;
    }
    if (platform::is_macos()) {
        notify(title, message);
        return;
    }
    const PhaseEndAction action{action_label, std::move(on_action)};
    call_guarded(_shared->hooks.hide_window);
    if (!_notify_server(title, message, &action, picture.image))
        _shared->fall_back(title, message, &action, std::make_shared<bool>(false));
}

void Notifier::withdraw() noexcept
{
    if (platform::is_windows()) {
        windows_notifications().withdraw();
        return;
    }
    if (_server)
        _server->withdraw();
    call_guarded(_shared->hooks.hide_window);
}

bool Notifier::_notify_server(const QString &title, const QString &message, const PhaseEndAction *action,
                              const QImage &image)
{
    if (!_server)
        return false;
    ServerPath::Waiting w{title, message, std::nullopt, 0, nullptr, image};
    if (action) {
        w.action = *action;
        w.serial = ++_server->phase_end_serial;
        w.sounded = std::make_shared<bool>(false);
    }
    _server->send(std::move(w));
    return true;
}

void Notifier::_notify_fallback(const QString &title, const QString &message)
{
    if (platform::is_windows())
        windows_notifications().beep();
    call_guarded(_fallback, title, message);
}

} // namespace zelmo
