#pragma once

#include <QList>
#include <QStringList>

#include "zelmo_app/notify/notifications_server.h"

#include <optional>

// A notification server without a bus: answers as its fields say and keeps
// every call. The test emits the server's signals through it.
class FakeNotificationServer : public zelmo::NotificationServer
{
public:
    bool bus = true;
    bool present = true;
    // Absent: GetCapabilities fails.
    std::optional<QStringList> caps = QStringList{QStringLiteral("actions"), QStringLiteral("body")};
    bool notify_fails = false;

    int capability_reads = 0;
    QList<zelmo::ServerNotification> sent;
    QList<quint32> closed;
    // The ids the server gave, in order; a replaced notification keeps its id.
    QList<quint32> ids;

    bool bus_connected() override { return bus; }
    bool server_present() override { return present; }
    std::optional<QStringList> capabilities() override
    {
        ++capability_reads;
        return caps;
    }
    std::optional<quint32> notify(const zelmo::ServerNotification &notification) override
    {
        sent.append(notification);
        if (notify_fails)
            return std::nullopt;
        const quint32 id = notification.replaces_id ? notification.replaces_id : _next_id++;
        ids.append(id);
        return id;
    }
    bool close_notification(quint32 id) override
    {
        closed.append(id);
        return true;
    }

    void invoke(quint32 id, const QString &key = QStringLiteral("start")) { Q_EMIT action_invoked(id, key); }
    void close_by_user(quint32 id) { Q_EMIT notification_closed(id, 2); }
    void restart() { Q_EMIT server_changed(); }

private:
    quint32 _next_id = 1;
};
