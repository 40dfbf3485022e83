#include "zelmo_app/notify/notifications.h"
#include "zelmo_app/notify/notifications_p.h"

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

#include "zelmo_app/core/env_switch.h"
#include "zelmo_app/storage/file_io.h"
#include "zelmo_app/core/logging.h"
#include "zelmo_app/storage/paths.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/platform/windows_services.h"
#include "zelmo_app/notify/toast_xml.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

// The notifier's Windows and macOS paths: the toast, terminal-notifier or
// osascript, the tray popup and the on-screen Qt toast, and the beep.

namespace zelmo {

namespace {

constexpr int RUN_LIMIT_MS = 2500;
int run_limit_ms = RUN_LIMIT_MS;
constexpr int TOAST_MIN_WIDTH = 260;
constexpr int TOAST_MAX_WIDTH = 360;
constexpr int TOAST_MARGIN = 16;
constexpr qint64 TOAST_MIN_MS = 1000;
constexpr qint64 TOAST_MAX_MS = 15000;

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

// What a click on the phase-end toast or its button reports.
const QString TOAST_START_ARGUMENTS = QStringLiteral("start");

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

// Runs a program directly (no shell) for at most RUN_LIMIT_MS (unless a test
// shortened it); its output is read and dropped. Fails when it cannot start,
// exits non-zero, or overruns.
bool run_program(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    const QDeadlineTimer deadline(run_limit_ms);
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

void set_program_run_limit_for_testing(int ms)
{
    run_limit_ms = ms < 0 ? RUN_LIMIT_MS : ms;
}

QString Notifier::toast_icon_path()
{
    return QDir(paths::app_root_dir()).filePath(QStringLiteral("toast_icon.png"));
}

void Notifier::_notify_windows(const QString &title, const QString &message, const QString &action_label,
                               std::function<void()> on_action)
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
        platform::ToastRequest request{
            _app_id, title, message, QStringLiteral("ms-winsoundevent:Notification.Default"), false, {}, {}};
        const bool button = !action_label.isEmpty() && on_action;
        request.xml = toast_xml({request.heading, request.body, request.sound, request.loop,
                                 button ? action_label : QString(),
                                 button ? TOAST_START_ARGUMENTS : QString()});
        if (button) {
            // Only our own arguments count: a click on a toast of an older run
            // that Windows still shows reaches us with the same ones.
            request.on_activated = [run = std::move(on_action)](const QString &arguments) {
                if (arguments == TOAST_START_ARGUMENTS)
                    run();
            };
        }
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

void Notifier::_beep_windows()
{
    const auto &beep = platform::windows_services().beep;
    if (beep)
        beep();
}

} // namespace zelmo
