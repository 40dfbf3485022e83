#include "zelmo_app/notifications.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include "zelmo_app/env_switch.h"
#include "zelmo_app/file_io.h"
#include "zelmo_app/logging.h"
#include "zelmo_app/notifications_dbus.h"
#include "zelmo_app/notifications_p.h"
#include "zelmo_app/notifications_server.h"
#include "zelmo_app/paths.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/platform/windows_services.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

namespace zelmo {

namespace {

constexpr int RUN_LIMIT_MS = 2500;
constexpr int TOAST_MIN_WIDTH = 260;
constexpr int TOAST_MAX_WIDTH = 360;
constexpr int TOAST_MARGIN = 16;
constexpr qint64 TOAST_MIN_MS = 1000;
constexpr qint64 TOAST_MAX_MS = 15000;

// The key of the phase-end button; "default" is a click on the notification itself.
const QString START_ACTION = QStringLiteral("start");
const QString DEFAULT_ACTION = QStringLiteral("default");

std::function<std::unique_ptr<NotificationServer>()> &server_maker_for_testing()
{
    static std::function<std::unique_ptr<NotificationServer>()> make;
    return make;
}

const char TOAST_STYLE[] =
    "QWidget { background: rgba(20, 20, 20, 220); border: 1px solid rgba(255, 255, 255, 40);"
    " border-radius: 12px; }\n"
    "QLabel { color: white; padding: 12px 14px; font-size: 13px; }";

// Unlike the Dock switch, these two are turned off by three words only, as
// documented for them: "off" or "n" leave the popup and the toast on.
bool disabled_by(const char *variable)
{
    static const SwitchWords off_words{{}, {"no", "0", "false"}};
    return !_env_truthy(variable, true, off_words);
}

// The PNG file of the toast icon, native, or an empty path when it cannot be written.
QString write_toast_icon(const QImage &icon)
{
    if (icon.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !icon.save(&buffer, "PNG"))
        return {};
    const QString path = Notifier::toast_icon_path();
    if (!QDir().mkpath(paths::app_root_dir()) || !write_file_atomically(path, png))
        return {};
    return QDir::toNativeSeparators(path);
}

// Runs a program directly (no shell) for at most RUN_LIMIT_MS; its output is
// read and dropped. Fails when it cannot start, exits non-zero, or overruns.
bool run_program(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    const QDeadlineTimer deadline(RUN_LIMIT_MS);
    process.start(program, arguments, QIODevice::ReadOnly);
    const bool finished = process.waitForStarted(int(deadline.remainingTime()))
                          && process.waitForFinished(int(deadline.remainingTime()));
    process.readAllStandardOutput();
    process.readAllStandardError();
    if (!finished) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(1000);
        }
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList osascript_arguments(const QString &title, const QString &message)
{
    return {QStringLiteral("-e"), QStringLiteral("on run argv"),
            QStringLiteral("-e"),
            QStringLiteral("display notification (item 2 of argv) with title (item 1 of argv)"),
            QStringLiteral("-e"), QStringLiteral("end run"), title, message};
}

QString find_terminal_notifier()
{
    const QString on_path = QStandardPaths::findExecutable(QStringLiteral("terminal-notifier"));
    if (!on_path.isEmpty())
        return on_path;
    const QFileInfo local(QDir::homePath() + QStringLiteral("/.local/bin/terminal-notifier"));
    if (local.exists() && local.isFile() && local.isExecutable())
        return local.filePath();
    return {};
}

// The toast's lifetime in milliseconds, or nothing when the variable is not an integer.
std::optional<int> toast_duration_ms()
{
    QString raw = qEnvironmentVariableIsSet("ZELMO_QT_TOAST_DURATION_MS")
                      ? qEnvironmentVariable("ZELMO_QT_TOAST_DURATION_MS").trimmed()
                      : QString();
    if (raw.isEmpty())
        raw = QStringLiteral("4500");
    static const QRegularExpression integer(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    if (!integer.match(raw).hasMatch())
        return std::nullopt;
    bool ok = false;
    qint64 value = raw.toLongLong(&ok);
    if (!ok)  // more digits than fit: still an integer, just far out of range
        value = raw.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                                 : std::numeric_limits<qint64>::max();
    return int(std::clamp(value, TOAST_MIN_MS, TOAST_MAX_MS));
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
    if (platform::is_windows() || platform::is_macos()) {
        notify(title, message);
        return;
    }
    const PhaseEndAction action{action_label, std::move(on_action)};
    if (!_notify_server(title, message, &action))
        _notify_fallback(title, message);
}

void Notifier::withdraw() noexcept
{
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

QString Notifier::toast_icon_path()
{
    return QDir(paths::app_root_dir()).filePath(QStringLiteral("toast_icon.png"));
}

void Notifier::_notify_windows(const QString &title, const QString &message)
{
    platform::WindowsServices &services = platform::windows_services();
    // Written anew each run, so the icon follows the program's drawing. An icon
    // that cannot be written leaves the toasts without one.
    if (!_toast_icon_file)
        _toast_icon_file = write_toast_icon(_toast_icon);
    bool shown = false;
    // An unregistered id would have its toast dropped without an error.
    if (services.show_toast
        && platform::ensure_toast_identity(services, _app_id, *_toast_icon_file)) {
        const platform::ToastRequest request{
            _app_id, title, message, QStringLiteral("ms-winsoundevent:Notification.Default"), false};
        shown = services.show_toast(request);
    }
    if (!shown) {
        qCWarning(lcNotifications, "%s notification failed, using fallback",
                  qUtf8Printable(services.toast_facility_name));
        _notify_fallback(title, message);
    }
}

bool Notifier::_notify_macos(const QString &title, const QString &message)
{
    bool ok = false;
    const QString notifier = find_terminal_notifier();
    if (!notifier.isEmpty()) {
        ok = run_program(notifier, {QStringLiteral("-title"), title, QStringLiteral("-message"),
                                    message, QStringLiteral("-sound"), QStringLiteral("default")});
    } else {
        // The texts travel as arguments: AppleScript literals cannot escape
        // most characters, so nothing is ever spliced into the script.
        ok = run_program(QStringLiteral("osascript"), osascript_arguments(title, message));
    }
    if (!ok)
        qCWarning(lcNotifications, "macOS notification failed");
    return ok;
}

void Notifier::_show_tray_popup_macos(const QString &title, const QString &message)
{
    if (disabled_by("ZELMO_TRAY_POPUP") || !_fallback)
        return;
    // The caller's code, which may throw: the Qt toast still follows.
    try {
        _fallback(title, message);
    } catch (...) {
        qCWarning(lcNotifications, "macOS tray popup failed");
    }
}

void Notifier::_show_qt_toast_macos(const QString &title, const QString &message)
{
    if (disabled_by("ZELMO_QT_TOAST"))
        return;
    // qGuiApp is only a cast of the core instance, so ask what kind it is.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    // A widget made without a widgets application would abort the process.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qCWarning(lcNotifications, "macOS Qt toast failed");
        return;
    }
    const QString text = (title + QLatin1Char('\n') + message).trimmed();

    // Owned here until its closing timer runs, so any early exit destroys it.
    auto toast = std::make_unique<QWidget>(
        nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    toast->setAttribute(Qt::WA_DeleteOnClose);
    toast->setStyleSheet(QString::fromLatin1(TOAST_STYLE));

    auto *label = new QLabel(toast.get());
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setWordWrap(true);
    label->adjustSize();
    const int width =
        std::min(std::max(label->sizeHint().width(), TOAST_MIN_WIDTH), TOAST_MAX_WIDTH);
    label->setFixedWidth(width);
    // The size hint ignores the fixed width, so the wrapped height is asked
    // for that width and the toast takes the label's own size.
    label->resize(width, label->heightForWidth(width));
    toast->resize(label->size());

    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    toast->move(area.left() + area.width() - toast->width() - TOAST_MARGIN,
                area.top() + TOAST_MARGIN);
    toast->show();

    const std::optional<int> duration = toast_duration_ms();
    if (!duration) {
        qCWarning(lcNotifications, "macOS Qt toast failed");
        return;
    }
    auto *timer = new QTimer(toast.get());
    timer->setSingleShot(true);
    timer->setInterval(*duration);
    QObject::connect(timer, &QTimer::timeout, toast.get(), &QWidget::close);
    timer->start();
    toast.release();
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

void Notifier::_beep_windows()
{
    const auto &beep = platform::windows_services().beep;
    if (beep)
        beep();
}

} // namespace zelmo
