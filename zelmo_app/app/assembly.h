// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include "zelmo_app/control/control_server.h"
#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/core/today_count.h"
#include "zelmo_app/notify/notifications.h"
#include "zelmo_app/storage/config_store.h"
#include "zelmo_app/storage/preferences.h"
#include "zelmo_app/storage/state_store.h"
#include "zelmo_app/storage/storage_csv.h"
#include "zelmo_app/storage/synced_history.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QApplication;
class QTimer;
class QWidget;

namespace zelmo {

class DataFolderWatcher;
class HookRunner;
class HistoryWindow;
class PhaseEndWindow;
class SettingsWindow;
class TrayController;
namespace platform {
class ScreenLockSource;
}

// The assembled program: every object of the run, the one list of the
// connections between them (_wire), and the handlers that tie the engine and
// the tray menu to notifications, history, windows and quitting.
class Assembly : public QObject
{
    Q_OBJECT

public:
    // Loads the configuration, sets up the language, builds and connects
    // everything, and shows the tray icon. Commands from other processes
    // arrive through `claim`'s server, when it has one.
    Assembly(QApplication &app, bool is_accessory_policy, InstanceClaim claim = {});
    ~Assembly() override;

    TimerEngine &engine() { return _engine; }
    CsvStorage &storage() { return _storage; }
    TodayCount &today() { return _today; }
    SyncedHistory &history_sync() { return _history_sync; }
    TrayController &tray() { return *_tray; }
    ControlServer &control() { return *_control; }
    HistoryWindow *history() const { return _history.get(); }
    SettingsWindow *settings() const { return _settings.get(); }
    // zelmo's own phase-end window, once a phase end has needed it.
    PhaseEndWindow *phase_end_window() const { return _phase_end_window.get(); }

    void on_open_history();
    void on_open_settings();
    void on_quit();
    void notify_phase_finished(const PhaseFinished &finished);
    void persist_phase_finished(const PhaseFinished &finished);
    // A message about zelmo itself, by the notifier's way for such messages.
    void notify_message(const QString &title, const QString &message);
    // Tells the user that the focus phase waits: the computer slept while it ran.
    void notify_paused_by_sleep();
    // The same after a lock of the screen.
    void notify_paused_by_lock();
    void on_language_changed(const QString &language);
    // What Settings saved of zelmo's own preferences takes effect at once.
    void on_preferences_saved(const Preferences &preferences);
    // Tells the user now, not at the first lost phase, when the data directory
    // cannot be written. The check runs off the GUI thread; data_dir_checked
    // follows once it is done and told.
    void check_data_dir();
    // What a sync tool changed in the data folder is taken in: conflict copies
    // of config.json settled, other machines' phases merged into history.csv.
    void on_data_folder_changed();

    using MessageSink = std::function<void(const QString &title, const QString &message)>;

Q_SIGNALS:
    // A check of the data directory has ended; an unusable one is told by then.
    void data_dir_checked(bool usable);

private:
    friend struct AssemblyInternals;

    // Every connection between the objects of the run, in the order their
    // receivers must run.
    void _wire();
    // What commands from other processes do.
    ControlActions _control_actions();

    QApplication &_app;
    const bool _is_accessory_policy;
    // Set while _app_cfg is loaded, so it comes before it.
    bool _config_unreadable = false;
    AppConfig _app_cfg;
    Preferences _preferences;
    TimerEngine _engine;
    CsvStorage _storage;
    // Read from the history once the icon shows, then counted at each phase end.
    TodayCount _today;
    // Each machine appends to its own journal; history.csv is the merge of all.
    SyncedHistory _history_sync;
    std::unique_ptr<DataFolderWatcher> _folder_watcher;
    std::unique_ptr<TrayController> _tray;
    // What the phase-end notification says and offers.
    struct PhaseEndTexts
    {
        QString title;
        QString message;
        QString label;
        Phase starts = Phase::focus;
        bool operator==(const PhaseEndTexts &o) const
        {
            return title == o.title && message == o.message && label == o.label && starts == o.starts;
        }
    };
    PhaseEndTexts _phase_end_texts(const PhaseFinished &finished) const;
    // The tomato in the colour of the phase that ended, drawn on first use.
    NotificationPicture _phase_end_picture(Phase ended);
    QImage _focus_picture;
    QImage _break_picture;
    // What the phase-end notification's button does: a click on the idle icon,
    // when that starts the phase the button names.
    void _on_notification_action(Phase starts);
    // A click on a phase-end toast that reached zelmo after its pop-up (the
    // activator, or a second zelmo through the pipe), with the toast's arguments.
    void _on_toast_activated(const QString &arguments);
    // On Windows: the activator's registration written when it is missing, and
    // its class object registered for this run; revoked at quit.
    void _listen_for_toast_clicks();
    void _stop_listening_for_toast_clicks();
    bool _listens_for_toast_clicks = false;
    // Takes the phase-end notification away once it says or offers what is no
    // longer true: a phase started, Stop dropped the offered break, Settings
    // changed its count, the language changed.
    void _withdraw_if_stale();

    // The finished phase the notification on screen tells of, and what it says.
    std::optional<std::pair<PhaseFinished, PhaseEndTexts>> _phase_end_shown;
    // Today's figures from the end of the history file.
    void _read_today();
    bool _today_read = false;
    // An open History window rereads the file, with its range and tab as they are.
    void _refresh_open_history();

    // The end of check_data_dir's check, on the GUI thread.
    void _on_data_dir_checked(bool usable, const QString &shown_dir);
    void _tell_unusable_data_dir(const QString &shown_dir);
    struct DataDirCheckTarget;
    std::shared_ptr<DataDirCheckTarget> _data_dir_check_target;

    // Takes up the phase that ran when zelmo last ended, as state.json keeps it,
    // unless its row shows it ended; then writes the rows the state kept.
    void _restore_state();
    // Appends the rows the state keeps, in order, until one fails; those
    // written leave the state. True when none is left.
    bool _write_unrecorded_rows();
    // Queues the user's hook for `event` with the facts of `run` and today's figures.
    void _run_hook(const QString &event, const PhaseRun &run, const std::optional<QDateTime> &ended_at = std::nullopt);
    // Asks sway to focus a window the user opened, trying again until it is mapped.
    void _focus_on_sway(QWidget *window, int tries_left);
    static constexpr int FOCUS_TRIES = 40;
    static constexpr int FOCUS_RETRY_MS = 50;
    // Starts the platform's screen lock listener, once.
    void _listen_for_locks();
    static constexpr int LOCK_LISTENER_DELAY_MS = 1000;

    MessageSink _show_message;
    // A tray balloon replaces the one before it, so a failure message waits
    // until the phase-end notification has had its usual time on screen.
    int _failure_message_delay_ms = 10000;
    Notifier _notifier;
    std::unique_ptr<HistoryWindow> _history;
    std::unique_ptr<SettingsWindow> _settings;
    std::unique_ptr<PhaseEndWindow> _phase_end_window;
    std::function<void(int)> _exit_now;
    int _forced_exit_delay_ms = 3000;
    StateKeeper _state_keeper;
    std::unique_ptr<platform::ScreenLockSource> _screen_lock;
    std::unique_ptr<HookRunner> _hooks;
    // Last, so it goes first: its clients are told nothing more once the rest is gone.
    std::unique_ptr<ControlServer> _control;
};

} // namespace zelmo
