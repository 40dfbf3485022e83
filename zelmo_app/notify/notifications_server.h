#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace zelmo {

// One Notify call of the freedesktop notification protocol, field by field.
// `image` travels as the "image-data" hint; the other hints are in `hints`.
struct ServerNotification
{
    QString app_name;
    quint32 replaces_id = 0;
    QString app_icon;
    QString summary;
    QString body;
    QStringList actions; // key, label, key, label, ...
    QVariantMap hints;
    QImage image;
    qint32 expire_timeout = -1; // -1 the server's choice, 0 never
};

// The desktop's notification server (org.freedesktop.Notifications on the
// session bus), reduced to what the notifier needs, so that its choices can be
// tested without a bus. Calls block for a bounded time and report failure by
// their result.
class NotificationServer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether a session bus can be reached at all.
    virtual bool bus_connected() = 0;
    // Whether a server runs on the bus or the bus can start one.
    virtual bool server_present() = 0;
    virtual std::optional<QStringList> capabilities() = 0;
    // The id the server gave the notification.
    virtual std::optional<quint32> notify(const ServerNotification &notification) = 0;
    virtual bool close_notification(quint32 id) = 0;

Q_SIGNALS:
    void action_invoked(quint32 id, const QString &action_key);
    void notification_closed(quint32 id, quint32 reason);
    // The server that answered so far has gone or was replaced: its
    // capabilities and ids mean nothing any more.
    void server_changed();
};

// The notification server of the session bus; none in builds without D-Bus
// (Windows, macOS).
std::unique_ptr<NotificationServer> make_session_notification_server();

} // namespace zelmo
