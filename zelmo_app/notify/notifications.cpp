#include "zelmo_app/notify/notifications.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include "zelmo_app/core/logging.h"
#include "zelmo_app/notify/notifications_dbus.h"
#include "zelmo_app/notify/notifications_p.h"
#include "zelmo_app/notify/notifications_server.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/platform/windows_services.h"

#include <functional>
#include <memory>
#include <optional>

namespace zelmo {

namespace {

// The key of the phase-end button; "default" is a click on the notification itself.
const QString START_ACTION = QStringLiteral("start");
const QString DEFAULT_ACTION = QStringLiteral("default");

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

void set_session_notification_server_for_testing(std::function<std::unique_ptr<NotificationServer>()> make)
{
    server_maker_for_testing() = std::move(make);
}

struct Notifier::PhaseEndAction
{
    QString label;
    std::function<void()> run;
};

// The server, what zelmo knows of it, and the latest phase-end notification
// while it still counts.
struct Notifier::ServerPath
{
    std::unique_ptr<NotificationServer> server;
    QImage image;
    // Read once per server.
    std::optional<QStringList> capabilities;
    bool warned = false;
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

    void on_action_invoked(quint32 id, const QString &key)
    {
        // Every client hears every action of the server: only our latest counts.
        if (phase_end_id == 0 || id != phase_end_id || (key != START_ACTION && key != DEFAULT_ACTION))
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
    : _app_id(std::move(app_id)), _fallback(std::move(fallback))
{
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
    ServerPath *state = path.get();
    NotificationServer *bus = state->server.get();
    QObject::connect(bus, &NotificationServer::action_invoked, bus,
                     [state](quint32 id, const QString &key) { state->on_action_invoked(id, key); });
    QObject::connect(bus, &NotificationServer::notification_closed, bus,
                     [state](quint32 id, quint32) { state->on_closed(id); });
    QObject::connect(bus, &NotificationServer::server_changed, bus, [state] {
        state->capabilities.reset();
        state->forget_phase_end();
    });
    _server = std::move(path);
}

// Qt and the platform layers report failure by return value (the Windows layer
// catches what C++/WinRT throws). Only the caller's fallback can throw: it is
// guarded in _show_tray_popup_macos and _notify_fallback, all that the promise
// of noexcept needs.
void Notifier::notify(const QString &title, const QString &message) noexcept
{
    if (platform::is_macos()) {
        if (_notify_macos(title, message)) {
            _show_tray_popup_macos(title, message);
            _show_qt_toast_macos(title, message);
        } else {
            _notify_fallback(title, message);
        }
        return;
    }
    if (!platform::is_windows()) {
        if (!_notify_server(title, message, nullptr))
            _notify_fallback(title, message);
        return;
    }
    _notify_windows(title, message);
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

void Notifier::notify_phase_end(const QString &title, const QString &message,
                                const QString &action_label, std::function<void()> on_action) noexcept
{
    if (platform::is_windows()) {
        _notify_windows(title, message, action_label, std::move(on_action));
        return;
    }
    if (platform::is_macos()) {
        notify(title, message);
        return;
    }
    const PhaseEndAction action{action_label, std::move(on_action)};
    if (!_notify_server(title, message, &action))
        _notify_fallback(title, message);
}

void Notifier::withdraw() noexcept
{
    if (platform::is_windows()) {
        if (const auto &withdraw_toast = platform::windows_services().withdraw_toast)
            withdraw_toast();
        return;
    }
    if (!_server || _server->phase_end_id == 0)
        return;
    const quint32 id = _server->phase_end_id;
    const bool closed = _server->phase_end_closed;
    _server->forget_phase_end();
    // A failure means it is gone already.
    if (!closed)
        _server->server->close_notification(id);
}

bool Notifier::_notify_server(const QString &title, const QString &message, const PhaseEndAction *action)
{
    if (!_server)
        return false;
    ServerPath &path = *_server;
    NotificationServer &server = *path.server;
    if (!server.bus_connected()) {
        path.warn_once("no D-Bus session bus, notifications go to the tray");
        return false;
    }
    if (!server.server_present()) {
        path.warn_once("no notification server on the session bus, notifications go to the tray");
        return false;
    }
    if (!path.capabilities) {
        path.capabilities = server.capabilities();
        if (!path.capabilities) {
            path.warn_once("notification server failed, notifications go to the tray");
            return false;
        }
    }
    const QStringList &capabilities = *path.capabilities;

    ServerNotification n;
    n.app_name = QStringLiteral("zelmo");
    n.app_icon = QStringLiteral("zelmo");
    n.summary = title;
    // The message may hold a path from settings.ini: a server that reads
    // markup must show it as text, not follow it as markup.
    n.body = capabilities.contains(QStringLiteral("body-markup")) ? message.toHtmlEscaped() : message;
    n.image = path.image;
    n.hints = {{QStringLiteral("desktop-entry"), QStringLiteral("zelmo")},
               {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    if (action) {
        n.hints.insert(QStringLiteral("sound-name"), QStringLiteral("alarm-clock-elapsed"));
        // zelmo withdraws it itself once a phase starts.
        n.expire_timeout = 0;
        if (path.phase_end_id != 0 && !path.phase_end_closed)
            n.replaces_id = path.phase_end_id;
        // The default action too, for servers that show no buttons but take a click.
        if (capabilities.contains(QStringLiteral("actions")))
            n.actions = {DEFAULT_ACTION, action->label, START_ACTION, action->label};
    }
    const std::optional<quint32> id = server.notify(n);
    if (!id) {
        path.warn_once("notification server failed, notifications go to the tray");
        return false;
    }
    if (action) {
        path.phase_end_id = *id;
        path.phase_end_closed = false;
        path.on_action = n.actions.isEmpty() ? nullptr : action->run;
    }
    return true;
}

void Notifier::_notify_fallback(const QString &title, const QString &message)
{
    if (platform::is_windows())
        _beep_windows();
    if (!_fallback)
        return;
    // The caller's code, which may throw; as the last resort its failure has nowhere to go.
    try {
        _fallback(title, message);
    } catch (...) {
    }
}

} // namespace zelmo
