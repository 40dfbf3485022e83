#include "zelmo_app/app.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSystemTrayIcon>

#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/platform/appkit.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/timer_engine.h"
#include "zelmo_app/tray.h"

#include <cstdio>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcApp, "zelmo_app.app", QtWarningMsg)

namespace zelmo {
namespace app {

bool _is_macos()
{
    return platform::system_name() == QLatin1String("darwin");
}

bool _env_truthy(const char *name, bool default_value)
{
    if (!qEnvironmentVariableIsSet(name))
        return default_value;
    const QString value = qEnvironmentVariable(name).trimmed().toLower();
    static const QStringList truthy = {"1", "true", "yes", "y", "on"};
    static const QStringList falsy = {"0", "false", "no", "n", "off"};
    if (truthy.contains(value))
        return true;
    if (falsy.contains(value))
        return false;
    return default_value;
}

bool _set_macos_activation_policy()
{
    if (!_is_macos())
        return false;
    const bool show_dock_icon = _env_truthy("ZELMO_MACOS_SHOW_DOCK_ICON", false);
    const auto policy = show_dock_icon ? platform::ActivationPolicy::regular
                                       : platform::ActivationPolicy::accessory;
    const auto &set_policy = platform::appkit().set_activation_policy;
    if (!set_policy || !set_policy(policy)) {
        qCWarning(lcApp, "failed to set macOS accessory activation policy");
        return false;
    }
    return policy == platform::ActivationPolicy::accessory;
}

QString _tray_unavailable_message()
{
    return QStringList{
        QStringLiteral("系统托盘（菜单栏图标）不可用，无法显示右上角图标。"),
        QString(),
        QStringLiteral("常见原因："),
        QStringLiteral("- 不是在本机图形界面会话里启动（例如 SSH/CI/launchd 无 Aqua）"),
        QStringLiteral("- macOS 系统设置把菜单栏图标隐藏到了控制中心/自动隐藏菜单栏"),
        QString(),
        QStringLiteral("你可以尝试："),
        QStringLiteral("- 确认进程运行在当前用户的桌面会话中"),
        QStringLiteral("- 系统设置 → 控制中心：检查“菜单栏项目”的显示策略"),
        QStringLiteral("- 先退出所有正在运行的 zelmo 进程后再启动一次"),
    }.join(QLatin1Char('\n'));
}

void _report_tray_unavailable(QApplication &)
{
    const QString message = _tray_unavailable_message();
    const QByteArray bytes = message.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    // Qt reports its own failures instead of throwing; nothing here can escape.
    QMessageBox::critical(nullptr, _("zelmo：无法显示菜单栏图标"), message);
}

} // namespace app

int run(int argc, char *argv[])
{
    // Warnings reach standard error as their bare text.
    qSetMessagePattern(QStringLiteral("%{message}"));

    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zelmo"));
    QApplication::setApplicationVersion(QStringLiteral(ZELMO_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);

    const bool is_accessory_policy = app::_set_macos_activation_policy();

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        app::_report_tray_unavailable(qapp);
        return app::EXIT_NO_SYSTEM_TRAY;
    }

    // Assembly: the objects below live until the event loop has ended.
    TimerEngine engine;
    TrayController tray(
        &engine, [] {}, [] {}, [&] {
            tray.hide();
            engine.stop();
            QApplication::quit();
        });
    tray.show();

    const int exit_code = QApplication::exec();
    if (app::_is_macos() && is_accessory_policy)
        std::_Exit(exit_code);
    return exit_code;
}

} // namespace zelmo
