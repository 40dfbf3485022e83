// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QStringList>

#include "zelmo_app/notify/notifications_server.h"

#include <functional>
#include <optional>
#include <utility>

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
    // A slow or hung server: the answers to Notify (or GetCapabilities) wait
    // in `held` until release().
    bool hold = false;
    bool hold_capabilities = false;

    int capability_reads = 0;
    QList<zelmo::ServerNotification> sent;
    QList<quint32> closed;
    // The ids of the notifications shown (answered), in order; a replaced notification keeps its id.
    QList<quint32> ids;
    QList<std::function<void()>> held;

    bool bus_connected() override { return bus; }
    bool server_present() override { return present; }
    void capabilities(Done<QStringList> done) override
    {
        ++capability_reads;
        const auto answer = [done, caps = caps] { done(caps); };
        if (hold_capabilities)
            held.append(answer);
        else
            answer();
    }
    void notify(const zelmo::ServerNotification &notification, Done<quint32> done) override
    {
        sent.append(notification);
        if (notify_fails) {
            _answer([done] { done(std::nullopt); });
            return;
        }
        const quint32 id = notification.replaces_id ? notification.replaces_id : _next_id++;
        // Shown when it answers.
        _answer([this, done, id] {
            ids.append(id);
            done(id);
        });
    }
    void close_notification(quint32 id) override { closed.append(id); }

    // Sends the answers held so far.
    void release()
    {
        const QList<std::function<void()>> answers = std::exchange(held, {});
        for (const auto &answer : answers)
            answer();
    }
    // The notifications still on screen: shown and not closed.
    QList<quint32> open() const
    {
        QList<quint32> left;
        for (quint32 id : ids) {
            if (!closed.contains(id) && !left.contains(id))
                left.append(id);
        }
        return left;
    }

    void invoke(quint32 id, const QString &key = QStringLiteral("default")) { Q_EMIT action_invoked(id, key); }
    void close_by_user(quint32 id) { Q_EMIT notification_closed(id, 2); }
    void restart() { Q_EMIT server_changed(); }

private:
    void _answer(std::function<void()> answer)
    {
        if (hold)
            held.append(std::move(answer));
        else
            answer();
    }

    quint32 _next_id = 1;
};
