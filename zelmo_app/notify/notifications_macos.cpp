// SPDX-License-Identifier: MIT
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include "zelmo_app/notify/notifications_p.h"
#include "zelmo_app/notify/notifications_platform.h"

#include <algorithm>

// macOS's notification programs, terminal-notifier or osascript, and the
// on-screen toast: the one window of the notifier, and so its one use of Qt Widgets.

namespace zelmo {

namespace {

constexpr int RUN_LIMIT_MS = 2500;
int run_limit_ms = RUN_LIMIT_MS;
constexpr int TOAST_MIN_WIDTH = 260;
constexpr int TOAST_MAX_WIDTH = 360;
constexpr int TOAST_MARGIN = 16;

const char TOAST_STYLE[] = "QWidget { background: rgba(20, 20, 20, 220); border: 1px solid rgba(255, 255, 255, 40);"
                           " border-radius: 12px; }\n"
                           "QLabel { color: white; padding: 12px 14px; font-size: 13px; }";

// Runs a program directly (no shell) for at most RUN_LIMIT_MS (unless a test
// shortened it); its output is
// read and dropped. Fails when it cannot start, exits non-zero, or overruns.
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
    return {QStringLiteral("-e"),
            QStringLiteral("on run argv"),
            QStringLiteral("-e"),
            QStringLiteral("display notification (item 2 of argv) with title (item 1 of argv)"),
            QStringLiteral("-e"),
            QStringLiteral("end run"),
            title,
            message};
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

class MacosNotifications final : public PlatformNotifications
{
public:
    QString name() const override { return QStringLiteral("macOS"); }

    // terminal-notifier where it is installed, else osascript; a button has no place in either.
    bool show(const PlatformNotification &n) override
    {
        const QString notifier = find_terminal_notifier();
        if (!notifier.isEmpty()) {
            return run_program(notifier, {QStringLiteral("-title"), n.title, QStringLiteral("-message"), n.message,
                                          QStringLiteral("-sound"), QStringLiteral("default")});
        }
        // The texts travel as arguments: AppleScript literals cannot escape
        // most characters, so nothing is ever spliced into the script.
        return run_program(QStringLiteral("osascript"), osascript_arguments(n.title, n.message));
    }

    void withdraw() override {}
    void beep() override {}

    void show_window(const QString &text, int duration_ms) override
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        auto *toast = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        toast->setAttribute(Qt::WA_DeleteOnClose);
        toast->setStyleSheet(QString::fromLatin1(TOAST_STYLE));

        auto *label = new QLabel(toast);
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setWordWrap(true);
        label->adjustSize();
        const int width = std::min(std::max(label->sizeHint().width(), TOAST_MIN_WIDTH), TOAST_MAX_WIDTH);
        label->setFixedWidth(width);
        // The size hint ignores the fixed width, so the wrapped height is asked
        // for that width and the toast takes the label's own size.
        label->resize(width, label->heightForWidth(width));
        toast->resize(label->size());

        const QRect area = screen->availableGeometry();
        toast->move(area.left() + area.width() - toast->width() - TOAST_MARGIN, area.top() + TOAST_MARGIN);
        toast->show();

        auto *timer = new QTimer(toast);
        timer->setSingleShot(true);
        timer->setInterval(duration_ms);
        QObject::connect(timer, &QTimer::timeout, toast, &QWidget::close);
        timer->start();
    }
};

} // namespace

void set_program_run_limit_for_testing(int ms)
{
    run_limit_ms = ms < 0 ? RUN_LIMIT_MS : ms;
}

PlatformNotifications &macos_notifications()
{
    static MacosNotifications instance;
    return instance;
}

} // namespace zelmo
