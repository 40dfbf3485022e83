// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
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
// tested without a bus. No call waits: each answer comes later through its
// `done`, on this object's thread, exactly once, absent when the call failed.
// A server that never answers may keep `done` for a long time; the notifier
// sets its own limit.
class NotificationServer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    template <typename T>
    using Done = std::function<void(std::optional<T>)>;

    // Whether a session bus can be reached at all.
    virtual bool bus_connected() = 0;
    // False only once the bus said that no server runs and none can be started.
    virtual bool server_present() = 0;
    virtual void capabilities(Done<QStringList> done) = 0;
    // The id the server gave the notification.
    virtual void notify(const ServerNotification &notification, Done<quint32> done) = 0;
    // Sent without waiting for the answer: a failure means it is gone already.
    virtual void close_notification(quint32 id) = 0;

Q_SIGNALS:
    void action_invoked(quint32 id, const QString &action_key);
    void notification_closed(quint32 id, quint32 reason);
    // The name changed owner (a server came, went or was replaced): what the
    // last one said, its capabilities, ids and failures, means nothing any more.
    void server_changed();
};

// The notification server of the session bus; none in builds without D-Bus
// (Windows, macOS).
std::unique_ptr<NotificationServer> make_session_notification_server();

} // namespace zelmo
