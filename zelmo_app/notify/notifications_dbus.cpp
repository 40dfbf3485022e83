#include "zelmo_app/notify/notifications_dbus.h"

#include <QDBusAbstractInterface>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusServiceWatcher>

namespace zelmo {
namespace notifications_dbus {

const char SERVICE[] = "org.freedesktop.Notifications";
const char PATH[] = "/org/freedesktop/Notifications";
const char INTERFACE[] = "org.freedesktop.Notifications";
// A server answers in milliseconds; a hung one must not hold the tray for long.
constexpr int CALL_TIMEOUT_MS = 2500;

// The "image-data" hint, (iiibiiay): non-premultiplied RGBA rows.
struct ImageData
{
    qint32 width = 0;
    qint32 height = 0;
    qint32 rowstride = 0;
    bool has_alpha = true;
    qint32 bits_per_sample = 8;
    qint32 channels = 4;
    QByteArray data;
};

} // namespace notifications_dbus
} // namespace zelmo

namespace zelmo {
namespace notifications_dbus {

QDBusArgument &operator<<(QDBusArgument &argument, const ImageData &image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.rowstride << image.has_alpha
             << image.bits_per_sample << image.channels << image.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ImageData &image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowstride >> image.has_alpha
        >> image.bits_per_sample >> image.channels >> image.data;
    argument.endStructure();
    return argument;
}

ImageData image_data(const QImage &source)
{
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    ImageData image;
    image.width = rgba.width();
    image.height = rgba.height();
    image.rowstride = qint32(rgba.bytesPerLine());
    image.data = QByteArray(reinterpret_cast<const char *>(rgba.constBits()), rgba.sizeInBytes());
    return image;
}

// The server's two signals. Qt relays them only from the current owner of the
// well-known name, so no other client of the bus can press zelmo's button.
class NotificationsProxy : public QDBusAbstractInterface
{
    Q_OBJECT

public:
    NotificationsProxy(const QDBusConnection &bus, QObject *parent)
        : QDBusAbstractInterface(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH), INTERFACE,
                                 bus, parent)
    {
    }

Q_SIGNALS:
    // The names and arguments of the protocol's signals, which Qt matches by name.
    void ActionInvoked(uint id, const QString &action_key);
    void NotificationClosed(uint id, uint reason);
};

class DBusNotificationServer : public NotificationServer
{
public:
    DBusNotificationServer() : _bus(QDBusConnection::sessionBus())
    {
        if (!_bus.isConnected())
            return;
        qDBusRegisterMetaType<ImageData>();
        auto *proxy = new NotificationsProxy(_bus, this);
        connect(proxy, &NotificationsProxy::ActionInvoked, this,
                [this](uint id, const QString &key) { Q_EMIT action_invoked(id, key); });
        connect(proxy, &NotificationsProxy::NotificationClosed, this,
                [this](uint id, uint reason) { Q_EMIT notification_closed(id, reason); });
        auto *watcher = new QDBusServiceWatcher(QString::fromLatin1(SERVICE), _bus,
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString &, const QString &old_owner, const QString &) {
                    // A server the bus started for the first call is not a change.
                    if (!old_owner.isEmpty())
                        Q_EMIT server_changed();
                });
    }

    bool bus_connected() override { return _bus.isConnected(); }

    bool server_present() override
    {
        const QDBusConnectionInterface *bus = _bus.interface();
        if (!bus)
            return false;
        const QString service = QString::fromLatin1(SERVICE);
        const QDBusReply<bool> running = bus->isServiceRegistered(service);
        if (running.isValid() && running.value())
            return true;
        const QDBusReply<QStringList> startable = bus->activatableServiceNames();
        return startable.isValid() && startable.value().contains(service);
    }

    std::optional<QStringList> capabilities() override
    {
        const QDBusMessage reply = _call(QStringLiteral("GetCapabilities"), {});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1
            || !reply.arguments().first().canConvert<QStringList>())
            return std::nullopt;
        return reply.arguments().first().toStringList();
    }

    std::optional<quint32> notify(const ServerNotification &n) override
    {
        QVariantMap hints = n.hints;
        if (!n.image.isNull())
            hints.insert(QStringLiteral("image-data"), QVariant::fromValue(image_data(n.image)));
        const QDBusMessage reply = _call(
            QStringLiteral("Notify"),
            {n.app_name, QVariant::fromValue(uint(n.replaces_id)), n.app_icon, n.summary, n.body,
             n.actions, hints, QVariant::fromValue(int(n.expire_timeout))});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1
            || reply.arguments().first().metaType() != QMetaType::fromType<uint>())
            return std::nullopt;
        return reply.arguments().first().toUInt();
    }

    bool close_notification(quint32 id) override
    {
        return _call(QStringLiteral("CloseNotification"), {QVariant::fromValue(uint(id))}).type()
               == QDBusMessage::ReplyMessage;
    }

private:
    QDBusMessage _call(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(SERVICE), QString::fromLatin1(PATH), QString::fromLatin1(INTERFACE), method);
        call.setArguments(arguments);
        return _bus.call(call, QDBus::Block, CALL_TIMEOUT_MS);
    }

    QDBusConnection _bus;
};

} // namespace notifications_dbus

std::unique_ptr<NotificationServer> make_dbus_notification_server()
{
    return std::make_unique<notifications_dbus::DBusNotificationServer>();
}

} // namespace zelmo

#include "notifications_dbus.moc"
