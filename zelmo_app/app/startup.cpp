// SPDX-License-Identifier: MIT
#include "zelmo_app/app/startup.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QStringDecoder>
#include <QSystemTrayIcon>

#include "zelmo_app/app/assembly.h"
#include "zelmo_app/app/log_file.h"
#include "zelmo_app/app/startup_p.h"
#include "zelmo_app/control/command_line.h"
#include "zelmo_app/control/control_client.h"
#include "zelmo_app/control/control_server.h"
#include "zelmo_app/core/env_switch.h"
#include "zelmo_app/core/logging.h"
#include "zelmo_app/i18n/languages.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/notify/notifications.h"
#include "zelmo_app/platform/appkit.h"
#include "zelmo_app/platform/end_signals.h"
#include "zelmo_app/platform/open_files.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/platform/windows_services.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zelmo {
namespace app {

bool _is_macos()
{
    return platform::is_macos();
}

bool _set_macos_activation_policy()
{
    if (!_is_macos())
        return false;
    const bool show_dock_icon = _env_truthy("ZELMO_MACOS_SHOW_DOCK_ICON", false);
    const auto policy = show_dock_icon ? platform::ActivationPolicy::regular : platform::ActivationPolicy::accessory;
    const auto &set_policy = platform::appkit().set_activation_policy;
    if (!set_policy || !set_policy(policy)) {
        qCWarning(lcApp, "failed to set macOS accessory activation policy");
        return false;
    }
    return policy == platform::ActivationPolicy::accessory;
}

bool _set_app_user_model_id()
{
    if (!platform::is_windows())
        return false;
    const auto &set = platform::windows_services().set_process_app_id;
    if (!set || !set(QString::fromLatin1(APP_USER_MODEL_ID))) {
        qCWarning(lcApp, "failed to set the AppUserModelID");
        return false;
    }
    return true;
}

namespace {
// The advice of each platform, one source text per line; "" is an empty line.
const char *const MACOS_LINES[] = {
    ZELMO_TR_NOOP("系统托盘（菜单栏图标）不可用，无法显示右上角图标。"),
    "",
    ZELMO_TR_NOOP("常见原因："),
    ZELMO_TR_NOOP("- 不是在本机图形界面会话里启动（例如 SSH/CI/launchd 无 Aqua）"),
    ZELMO_TR_NOOP("- macOS 系统设置把菜单栏图标隐藏到了控制中心/自动隐藏菜单栏"),
    "",
    ZELMO_TR_NOOP("你可以尝试："),
    ZELMO_TR_NOOP("- 确认进程运行在当前用户的桌面会话中"),
    ZELMO_TR_NOOP("- 系统设置 → 控制中心：检查“菜单栏项目”的显示策略"),
    ZELMO_TR_NOOP("- 先退出所有正在运行的 zelmo 进程，然后再启动一次。"),
};
// The trays of the desktops that name themselves in XDG_CURRENT_DESKTOP, in
// the order shown when it names none of them; "other desktops" comes last.
struct DesktopTray
{
    const char *names[2];
    const char *line;
};
const DesktopTray DESKTOP_TRAYS[] = {
    {{"GNOME", nullptr}, ZELMO_TR_NOOP("- GNOME：启用 AppIndicator 扩展")},
    {{"KDE", nullptr}, ZELMO_TR_NOOP("- KDE Plasma：在面板中添加“系统托盘”小部件")},
    {{"sway", "Hyprland"}, ZELMO_TR_NOOP("- sway/Hyprland：启用 waybar 的 tray 模块")},
};
const char *const OTHER_DESKTOPS = ZELMO_TR_NOOP("- 其他桌面：在面板中添加系统托盘");
const char *const LINUX_TRAY_HEAD = ZELMO_TR_NOOP("系统托盘不可用，无法显示 zelmo 的图标。");
const char *const LINUX_NO_DISPLAY_HEAD = ZELMO_TR_NOOP("没有可用的显示，zelmo 无法显示托盘图标。");
const char *const LINUX_NEEDS = ZELMO_TR_NOOP("zelmo 需要系统托盘或 StatusNotifierItem 宿主：");
const char *const LINUX_TRAY_TAIL = ZELMO_TR_NOOP("添加托盘后，先退出所有正在运行的 zelmo 进程，然后再启动一次。");
const char *const LINUX_NO_DISPLAY_TAIL = ZELMO_TR_NOOP(
    "请在当前用户的图形会话中启动 zelmo：从应用程序菜单、登录时的自动启动，或从该会话的终端（已设置 DISPLAY 或 WAYLAND_DISPLAY）。");
const char *const WINDOWS_LINES[] = {
    ZELMO_TR_NOOP("通知区域（系统托盘）不可用，无法显示 zelmo 的图标。"),
    "",
    ZELMO_TR_NOOP("你可以尝试："),
    ZELMO_TR_NOOP("- 确认任务栏（资源管理器 explorer.exe）正在运行"),
    ZELMO_TR_NOOP("- 在已登录用户的桌面中启动 zelmo，而不是作为服务或计划任务在后台启动"),
    ZELMO_TR_NOOP("- 先退出所有正在运行的 zelmo 进程，然后再启动一次。"),
};

template <size_t N>
QString join_lines(const char *const (&lines)[N])
{
    QStringList out;
    for (const char *line : lines)
        out << (*line ? _(QString::fromUtf8(line)) : QString());
    return out.join(QLatin1Char('\n'));
}

// The Linux tray hosts to suggest, the one of `current_desktop` (as
// XDG_CURRENT_DESKTOP names it) first.
QStringList _desktop_tray_lines(const QString &current_desktop)
{
    // "ubuntu:GNOME", "KDE", "sway": the desktop's own tray is the likeliest fix.
    const QStringList named = current_desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const auto is_named = [&named](const DesktopTray &tray) {
        return std::any_of(named.cbegin(), named.cend(), [&tray](const QString &name) {
            return std::any_of(std::begin(tray.names), std::end(tray.names), [&name](const char *own) {
                return own && name.compare(QLatin1String(own), Qt::CaseInsensitive) == 0;
            });
        });
    };
    QStringList first, rest;
    for (const DesktopTray &tray : DESKTOP_TRAYS)
        (is_named(tray) ? first : rest) << _(QString::fromUtf8(tray.line));
    return first + rest + QStringList{_(QString::fromUtf8(OTHER_DESKTOPS))};
}

} // namespace

QString _tray_unavailable_message(bool no_display)
{
    if (platform::is_macos())
        return join_lines(MACOS_LINES);
    if (platform::is_windows())
        return join_lines(WINDOWS_LINES);
    QStringList lines;
    lines << _(QString::fromUtf8(no_display ? LINUX_NO_DISPLAY_HEAD : LINUX_TRAY_HEAD)) << QString()
          << _(QString::fromUtf8(LINUX_NEEDS)) << _desktop_tray_lines(qEnvironmentVariable("XDG_CURRENT_DESKTOP"))
          << QString() << _(QString::fromUtf8(no_display ? LINUX_NO_DISPLAY_TAIL : LINUX_TRAY_TAIL));
    return lines.join(QLatin1Char('\n'));
}

namespace {

// Texts shown before config.json is read follow the desktop's language.
void _use_desktop_language()
{
    Translator::setup(languages::desktop_language());
}

// Writes `text` and a line break to standard error, as zelmoctl writes.
void _write_line(const QString &text)
{
    control::write_text(stderr, text + QLatin1Char('\n'));
}

} // namespace

void _write_tray_unavailable_message(bool no_display)
{
    _use_desktop_language();
    _write_line(_tray_unavailable_message(no_display));
}

bool _drop_unusable_runtime_dir()
{
    const QByteArray bytes = qgetenv("XDG_RUNTIME_DIR");
    if (bytes.isEmpty())
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString dir = decoder(bytes);
    if (!decoder.hasError() && QDir::isAbsolutePath(dir))
        return false;
    qunsetenv("XDG_RUNTIME_DIR");
    return true;
}

bool _no_graphical_session(int argc, char *argv[])
{
    const QString system = platform::system_name();
    if (system == QLatin1String("windows") || system == QLatin1String("darwin"))
        return false;
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(variable))
            return false;
    }
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "-platform" || argument == "--platform" || argument.startsWith("-platform=")
            || argument.startsWith("--platform="))
            return false;
    }
    return true;
}

bool _hand_over_activation(const QString &server_name, const control::Request &request)
{
    if (request.verb != control::Verb::activate || request.argument.isEmpty())
        return false;
    // Asked only where the claim would ask: someone else's folder could answer in zelmo's place.
    QString error;
    if (control::check_server_dir(server_name, &error) != control::DirCheck::private_dir)
        return false;
    const std::optional<control::Answer> answer = control::ask(server_name, request, CLAIM_WAIT_MS);
    return answer && answer->kind == control::AnswerKind::ok;
}

void _report_tray_unavailable()
{
    _write_tray_unavailable_message();
    const QString message = _tray_unavailable_message();
    // Qt reports its own failures instead of throwing; nothing here can escape.
    QMessageBox::critical(nullptr, _("zelmo：无法显示菜单栏图标"), message);
}

} // namespace app

int run(int argc, char *argv[])
{
    platform::route_messages_to_stderr(platform::windows_services());
    // In characters or UTF-8, as zelmoctl writes, not in the ANSI code page.
    control::route_messages_as_text();
    // And to a file, where standard error leads nowhere (zelmo.exe started from the menu).
    const log_file::Route log_route;
    // Warnings reach standard error as their bare text.
    qSetMessagePattern(QStringLiteral("%{message}"));
    const command_line::Parsed parsed = command_line::parse_tray(command_line::arguments_of(argc, argv));
    if (const std::optional<int> status = command_line::print_unless_run(parsed))
        return *status;
    return run_tray(argc, argv);
}

int run_tray(int argc, char *argv[])
{
    app::_drop_unusable_runtime_dir();
    // Without any display Qt would abort with advice to reinstall; the tray
    // message says what is really wrong, and there is nothing to show a box on.
    if (app::_no_graphical_session(argc, argv)) {
        app::_write_tray_unavailable_message(true);
        return app::EXIT_NO_SYSTEM_TRAY;
    }

    // Every command client holds a descriptor; the usual soft limit of 1024
    // is below what the server takes on, and the hard one is the user's to give.
    platform::raise_open_file_limit();
    // Before the application object, and so before the tray icon and any window.
    app::_set_app_user_model_id();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zelmo"));
    QApplication::setApplicationVersion(QStringLiteral(ZELMO_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);

    const bool is_accessory_policy = app::_set_macos_activation_policy();

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        app::_report_tray_unavailable();
        return app::EXIT_NO_SYSTEM_TRAY;
    }

    // Started by Windows for a toast while a zelmo runs: that one takes the
    // click, and this one goes without greeting it.
    const command_line::Parsed parsed = command_line::parse_tray(command_line::arguments_of(argc, argv));
    if (parsed.toast_activation && app::_hand_over_activation(control::server_name(), parsed.request))
        return 0;

    // One zelmo per user: a second one reads and creates nothing.
    InstanceClaim claim = claim_instance(control::server_name());
    if (claim.running_message) {
        app::_write_line(control::printable(*claim.running_message));
        return 0;
    }
    // Without the one place to listen there is no telling whether another zelmo
    // runs; a second tray would write the same files, so none starts.
    switch (claim.failure) {
    case ClaimFailure::none:
        break;
    case ClaimFailure::no_answer:
        app::_write_line(QStringLiteral("zelmo: %1; try again once it answers or has ended").arg(claim.error));
        return control::EXIT_TEMPFAIL;
    case ClaimFailure::unsafe_place:
        app::_write_line(QStringLiteral("zelmo: not started: %1").arg(claim.error));
        return app::EXIT_NO_SAFE_PLACE;
    }

    // The assembled objects live until the event loop has ended.
    Assembly assembly(qapp, is_accessory_policy, std::move(claim));
    // Once per process, so here rather than in the assembly. A logout, `kill` or systemd ends zelmo as Quit does: notification withdrawn,
    // watchers told, socket and lock gone, status 0.
    platform::route_end_signals(&assembly, [&assembly] { assembly.on_quit(); });

    const int exit_code = QApplication::exec();
    if (app::_is_macos() && is_accessory_policy)
        std::_Exit(exit_code);
    return exit_code;
}

} // namespace zelmo
