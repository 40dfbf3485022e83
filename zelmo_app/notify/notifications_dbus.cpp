// SPDX-License-Identifier: MIT
#include "zelmo_app/notify/notifications_dbus.h"

#include <QDBusAbstractInterface>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>

namespace zelmo {
namespace notifications_dbus {

// Speaks to the desktop's notification service over the D-Bus session bus and turns its replies
// and signals into NotificationServer's callbacks and signals. The constructor hooks up the
// signals, watches who owns the service name and asks the bus two questions, whose answers settle
// what server_present() says. Calls to the service go through _call and questions to the bus
// through _ask_bus; both leave the pending call to _watch, which hands the reply to a lambda that
// checks its shape. Closing a notification is sent without waiting for a reply.
const char SERVICE[] = "org.freedesktop.Notifications";
const char PATH[] = "/org/freedesktop/Notifications";
const char INTERFACE[] = "org.freedesktop.Notifications";
// Nothing waits for an answer; one that comes this late is still taken, so
// that a notification a slow server did show can be withdrawn.
constexpr int LATE_REPLY_MS = 120'000;

// The "image-data" hint, (iiibiiay): non-premultiplied RGBA rows.
struct ImageData
{
    // The defaults below describe the one format image_data() produces, so it fills in only the
    // size, the stride and the bytes.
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

// The order and the types written here make up the signature (iiibiiay); swapping two fields or
// widening one would change what the server receives.
QDBusArgument &operator<<(QDBusArgument &argument, const ImageData &image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.rowstride << image.has_alpha << image.bits_per_sample
             << image.channels << image.data;
    argument.endStructure();
    return argument;
}

// Registering the type with Qt D-Bus takes a reader as well as a writer, and this one must keep
// the writer's order.
const QDBusArgument &operator>>(const QDBusArgument &argument, ImageData &image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowstride >> image.has_alpha >> image.bits_per_sample
        >> image.channels >> image.data;
    argument.endStructure();
    return argument;
}

ImageData image_data(const QImage &source)
{
    // This format keeps the bytes in the order R, G, B, A on every host, unlike the 32-bit ARGB
    // formats, whose byte order follows the machine.
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    ImageData image;
    image.width = rgba.width();
    image.height = rgba.height();
    image.rowstride = qint32(rgba.bytesPerLine());
    // A deep copy, since `rgba` and its pixels end with this function. A 48 by 48 picture has a
    // stride of 192 and gives 192 * 48 = 9216 bytes.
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
        : QDBusAbstractInterface(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH), INTERFACE, bus, parent)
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
    DBusNotificationServer()
        : _bus(QDBusConnection::sessionBus())
    {
        // Without a bus there is no proxy, no watcher and no question; ServerPath::send() tests
        // bus_connected() first and takes the fallback.
        if (!_bus.isConnected())
            return;
        // Must come before the first Notify with a picture: Qt D-Bus can marshal a custom type
        // inside a variant only once it is registered.
        qDBusRegisterMetaType<ImageData>();
        auto *proxy = new NotificationsProxy(_bus, this);
        connect(proxy, &NotificationsProxy::ActionInvoked, this,
                [this](uint id, const QString &key) { Q_EMIT action_invoked(id, key); });
        connect(proxy, &NotificationsProxy::NotificationClosed, this,
                [this](uint id, uint reason) { Q_EMIT notification_closed(id, reason); });
        auto *watcher =
            new QDBusServiceWatcher(QString::fromLatin1(SERVICE), _bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString &, const QString &, const QString &new_owner) {
                    // An empty new owner means the name was given up. The flag is set before the
                    // signal, so a slot that calls server_present() sees the new state.
                    _owned = !new_owner.isEmpty();
                    Q_EMIT server_changed();
                });
        // One question each at start; from then on the watcher tells.
        _ask_bus(QStringLiteral("NameHasOwner"), {QString::fromLatin1(SERVICE)}, [this](const QDBusMessage &reply) {
            // `!_owned` asks whether anything is known yet, not whether the value is false: the
            // watcher may have spoken first, and its news must not be overwritten. An error reply
            // leaves the flag empty.
            if (!_owned && reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                _owned = reply.arguments().first().toBool();
        });
        // A service that is not running may still be one the bus starts on demand, so a name
        // without an owner does not rule a server out.
        _ask_bus(QStringLiteral("ListActivatableNames"), {}, [this](const QDBusMessage &reply) {
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                _activatable = reply.arguments().first().toStringList().contains(QString::fromLatin1(SERVICE));
        });
    }

    bool bus_connected() override { return _bus.isConnected(); }

    // Until the bus has answered, a call may as well find out.
    bool server_present() override { return _owned.value_or(true) || _activatable.value_or(true); }

    void capabilities(Done<QStringList> done) override
    {
        _call(QStringLiteral("GetCapabilities"), {}, [done](const QDBusMessage &reply) {
            // An error, a timeout or an unexpected shape all become nullopt, which ServerPath
            // takes as a failed server.
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1
                || !reply.arguments().first().canConvert<QStringList>())
                done(std::nullopt);
            else
                done(reply.arguments().first().toStringList());
        });
    }

    void notify(const ServerNotification &n, Done<quint32> done) override
    {
        // A copy, because `n` is const and the picture is added as one more hint.
        QVariantMap hints = n.hints;
        if (!n.image.isNull())
            hints.insert(QStringLiteral("image-data"), QVariant::fromValue(image_data(n.image)));
        // Notify's signature is fixed, so the integers are given their exact D-Bus types: unsigned
        // for the replaced id, signed for the timeout.
        _call(QStringLiteral("Notify"),
              {n.app_name, QVariant::fromValue(uint(n.replaces_id)), n.app_icon, n.summary, n.body, n.actions, hints,
               QVariant::fromValue(int(n.expire_timeout))},
              [done](const QDBusMessage &reply) {
                  // The type is compared exactly because toUInt() turns an unsuitable value into
                  // 0, which ServerPath reads as no notification.
                  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1
                      || reply.arguments().first().metaType() != QMetaType::fromType<uint>())
                      done(std::nullopt);
                  else
                      done(reply.arguments().first().toUInt());
              });
    }

    void close_notification(quint32 id) override
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH),
                                                           QString::fromLatin1(INTERFACE),
                                                           QStringLiteral("CloseNotification"));
        call.setArguments({QVariant::fromValue(uint(id))});
        _bus.send(call);
    }

private:
    void _call(const QString &method, const QVariantList &arguments, std::function<void(const QDBusMessage &)> done)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH),
                                                           QString::fromLatin1(INTERFACE), method);
        call.setArguments(arguments);
        _watch(_bus.asyncCall(call, LATE_REPLY_MS), std::move(done));
    }

    // Addressed to the bus itself, so it gets an answer even when no notification service runs.
    void _ask_bus(const QString &method, const QVariantList &arguments, std::function<void(const QDBusMessage &)> done)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"), method);
        call.setArguments(arguments);
        _watch(_bus.asyncCall(call, LATE_REPLY_MS), std::move(done));
    }

    // The watcher is this object's child: once the server object is gone, no answer is delivered.
    void _watch(const QDBusPendingCall &pending, std::function<void(const QDBusMessage &)> done)
    {
        auto *watcher = new QDBusPendingCallWatcher(pending, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done = std::move(done)] {
            // Deleted later because this runs inside the watcher's own signal; its reply is still
            // readable on the next line.
            watcher->deleteLater();
            done(watcher->reply());
        });
    }

    QDBusConnection _bus;
    // Both flags stay empty until known, and server_present() counts empty as true. False here
    // with true in `_activatable` still means present; only false in both means no server.
    std::optional<bool> _owned;
    std::optional<bool> _activatable;
};

} // namespace notifications_dbus

// Returns an object even without a session bus; the caller learns of that from bus_connected(),
// not from a null pointer.
std::unique_ptr<NotificationServer> make_dbus_notification_server()
{
    return std::make_unique<notifications_dbus::DBusNotificationServer>();
}

} // namespace zelmo

#include "notifications_dbus.moc"
