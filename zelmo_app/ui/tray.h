// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>

#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/core/today_count.h"
#include "zelmo_app/ui/tray_icon.h"

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace zelmo {

// The tray icon with its tooltip and menu: drives the engine from clicks and
// menu entries, and redraws from the engine's signals once the assembly
// connects them to the on_* handlers.
class TrayController : public QObject
{
    Q_OBJECT

public:
    TrayController(TimerEngine *engine, std::function<void()> on_open_history, std::function<void()> on_open_settings,
                   std::function<void()> on_quit, QObject *parent = nullptr,
                   std::optional<TrayTheme> theme = std::nullopt, int icon_size = 128);
    ~TrayController() override;

    void show();
    void hide();
    // A balloon from the tray icon, with Qt's default icon and display time.
    void show_message(const QString &title, const QString &message);
    void retranslate_ui();

    // What a left click on the icon does: pause or resume the running phase,
    // else start the pending one, else start a focus phase.
    void left_click();
    // The tooltip the icon shows now.
    QString tooltip() const;
    // Today's count for the tooltip's last line, read at each redraw.
    void set_today_count(const TodayCount *today);

    // The engine's and today's count's signals; each redraws what it changed.
    void on_tick(const PhaseRun &run);
    void on_phase_changed(const PhaseRun &run);
    void on_phase_finished(const PhaseFinished &finished);
    void on_paused_changed(bool paused);
    void on_stopped();
    void on_language_changed(const QString &language);
    void on_today_changed();

    QSystemTrayIcon *tray_icon() const { return _tray; }
    QMenu *menu() const { return _menu.get(); }
    const TrayTheme &theme() const { return _theme; }
    int icon_size() const { return _icon_size; }

private:
    // Tests reach the internals through tray_p.h.
    friend struct TrayControllerInternals;

    QMenu *_create_menu();
    void _install_menu(QMenu *menu);
    // The tooltip, the state line and the ten entries' labels in the current language.
    void _set_texts();
    // What a refresh redraws: the icon and tooltip when what they show
    // changed; the tooltip also when its words or today's count did; or both
    // at any rate, for a menu bar that has just taken the icon.
    enum class Redraw { if_changed, texts, all };
    void _refresh(const PhaseRun &run, Redraw redraw = Redraw::if_changed);
    QString _build_tooltip(const PhaseRun &run) const;
    // The menu's first line: the tooltip's state in one line.
    QString _build_state_line(const PhaseRun &run) const;
    void _sync_pause_action();
    void _show_context_menu_macos();
    void _on_left_click();
    // True for the second report of one double click, which must not act again.
    bool _completes_double_click(QSystemTrayIcon::ActivationReason reason);

    void _on_tray_activated(QSystemTrayIcon::ActivationReason reason);

    // The drawing of tray_icon.h with this controller's theme, size and platform.
    QIcon _render_icon(std::optional<int> minutes, Phase phase, bool paused) const;

    TimerEngine *_engine;
    const TodayCount *_today = nullptr;
    TrayTheme _theme;
    int _icon_size;
    bool _is_macos;
    std::function<void()> _on_open_history;
    std::function<void()> _on_open_settings;
    std::function<void()> _on_quit;
    QSystemTrayIcon *_tray = nullptr;
    std::unique_ptr<QMenu> _menu;
    // Not clickable: it tells the state where a tray shows no tooltip.
    QAction *_act_state = nullptr;
    QAction *_act_stop = nullptr;
    QAction *_act_pause = nullptr;
    QAction *_act_extend = nullptr;
    QAction *_act_focus = nullptr;
    QAction *_act_short = nullptr;
    QAction *_act_long = nullptr;
    QAction *_act_restart = nullptr;
    QAction *_act_history = nullptr;
    QAction *_act_settings = nullptr;
    QAction *_act_quit = nullptr;
    std::optional<int> _last_drawn_minute;
    Phase _last_phase = Phase::idle;
    bool _last_paused = false;
    std::optional<Phase> _last_next_phase;
    // The last click that acted, for telling a double click from two clicks.
    std::optional<QSystemTrayIcon::ActivationReason> _last_click;
    qint64 _last_click_ms = 0;
    // Milliseconds on a steady clock; tests replace it.
    std::function<qint64()> _clock_ms;
    // Stands in for the modal QMenu::exec of the macOS menu in tests; empty runs exec.
    std::function<void(QMenu &, const QPoint &)> _menu_exec;
};

} // namespace zelmo
