// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/screen_lock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QSet>

#include <unistd.h>

namespace zelmo::platform {

namespace {

const char LOGIN1[] = "org.freedesktop.login1";
const char LOGIN1_PATH[] = "/org/freedesktop/login1";
const char LOGIN1_MANAGER[] = "org.freedesktop.login1.Manager";
const char LOGIN1_SESSION[] = "org.freedesktop.login1.Session";
const char PROPERTIES[] = "org.freedesktop.DBus.Properties";
const char LOCKED_HINT[] = "LockedHint";

// Desktops that lock without telling logind still run one of these; KDE
// sends the freedesktop one on two paths.
struct ScreenSaver
{
    const char *service;
    const char *path;
};
const ScreenSaver SCREEN_SAVERS[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {"org.freedesktop.ScreenSaver", "/ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
};

// logind's LockedHint for this session, and the screen savers' ActiveChanged.
// Every call is asynchronous, so a slow or missing service holds nothing up.
// Each match names the service, so QtDBus drops signals from any other sender.
class DBusLockSource : public ScreenLockSource
{
    Q_OBJECT

public:
    DBusLockSource()
    {
        QDBusConnection system = QDBusConnection::systemBus();
        if (system.isConnected())
            _find_session(system);
        QDBusConnection session = QDBusConnection::sessionBus();
        if (!session.isConnected())
            return;
        // QtDBus takes slots by signature only.
        for (const ScreenSaver &saver : SCREEN_SAVERS)
            session.connect(QString::fromLatin1(saver.service), QString::fromLatin1(saver.path),
                            QString::fromLatin1(saver.service), QStringLiteral("ActiveChanged"), this,
                            SLOT(_on_active_changed(bool, QDBusMessage)));
    }

private Q_SLOTS:
    void _on_active_changed(bool active, const QDBusMessage &message)
    {
        // One key per interface: KDE's two paths are one screen saver.
        _set(message.interface(), active);
    }

    void _on_session_properties(const QString &interface, const QVariantMap &changed, const QStringList &invalidated)
    {
        if (interface != QLatin1String(LOGIN1_SESSION))
            return;
        const auto hint = changed.constFind(QLatin1String(LOCKED_HINT));
        if (hint != changed.constEnd())
            _set(QLatin1String(LOGIN1), hint->toBool());
        else if (invalidated.contains(QLatin1String(LOCKED_HINT)))
            _read_locked_hint();
    }

private:
    void _find_session(QDBusConnection &bus)
    {
        const QString id = qEnvironmentVariable("XDG_SESSION_ID");
        QDBusMessage call;
        if (!id.isEmpty()) {
            call = QDBusMessage::createMethodCall(QLatin1String(LOGIN1), QLatin1String(LOGIN1_PATH),
                                                  QLatin1String(LOGIN1_MANAGER), QStringLiteral("GetSession"));
            call << id;
        } else {
            call = QDBusMessage::createMethodCall(QLatin1String(LOGIN1), QLatin1String(LOGIN1_PATH),
                                                  QLatin1String(LOGIN1_MANAGER), QStringLiteral("GetSessionByPID"));
            call << quint32(::getpid());
        }
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *w;
            // Not in a logind session: the screen savers alone tell.
            if (reply.isError())
                return;
            _session_path = reply.value().path();
            QDBusConnection bus = QDBusConnection::systemBus();
            bus.connect(QLatin1String(LOGIN1), _session_path, QLatin1String(PROPERTIES),
                        QStringLiteral("PropertiesChanged"), this,
                        SLOT(_on_session_properties(QString, QVariantMap, QStringList)));
            _read_locked_hint();
        });
    }

    void _read_locked_hint()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(LOGIN1), _session_path,
                                                           QLatin1String(PROPERTIES), QStringLiteral("Get"));
        call << QLatin1String(LOGIN1_SESSION) << QLatin1String(LOCKED_HINT);
        auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *w;
            if (!reply.isError())
                _set(QLatin1String(LOGIN1), reply.value().variant().toBool());
        });
    }

    // The screen is locked while any source says so; only the changes of that are sent.
    void _set(const QString &source, bool locked)
    {
        const bool before = !_locked_by.isEmpty();
        if (locked)
            _locked_by.insert(source);
        else
            _locked_by.remove(source);
        const bool now = !_locked_by.isEmpty();
        if (now != before)
            Q_EMIT locked_changed(now);
    }

    QString _session_path;
    QSet<QString> _locked_by;
};

} // namespace

std::unique_ptr<ScreenLockSource> make_screen_lock_source()
{
    return std::make_unique<DBusLockSource>();
}

} // namespace zelmo::platform

#include "screen_lock_linux.moc"
