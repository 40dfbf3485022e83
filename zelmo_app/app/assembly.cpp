// SPDX-License-Identifier: MIT
#include "zelmo_app/app/assembly.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>

#include "zelmo_app/app/assembly_p.h"
#include "zelmo_app/core/logging.h"
#include "zelmo_app/hooks/hook_runner.h"
#include "zelmo_app/i18n/languages.h"
#include "zelmo_app/i18n/phase_texts.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/notify/notifications_server.h"
#include "zelmo_app/notify/toast_xml.h"
#include "zelmo_app/platform/screen_lock.h"
#include "zelmo_app/platform/sleep_clock.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/platform/theme_sound.h"
#include "zelmo_app/platform/window_rules.h"
#include "zelmo_app/platform/windows_services.h"
#include "zelmo_app/storage/data_dir_check.h"
#include "zelmo_app/storage/folder_watcher.h"
#include "zelmo_app/storage/history_tail.h"
#include "zelmo_app/storage/paths.h"
#include "zelmo_app/ui/history_window.h"
#include "zelmo_app/ui/phase_end_window.h"
#include "zelmo_app/ui/settings_window.h"
#include "zelmo_app/ui/tray.h"
#include "zelmo_app/ui/tray_icon.h"

#include <cstdlib>
#include <mutex>
#include <thread>

namespace zelmo {
namespace {

// The Wayland app_id of zelmo's windows, as the desktop entry is named; on X11
// their WM_CLASS class is the application's name, the same.
const char *const APP_ID = "zelmo";

// The first assembly steps, in their order: the data location, the stored
// configuration, then the language, before anything that shows text exists.
AppConfig load_config_and_language(bool *config_unreadable)
{
    paths::run_one_time_migration();
    paths::remove_own_temporary_files();
    resolve_config_conflicts();
    // A language that config.json does not name follows the desktop's; it is
    // written only when Settings saves.
    AppConfig config = load_config(std::nullopt, languages::desktop_language(), config_unreadable);
    Translator::setup(config.language());
    return config;
}
} // namespace

Assembly::Assembly(QApplication &app, bool is_accessory_policy, InstanceClaim claim)
    : _app(app)
    , _is_accessory_policy(is_accessory_policy)
    , _app_cfg(load_config_and_language(&_config_unreadable))
    , _preferences(preferences::load())
    , _engine(_app_cfg.to_timer_config())
    , _storage()
    , _history_sync(_storage, synced_history::machine_id())
    , _tray(std::make_unique<TrayController>(
          &_engine, [this] { on_open_history(); }, [this] { on_open_settings(); }, [this] { on_quit(); }))
    , _show_message([this](const QString &title, const QString &message) { _tray->show_message(title, message); })
    , _notifier(QString::fromLatin1(APP_USER_MODEL_ID),
                [this](const QString &title, const QString &message) { _show_message(title, message); })
    , _exit_now([](int code) { std::_Exit(code); })
    , _state_keeper(&_engine, state_path())
{
    QGuiApplication::setDesktopFileName(QLatin1String(APP_ID));
    // Before any window of ours shows: a phase-end window must never take the
    // keys typed in another program. sway and i3 take a rule for that.
    platform::ask_compositor_not_to_focus(QLatin1String(APP_ID));
    _engine.set_sleep_source(&platform::time_asleep_ms);
    // Deadlines on the sleep rule's own awake clock, so that no sleep is counted twice.
    if (platform::awake_ms()) {
        _engine.set_awake_clock([last = qint64(0)]() mutable {
            if (const std::optional<qint64> now = platform::awake_ms())
                last = *now;
            return last;
        });
    }
    _control = std::make_unique<ControlServer>(std::move(claim), &_engine, _control_actions());
    _control->set_today_count(&_today);
    _tray->set_today_count(&_today);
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
    _notifier.set_sound(_preferences.notify.sound);
    if (platform::is_windows()) {
        // Toasts show the idle tomato, as the tray draws it.
        _notifier.set_toast_icon(
            render_tray_icon(_tray->theme(), _tray->icon_size(), false, std::nullopt, Phase::idle, false)
                .pixmap(_tray->icon_size())
                .toImage());
    }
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
    // A GUI program's warnings reach no one on Windows, and this one changes
    // what the user sees: the settings they made are not in use. Told once the
    // icon is there to show it.
    if (_config_unreadable && platform::is_windows()) {
        QTimer::singleShot(0, this, [this, path = shown_path(config_path())] {
            _notifier.notify_message(_("zelmo：无法读取设置"),
                                     fill(_("无法读取 {path}，已使用默认设置。"), {{"path", path}}));
        });
    }
    // What other machines finished while this one was off.
    _history_sync.merge();
    const QString data = paths::data_dir();
    if (!data.isEmpty()) {
        // Sync tools replace a file in bursts of renames: a second of quiet first.
        _folder_watcher =
            std::make_unique<DataFolderWatcher>(data, QStringList{QLatin1String(synced_history::JOURNAL_DIR)}, 1000);
    }
    _hooks = std::make_unique<HookRunner>(paths::hooks_dir());
    // Before the first engine signal, which the restore may send.
    _wire();
    // After the merge, so that a break that ended meanwhile is the newest row.
    _restore_state();
    // Its bus connections take some milliseconds, which the icon need not wait for.
    QTimer::singleShot(LOCK_LISTENER_DELAY_MS, this, &Assembly::_listen_for_locks);
}

void Assembly::_wire()
{
    TrayController *tray = _tray.get();
    ControlServer *control = _control.get();
    StateKeeper *state = &_state_keeper;
    TimerEngine *engine = &_engine;

    // Each signal's receivers run in the order they are connected here. The
    // tray comes first, so on a phase end it redraws before the notification
    // and the history row are made; the command server comes last, so
    // watchers see what the others made of the change.
    connect(engine, &TimerEngine::tick, tray, &TrayController::on_tick);
    connect(engine, &TimerEngine::tick, state, &StateKeeper::on_tick);
    connect(engine, &TimerEngine::tick, control, &ControlServer::on_status_changed);

    connect(engine, &TimerEngine::phase_finished, tray, &TrayController::on_phase_finished);
    connect(engine, &TimerEngine::phase_finished, this, &Assembly::notify_phase_finished);
    connect(engine, &TimerEngine::phase_finished, this, &Assembly::persist_phase_finished);
    // After the row is written, so an open History shows it.
    connect(engine, &TimerEngine::phase_finished, this, &Assembly::_refresh_open_history);
    // After the row is written and counted, so the hook's figures include it.
    connect(engine, &TimerEngine::phase_finished, this, [this](const PhaseFinished &finished) {
        _run_hook(QStringLiteral("ended"),
                  PhaseRun(finished.phase(), finished.actual_seconds(), 0, finished.started_at()),
                  finished.finished_at());
    });

    connect(engine, &TimerEngine::phase_changed, tray, &TrayController::on_phase_changed);
    connect(engine, &TimerEngine::phase_changed, state, &StateKeeper::save);
    connect(engine, &TimerEngine::phase_changed, this, &Assembly::_withdraw_if_stale);
    connect(engine, &TimerEngine::phase_changed, control, &ControlServer::on_status_changed);
    connect(engine, &TimerEngine::phase_started, this,
            [this](const PhaseRun &run) { _run_hook(QStringLiteral("started"), run); });

    connect(engine, &TimerEngine::paused_changed, tray, &TrayController::on_paused_changed);
    connect(engine, &TimerEngine::paused_changed, state, &StateKeeper::save);
    connect(engine, &TimerEngine::paused_changed, control, &ControlServer::on_status_changed);
    connect(engine, &TimerEngine::paused_by_sleep, this, &Assembly::notify_paused_by_sleep);
    connect(engine, &TimerEngine::paused_by_lock, this, &Assembly::notify_paused_by_lock);
    // paused_changed(true) is only ever a pause; its end is told apart by resumed.
    connect(engine, &TimerEngine::paused_changed, this, [this](bool paused) {
        if (paused)
            _run_hook(QStringLiteral("paused"), _engine.phase_run());
    });
    connect(engine, &TimerEngine::resumed, this, [this] { _run_hook(QStringLiteral("resumed"), _engine.phase_run()); });
    connect(engine, &TimerEngine::extended, this,
            [this] { _run_hook(QStringLiteral("extended"), _engine.phase_run()); });

    connect(engine, &TimerEngine::stopped, tray, &TrayController::on_stopped);
    connect(engine, &TimerEngine::stopped, control, &ControlServer::on_status_changed);
    connect(engine, &TimerEngine::phase_dropped, this,
            [this](const PhaseRun &run) { _run_hook(QStringLiteral("stopped"), run, QDateTime::currentDateTime()); });

    connect(engine, &TimerEngine::config_changed, this, &Assembly::_withdraw_if_stale);

    connect(engine, &TimerEngine::language_changed, tray, &TrayController::on_language_changed);
    connect(engine, &TimerEngine::language_changed, this, &Assembly::on_language_changed);
    connect(engine, &TimerEngine::language_changed, control, &ControlServer::on_status_changed);

    connect(&_today, &TodayCount::changed, tray, &TrayController::on_today_changed);
    connect(&_today, &TodayCount::changed, control, &ControlServer::on_status_changed);

    if (_folder_watcher)
        connect(_folder_watcher.get(), &DataFolderWatcher::changed, this, &Assembly::on_data_folder_changed);

    // However the program ends (a session that ends quits it too), nothing
    // stays on screen, and watchers are told.
    connect(&_app, &QCoreApplication::aboutToQuit, this, [this] {
        _phase_end_shown.reset();
        _notifier.withdraw();
    });
    connect(&_app, &QCoreApplication::aboutToQuit, control, &ControlServer::say_goodbye);
    // The screen lock listener starts later and is wired in _listen_for_locks.

    // Clicks on toasts after their pop-up, from Windows' toast activator.
    if (platform::is_windows())
        _listen_for_toast_clicks();
}

void Assembly::_listen_for_toast_clicks()
{
    platform::WindowsServices &services = platform::windows_services();
    if (!platform::ensure_toast_activator(services, QDir::toNativeSeparators(QCoreApplication::applicationFilePath())))
        qCWarning(lcApp, "failed to write the toast activator's registration");
    if (services.register_toast_activator
        && !services.register_toast_activator([this](const QString &arguments) { _on_toast_activated(arguments); }))
        qCWarning(lcApp, "failed to register the toast activator");
    _listens_for_toast_clicks = true;
}

void Assembly::_stop_listening_for_toast_clicks()
{
    if (!_listens_for_toast_clicks)
        return;
    _listens_for_toast_clicks = false;
    if (const auto &revoke = platform::windows_services().revoke_toast_activator)
        revoke();
}

void Assembly::_run_hook(const QString &event, const PhaseRun &run, const std::optional<QDateTime> &ended_at)
{
    HookFacts facts;
    facts.event = event;
    facts.phase = run.phase();
    facts.next = _engine.next_phase();
    const TimerConfig config = _engine.config();
    facts.planned_minutes = run.phase() == Phase::focus         ? config.focus_minutes()
                            : run.phase() == Phase::short_break ? config.short_break_minutes()
                                                                : config.long_break_minutes();
    facts.remaining_seconds = run.remaining_seconds();
    facts.started_at = run.started_at();
    facts.ended_at = ended_at;
    if (event == QLatin1String("paused"))
        facts.reason = _engine.pause_reason();
    // A phase restored at start is told before the deferred read of today's figures.
    if (!_today_read)
        _read_today();
    facts.today_focus_count = _today.focus_count();
    facts.today_focus_minutes = _today.focus_minutes();
    facts.language = Translator::instance().language();
    _hooks->on_event(facts);
}

void Assembly::_listen_for_locks()
{
    if (_screen_lock)
        return;
    _screen_lock = platform::make_screen_lock_source();
    connect(_screen_lock.get(), &platform::ScreenLockSource::locked_changed, &_engine, &TimerEngine::set_screen_locked);
}

void Assembly::_restore_state()
{
    take_over_old_state_file();
    const StoredState stored = settle_recorded(load_state(state_path(), _now_local(), _engine.config()),
                                               {_storage.path(), _history_sync.journal_path()}, _engine.config());
    _state_keeper.restore_unrecorded(stored.unrecorded);
    if (stored.run) {
        _engine.restore(*stored.run);
        if (_engine.pause_reason() == PauseReason::restart)
            _notifier.notify(_("集中精力已暂停"), _("zelmo 重新启动了，准备好后请继续。"));
    }
    // The rows the state kept, in their order, before any newer one.
    _write_unrecorded_rows();
    // A file kept aside as unusable took them with it: they stay in the new one.
    if (!_state_keeper.unrecorded().isEmpty())
        _state_keeper.save();
}

bool Assembly::_write_unrecorded_rows()
{
    const QList<SessionRecord> rows = _state_keeper.unrecorded();
    qsizetype written = 0;
    for (; written < rows.size(); ++written) {
        try {
            _history_sync.append(rows.at(written));
        } catch (const std::exception &) {
            break;
        }
    }
    if (written > 0) {
        _state_keeper.set_unrecorded(rows.mid(written));
        if (_folder_watcher)
            _folder_watcher->watch_again();
    }
    return written == rows.size();
}

ControlActions Assembly::_control_actions()
{
    return {
        [this] { _tray->left_click(); },
        [this] { on_open_settings(); },
        [this] { on_open_history(); },
        [this] { on_quit(); },
        // The way every other message goes: the notification server when there is one.
        [this] { notify_message(_("zelmo"), _("zelmo 已在运行")); },
        [this](const QString &arguments) { _on_toast_activated(arguments); },
    };
}

void Assembly::on_data_folder_changed()
{
    resolve_config_conflicts();
    // Rows the state kept go first; each one written merges.
    const qsizetype kept = _state_keeper.unrecorded().size();
    _write_unrecorded_rows();
    const bool wrote = _state_keeper.unrecorded().size() < kept;
    const SyncedHistory::Merge merged = _history_sync.merge_if_changed();
    // An open History shows the other machines' phases as they arrive.
    if ((wrote || merged == SyncedHistory::Merge::appended || merged == SyncedHistory::Merge::rewritten) && _history
        && _history->isVisible())
        _history->refresh();
    // Phases another machine finished today count too.
    if (merged == SyncedHistory::Merge::appended || merged == SyncedHistory::Merge::rewritten)
        _read_today();
}

void Assembly::_refresh_open_history()
{
    // A hidden one rereads when it is shown again.
    if (_history && _history->isVisible())
        _history->refresh();
}

void Assembly::_read_today()
{
    const QDate day = QDate::currentDate();
    _today.set(day, history_tail::day_sums(_storage.path(), day));
    _today_read = true;
}

// What a data folder check reports to: the assembly while it lives. The
// check's thread may outlive it, stuck on an unreachable share until the
// process ends.
struct Assembly::DataDirCheckTarget
{
    std::mutex mutex;
    Assembly *assembly = nullptr;
};

void Assembly::check_data_dir()
{
    if (!_data_dir_check_target) {
        _data_dir_check_target = std::make_shared<DataDirCheckTarget>();
        _data_dir_check_target->assembly = this;
    }
    // A share that does not answer blocks a file call for as long as the
    // network takes, and a drive that is not there is asked about too: off the
    // GUI thread, so the icon, the menu and the commands never wait for it.
    std::thread([target = _data_dir_check_target, dir = paths::data_dir(), shown = paths::data_dir_shown()] {
        const bool usable = data_dir_check::usable(dir);
        const std::lock_guard<std::mutex> lock(target->mutex);
        if (target->assembly)
            QMetaObject::invokeMethod(
                target->assembly, [a = target->assembly, usable, shown] { a->_on_data_dir_checked(usable, shown); },
                Qt::QueuedConnection);
    }).detach();
}

void Assembly::_on_data_dir_checked(bool usable, const QString &shown_dir)
{
    if (!usable)
        _tell_unusable_data_dir(shown_dir);
    Q_EMIT data_dir_checked(usable);
}

void Assembly::_tell_unusable_data_dir(const QString &shown_dir)
{
    const QString shown = QDir::toNativeSeparators(shown_dir);
    qCWarning(lcApp, "data directory %s cannot be written", qUtf8Printable(shown));
    _notifier.notify_message(_("zelmo：数据文件夹不可用"), fill(_("无法写入数据文件夹：{path}"), {{"path", shown}}));
}

Assembly::~Assembly()
{
    _stop_listening_for_toast_clicks();
    if (_data_dir_check_target) {
        const std::lock_guard<std::mutex> lock(_data_dir_check_target->mutex);
        _data_dir_check_target->assembly = nullptr;
    }
}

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
    _focus_on_sway(_history.get(), FOCUS_TRIES);
}

void Assembly::on_open_settings()
{
    if (!_settings) {
        _settings = std::make_unique<SettingsWindow>(&_engine, _preferences, [this](const Preferences &preferences) {
            on_preferences_saved(preferences);
        });
    }
    present(_settings, &_engine);
    _focus_on_sway(_settings.get(), FOCUS_TRIES);
}

void Assembly::_focus_on_sway(QWidget *window, int tries_left)
{
    // sway keeps every new window of zelmo's from the focus, by zelmo's rule,
    // and turns a client's own request for it into an urgency hint: one the
    // user opened is given the focus by name, once sway has mapped it.
    const std::optional<platform::CompositorIpc> ipc = platform::compositor_ipc();
    if (!ipc || ipc->kind != platform::CompositorIpc::Kind::sway)
        return;
    if (platform::ask_compositor_to_focus(QCoreApplication::applicationPid(), window->windowTitle()) || tries_left <= 1)
        return;
    QTimer::singleShot(FOCUS_RETRY_MS, window, [this, window, tries_left] {
        if (window->isVisible())
            _focus_on_sway(window, tries_left - 1);
    });
}

void Assembly::on_preferences_saved(const Preferences &preferences)
{
    _preferences = preferences;
    _notifier.set_sound(preferences.notify.sound);
}

void Assembly::on_quit()
{
    _stop_listening_for_toast_clicks();
    if (_tray)
        _tray->hide();
    _notifier.withdraw();
    _phase_end_shown.reset();
    // A quit keeps the phase for the next start, as a crash would; only the
    // menu's Stop ends it. The engine still stops, so nothing ends meanwhile.
    _state_keeper.save();
    QObject::disconnect(&_engine, nullptr, &_state_keeper, nullptr);
    // The stop below is no user's Stop: no hook hears of it, and a running one has a moment to end.
    if (_hooks)
        _hooks->on_quit();
    _engine.stop();
    _app.quit();
    if (platform::is_macos() && _is_accessory_policy)
        QTimer::singleShot(_forced_exit_delay_ms, this, [this] { _exit_now(0); });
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
    _notifier.notify_phase_end(
        texts.title, texts.message, texts.label, [this, starts] { _on_notification_action(starts); },
        _phase_end_picture(finished.phase()), toast_start_arguments(starts));
}

NotificationPicture Assembly::_phase_end_picture(Phase ended)
{
    // Drawn once per colour: a phase end should not cost a drawing.
    const bool focus = ended == Phase::focus;
    QImage &image = focus ? _focus_picture : _break_picture;
    if (image.isNull())
        image = render_tray_pixmap(_tray->theme(), _tray->icon_size(), std::nullopt, ended, false).toImage();
    return {focus ? QStringLiteral("focus") : QStringLiteral("break"), image};
}

void Assembly::_on_notification_action(Phase starts)
{
    // A phase started meanwhile, by a command say: the button must not pause it,
    // nor start another phase than the one it names.
    if (_engine.phase() == Phase::idle && _engine.pending_phase().value_or(Phase::focus) == starts)
        _tray->left_click();
}

void Assembly::_on_toast_activated(const QString &arguments)
{
    // A toast of this run or of one before: it names what it offered, and only
    // an offer still standing is taken up.
    if (const std::optional<Phase> starts = toast_start_phase(arguments))
        _on_notification_action(*starts);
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
    bool recorded = false;
    // Rows kept from before go first, so the files get them in their order.
    if (_write_unrecorded_rows()) {
        try {
            _history_sync.append(record);
            recorded = true;
            // The first row may have made the data folder and its journals folder.
            if (_folder_watcher)
                _folder_watcher->watch_again();
        } catch (const std::exception &) {
        }
    }
    if (!recorded) {
        // In no file: the state keeps the row until one takes it.
        _state_keeper.set_unrecorded(_state_keeper.unrecorded() + QList<SessionRecord>{record});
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

} // namespace zelmo
