#include "zelmo_app/app.h"
#include "zelmo_app/app_p.h"

#include <QApplication>
#include <QDir>
#include <QStringDecoder>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>

#include "zelmo_app/control/command_line.h"
#include "zelmo_app/control/control_client.h"
#include "zelmo_app/control/control_server.h"
#include "zelmo_app/core/env_switch.h"
#include "zelmo_app/ui/history_window.h"
#include "zelmo_app/i18n/languages.h"
#include "zelmo_app/i18n/phase_texts.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/core/logging.h"
#include "zelmo_app/notify/notifications_server.h"
#include "zelmo_app/storage/folder_watcher.h"
#include "zelmo_app/storage/history_tail.h"
#include "zelmo_app/storage/paths.h"
#include "zelmo_app/platform/appkit.h"
#include "zelmo_app/platform/end_signals.h"
#include "zelmo_app/platform/open_files.h"
#include "zelmo_app/platform/screen_lock.h"
#include "zelmo_app/platform/sleep_clock.h"
#include "zelmo_app/platform/theme_sound.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/platform/windows_services.h"
#include "zelmo_app/ui/phase_end_window.h"
#include "zelmo_app/ui/settings_window.h"
#include "zelmo_app/ui/tray.h"
#include "zelmo_app/ui/tray_icon.h"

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
    const auto policy = show_dock_icon ? platform::ActivationPolicy::regular
                                       : platform::ActivationPolicy::accessory;
    const auto &set_policy = platform::appkit().set_activation_policy;
    if (!set_policy || !set_policy(policy)) {
        qCWarning(lcApp, "failed to set macOS accessory activation policy");
        return false;
    }
    return policy == platform::ActivationPolicy::accessory;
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
} // namespace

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

QString _tray_unavailable_message(bool no_display)
{
    if (platform::is_macos())
        return join_lines(MACOS_LINES);
    if (platform::is_windows())
        return join_lines(WINDOWS_LINES);
    QStringList lines;
    lines << _(QString::fromUtf8(no_display ? LINUX_NO_DISPLAY_HEAD : LINUX_TRAY_HEAD)) << QString()
          << _(QString::fromUtf8(LINUX_NEEDS))
          << _desktop_tray_lines(qEnvironmentVariable("XDG_CURRENT_DESKTOP")) << QString()
          << _(QString::fromUtf8(no_display ? LINUX_NO_DISPLAY_TAIL : LINUX_TRAY_TAIL));
    return lines.join(QLatin1Char('\n'));
}

void _use_desktop_language()
{
    // No user data has been read yet, so not config.json's language either.
    Translator::setup(languages::desktop_language());
}

namespace {

// Writes `text` and a line break to standard error.
void _write_line(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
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

void _report_tray_unavailable()
{
    _write_tray_unavailable_message();
    const QString message = _tray_unavailable_message();
    // Qt reports its own failures instead of throwing; nothing here can escape.
    QMessageBox::critical(nullptr, _("zelmo：无法显示菜单栏图标"), message);
}

ControlActions _control_actions(Assembly &assembly)
{
    TrayController &tray = assembly.tray();
    return {
        [&tray] { tray.left_click(); },
        [&assembly] { assembly.on_open_settings(); },
        [&assembly] { assembly.on_open_history(); },
        [&assembly] { assembly.on_quit(); },
        // The way every other message goes: the notification server when there is one.
        [&assembly] { assembly.notify_message(_("zelmo"), _("zelmo 已在运行")); },
    };
}

bool _data_dir_usable(const QString &dir)
{
    // No usable data directory at all; an empty path would be the working one.
    if (dir.isEmpty())
        return false;
    QFileInfo info(QDir::cleanPath(QDir(dir).absolutePath()));
    while (!info.exists() && !info.isSymLink() && !info.isRoot())
        info.setFile(info.absolutePath());
    if (!info.isDir())
        return false;
    // Permission bits say nothing about read-only mounts, /proc or a root
    // user, so a scratch file that removes itself settles it. It carries the
    // mark of the program's own temporary files, so a kill leaves nothing the
    // start-up clean-up does not remove.
    QTemporaryFile probe(QDir(info.absoluteFilePath())
                             .filePath(QLatin1String(OWN_TEMPORARY_PREFIX) + QStringLiteral("probe-XXXXXX")));
    return probe.open();
}

} // namespace app

namespace {
// The first assembly steps, in their order: the data location, the stored
// configuration, then the language, before anything that shows text exists.
AppConfig load_config_and_language()
{
    paths::run_one_time_migration();
    paths::remove_own_temporary_files();
    resolve_config_conflicts();
    // A language that config.json does not name follows the desktop's; it is
    // written only when Settings saves.
    AppConfig config = load_config(std::nullopt, languages::desktop_language());
    Translator::setup(config.language());
    return config;
}
} // namespace

Assembly::Assembly(QApplication &app, bool is_accessory_policy)
    : _app(app)
    , _is_accessory_policy(is_accessory_policy)
    , _app_cfg(load_config_and_language())
    , _engine(_app_cfg.to_timer_config())
    , _storage()
    , _history_sync(_storage, synced_history::machine_id())
    // The tray connects itself to the engine first, so it redraws before the
    // notification and the history row are made.
    , _tray(std::make_unique<TrayController>(
          &_engine, [this] { on_open_history(); }, [this] { on_open_settings(); },
          [this] { on_quit(); }))
    , _show_message([this](const QString &title, const QString &message) {
        _tray->show_message(title, message);
    })
    , _notifier(QStringLiteral("ZelmoApp"),
                [this](const QString &title, const QString &message) { _show_message(title, message); })
    , _exit_now([](int code) { std::_Exit(code); })
    , _state_keeper(&_engine, state_path())
{
    _engine.set_sleep_source(&platform::time_asleep_ms);
    // Deadlines on the sleep rule's own awake clock, so that no sleep is counted twice.
    if (platform::awake_ms()) {
        _engine.set_awake_clock([last = qint64(0)]() mutable {
            if (const std::optional<qint64> now = platform::awake_ms())
                last = *now;
            return last;
        });
    }
    connect(&_engine, &TimerEngine::paused_by_lock, this, &Assembly::notify_paused_by_lock);
    connect(&_engine, &TimerEngine::phase_finished, this, &Assembly::notify_phase_finished);
    connect(&_engine, &TimerEngine::phase_finished, this, &Assembly::persist_phase_finished);
    connect(&_engine, &TimerEngine::language_changed, this, &Assembly::on_language_changed);
    connect(&_engine, &TimerEngine::paused_by_sleep, this, &Assembly::notify_paused_by_sleep);
    connect(&_engine, &TimerEngine::phase_changed, this, &Assembly::_withdraw_if_stale);
    connect(&_engine, &TimerEngine::config_changed, this, &Assembly::_withdraw_if_stale);
    // However the program ends (a session that ends quits it too), nothing stays on screen.
    connect(&_app, &QCoreApplication::aboutToQuit, this, [this] {
        _phase_end_shown.reset();
        _notifier.withdraw();
    });
    _notifier.set_phase_end_hooks({
        [this](const QString &title, const QString &message, const QString &label, std::function<void()> run) {
            if (!_phase_end_window)
                _phase_end_window = std::make_unique<PhaseEndWindow>();
            _phase_end_window->present(title, message, label, std::move(run), _tray->tray_icon()->geometry());
        },
        [this] {
            if (_phase_end_window)
                _phase_end_window->withdraw();
        },
        [] {
            // The theme's finished-timer sound, or the nearest it has.
            platform::play_theme_sound({QStringLiteral("alarm-clock-elapsed"), QStringLiteral("bell"),
                                        QStringLiteral("complete")},
                                       _("阶段结束"));
        },
    });
    if (platform::is_windows()) {
        // Toasts show the idle tomato, as the tray draws it.
        _notifier.set_toast_icon(
            render_tray_icon(_tray->theme(), _tray->icon_size(), false, std::nullopt, Phase::idle, false)
                .pixmap(_tray->icon_size())
                .toImage());
    }
    _tray->set_today_count(&_today);
    _tray->show();
    // After the icon, which the user waits for: it is drawn and docked first.
    QTimer::singleShot(0, this, &Assembly::_read_today);
    // After the icon, which the user waits for; before the first message.
    if (!platform::is_windows() && !platform::is_macos()) {
        // The picture of every notification, drawn here so it shows from a build tree too.
        const QImage tomato =
            render_tray_icon(_tray->theme(), _tray->icon_size(), false, std::nullopt, Phase::idle, false)
                .pixmap(_tray->icon_size())
                .toImage();
        _notifier.use_server(make_session_notification_server(), tomato);
    }
    check_data_dir();
    // What other machines finished while this one was off.
    _history_sync.merge();
    const QString data = paths::data_dir();
    if (!data.isEmpty()) {
        // Sync tools replace a file in bursts of renames: a second of quiet first.
        _folder_watcher = std::make_unique<DataFolderWatcher>(
            data, QStringList{QLatin1String(synced_history::JOURNAL_DIR)}, 1000);
        connect(_folder_watcher.get(), &DataFolderWatcher::changed, this, &Assembly::on_data_folder_changed);
    }
    // After the merge, so that a break that ended meanwhile is the newest row.
    _restore_state();
    // Its bus connections take some milliseconds, which the icon need not wait for.
    QTimer::singleShot(LOCK_LISTENER_DELAY_MS, this, &Assembly::_listen_for_locks);
}

void Assembly::_listen_for_locks()
{
    if (_screen_lock)
        return;
    _screen_lock = platform::make_screen_lock_source();
    connect(_screen_lock.get(), &platform::ScreenLockSource::locked_changed, &_engine,
            &TimerEngine::set_screen_locked);
}

void Assembly::_restore_state()
{
    const std::optional<RunState> state = load_state(state_path(), _now_local(), _engine.config());
    if (!state)
        return;
    _engine.restore(*state);
    if (_engine.pause_reason() == PauseReason::restart)
        _notifier.notify(_("集中精力已暂停"), _("zelmo 重新启动了，准备好后请继续。"));
}

void Assembly::on_data_folder_changed()
{
    resolve_config_conflicts();
    const SyncedHistory::Merge merged = _history_sync.merge_if_changed();
    // An open History shows the other machines' phases as they arrive.
    if ((merged == SyncedHistory::Merge::appended || merged == SyncedHistory::Merge::rewritten) && _history
        && _history->isVisible())
        _history->refresh();
    // Phases another machine finished today count too.
    if (merged == SyncedHistory::Merge::appended || merged == SyncedHistory::Merge::rewritten)
        _read_today();
}

void Assembly::_read_today()
{
    const QDate day = QDate::currentDate();
    _today.set(day, history_tail::day_sums(_storage.path(), day));
}

void Assembly::check_data_dir()
{
    const QString dir = paths::data_dir();
    if (app::_data_dir_usable(dir))
        return;
    const QString shown = QDir::toNativeSeparators(paths::data_dir_shown());
    qCWarning(lcApp, "data directory %s cannot be written", qUtf8Printable(shown));
    _notifier.notify_message(_("zelmo：数据文件夹不可用"),
                             fill(_("无法写入数据文件夹：{path}"), {{"path", shown}}));
}

Assembly::~Assembly() = default;

namespace {
// Makes the window on first use, then brings it to the front.
template <typename Window, typename Argument>
void present(std::unique_ptr<Window> &window, Argument *argument)
{
    if (!window)
        window = std::make_unique<Window>(argument);
    window->show();
    window->raise();
    window->activateWindow();
}
} // namespace

void Assembly::on_open_history()
{
    present(_history, &_storage);
}

void Assembly::on_open_settings()
{
    present(_settings, &_engine);
}

void Assembly::on_quit()
{
    if (_tray)
        _tray->hide();
    _notifier.withdraw();
    _phase_end_shown.reset();
    // A quit keeps the phase for the next start, as a crash would; only the
    // menu's Stop ends it. The engine still stops, so nothing ends meanwhile.
    _state_keeper.save();
    QObject::disconnect(&_engine, nullptr, &_state_keeper, nullptr);
    _engine.stop();
    _app.quit();
    if (app::_is_macos() && _is_accessory_policy)
        QTimer::singleShot(3000, this, [this] { _exit_now(0); });
}

Assembly::PhaseEndTexts Assembly::_phase_end_texts(const PhaseFinished &finished) const
{
    PhaseEndTexts texts;
    texts.title = phase_finished_title(finished, _engine.config().long_break_every_focus());
    texts.message = next_phase_message(_engine.next_phase());
    // The button starts what a click on the idle icon starts.
    texts.starts = _engine.pending_phase().value_or(Phase::focus);
    texts.label = _start_phase_label(texts.starts);
    return texts;
}

void Assembly::notify_phase_finished(const PhaseFinished &finished)
{
    const PhaseEndTexts texts = _phase_end_texts(finished);
    _phase_end_shown = std::make_pair(finished, texts);
    const Phase starts = texts.starts;
    _notifier.notify_phase_end(texts.title, texts.message, texts.label,
                               [this, starts] { _on_notification_action(starts); });
}

void Assembly::_on_notification_action(Phase starts)
{
    // A phase started meanwhile, by a command say: the button must not pause it,
    // nor start another phase than the one it names.
    if (_engine.phase() == Phase::idle && _engine.pending_phase().value_or(Phase::focus) == starts)
        _tray->left_click();
}

void Assembly::_withdraw_if_stale()
{
    if (!_phase_end_shown)
        return;
    if (_engine.phase() == Phase::idle && _phase_end_texts(_phase_end_shown->first) == _phase_end_shown->second)
        return;
    _phase_end_shown.reset();
    _notifier.withdraw();
}

void Assembly::notify_message(const QString &title, const QString &message)
{
    _notifier.notify_message(title, message);
}

void Assembly::notify_paused_by_sleep()
{
    _notifier.notify(_("集中精力已暂停"), _("电脑曾处于睡眠状态，准备好后请继续。"));
}

void Assembly::notify_paused_by_lock()
{
    _notifier.notify(_("集中精力已暂停"), _("屏幕曾被锁定，准备好后请继续。"));
}

void Assembly::persist_phase_finished(const PhaseFinished &finished)
{
    // Runs inside the engine's end-of-phase emission: a failure is reported here
    // and never thrown across it, so the phase still ends normally.
    const SessionRecord record = SessionRecord::from_phase_finished(finished);
    try {
        _history_sync.append(record);
        // The first row may have made the data folder and its journals folder.
        if (_folder_watcher)
            _folder_watcher->watch_again();
    } catch (const std::exception &) {
        // Without a usable data folder the store has no path; the message still names one.
        const QString path = QDir::toNativeSeparators(
            _storage.path().isEmpty() ? QDir(paths::data_dir_shown()).filePath(QStringLiteral("history.csv"))
                                      : _storage.path());
        qCWarning(lcStorageCsv, "failed to append history row to %s", qUtf8Printable(path));
        const QString title = _("zelmo：历史记录写入失败");
        const QString message = fill(_("无法记录本阶段：{path}"), {{"path", path}});
        QTimer::singleShot(_failure_message_delay_ms, this,
                           [this, title, message] { _notifier.notify_message(title, message); });
    }
    // The phase ended whether or not its row could be written: today's count has it.
    _today.add(record);
}

void Assembly::on_language_changed(const QString &)
{
    _withdraw_if_stale();
    if (_history)
        _history->retranslate_ui();
    if (_settings)
        _settings->retranslate_ui();
}

int run(int argc, char *argv[])
{
    platform::route_messages_to_stderr(platform::windows_services());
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
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zelmo"));
    QApplication::setApplicationVersion(QStringLiteral(ZELMO_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);

    const bool is_accessory_policy = app::_set_macos_activation_policy();

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        app::_report_tray_unavailable();
        return app::EXIT_NO_SYSTEM_TRAY;
    }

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
    Assembly assembly(qapp, is_accessory_policy);
    ControlServer control(std::move(claim), &assembly.engine(), app::_control_actions(assembly));
    control.set_today_count(&assembly.today());
    // A logout, `kill` or systemd ends zelmo as Quit does: notification withdrawn,
    // watchers told, socket and lock gone, status 0.
    platform::route_end_signals(&assembly, [&assembly] { assembly.on_quit(); });

    const int exit_code = QApplication::exec();
    if (app::_is_macos() && is_accessory_policy)
        std::_Exit(exit_code);
    return exit_code;
}

} // namespace zelmo
