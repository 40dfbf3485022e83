// SPDX-License-Identifier: MIT
#include "zelmo_app/ui/tray.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QStyleHints>
#include <QTimer>

#include "zelmo_app/i18n/phase_texts.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/platform/appkit.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/ui/tray_p.h"

#include <algorithm>

namespace zelmo {

TrayController::TrayController(TimerEngine *engine, std::function<void()> on_open_history,
                               std::function<void()> on_open_settings, std::function<void()> on_quit, QObject *parent,
                               std::optional<TrayTheme> theme, int icon_size)
    : QObject(parent)
    , _engine(engine)
    , _theme(theme.value_or(TrayTheme()))
    , _icon_size(icon_size)
    , _is_macos(platform::is_macos())
    , _on_open_history(std::move(on_open_history))
    , _on_open_settings(std::move(on_open_settings))
    , _on_quit(std::move(on_quit))
    , _clock_ms([] {
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        return clock.elapsed();
    })
{
    _tray = new QSystemTrayIcon(this);
    _tray->setIcon(_render_icon(std::nullopt, Phase::idle, false));
    connect(_tray, &QSystemTrayIcon::activated, this, &TrayController::_on_tray_activated);

    _install_menu(_create_menu());
    _set_texts();

    _last_drawn_minute.reset();
    _last_phase = Phase::idle;
    _last_paused = false;
}

// The menu has no parent: it goes with the controller, after the tray icon lets go of it.
TrayController::~TrayController()
{
    // Deleting the icon here also removes it from this object's children, so QObject's destructor
    // does not delete it a second time. The menu is a member and is destroyed only after this body
    // has run.
    delete _tray;
    _tray = nullptr;
}

void TrayController::show()
{
    _tray->show();
    if (_is_macos) {
        // The menu bar may not take the icon's details until the loop has turned once.
        QTimer::singleShot(0, this, [this] { _refresh(_engine->phase_run(), Redraw::all); });
    } else {
        _refresh(_engine->phase_run(), Redraw::texts);
    }
}

void TrayController::hide()
{
    _tray->hide();
}

void TrayController::show_message(const QString &title, const QString &message)
{
    _tray->showMessage(title, message);
}

void TrayController::retranslate_ui()
{
    _set_texts();
    _sync_pause_action();
    _refresh(_engine->phase_run(), Redraw::texts);
}

void TrayController::left_click()
{
    _on_left_click();
}

QString TrayController::tooltip() const
{
    return _tray->toolTip();
}

void TrayController::set_today_count(const TodayCount *today)
{
    _today = today;
    // Before show() the icon is drawn there anyway.
    if (_tray->isVisible())
        _refresh(_engine->phase_run(), Redraw::texts);
}

void TrayController::_set_texts()
{
    _tray->setToolTip(_(QStringLiteral("zelmo")));
    _act_state->setText(_build_state_line(_engine->phase_run()));
    _act_stop->setText(_(QStringLiteral("终止时钟")));
    _act_pause->setText(_(QStringLiteral("暂停")));
    _act_extend->setText(_(QStringLiteral("延长 5 分钟")));
    _act_focus->setText(_start_phase_label(Phase::focus));
    _act_short->setText(_start_phase_label(Phase::short_break));
    _act_long->setText(_start_phase_label(Phase::long_break));
    _act_restart->setText(_(QStringLiteral("重新开始zelmo循环")));
    _act_history->setText(_(QStringLiteral("打开历史记录")));
    _act_settings->setText(_(QStringLiteral("设置...")));
    _act_quit->setText(_(QStringLiteral("退出")));
}

// The entries get their labels from _set_texts(), so each is written in one place.
QMenu *TrayController::_create_menu()
{
    _menu = std::make_unique<QMenu>();
    QMenu *menu = _menu.get();
    // Some trays show no tooltip (GNOME's AppIndicator extension): the menu tells the state too.
    _act_state = menu->addAction(QString());
    _act_state->setEnabled(false);
    menu->addSeparator();
    _act_stop = menu->addAction(QString());
    _act_pause = menu->addAction(QString());
    _act_extend = menu->addAction(QString());
    menu->addSeparator();
    _act_focus = menu->addAction(QString());
    _act_short = menu->addAction(QString());
    _act_long = menu->addAction(QString());
    menu->addSeparator();
    _act_restart = menu->addAction(QString());
    menu->addSeparator();
    _act_history = menu->addAction(QString());
    _act_settings = menu->addAction(QString());
    menu->addSeparator();
    _act_quit = menu->addAction(QString());

    connect(_act_stop, &QAction::triggered, _engine, &TimerEngine::stop);
    connect(_act_pause, &QAction::triggered, _engine, &TimerEngine::toggle_pause);
    connect(_act_extend, &QAction::triggered, _engine,
            [this] { _engine->extend(TimerEngine::EXTEND_DEFAULT_MINUTES); });
    connect(_act_focus, &QAction::triggered, _engine, &TimerEngine::start_focus);
    connect(_act_short, &QAction::triggered, _engine, &TimerEngine::start_short_break);
    connect(_act_long, &QAction::triggered, _engine, &TimerEngine::start_long_break);
    connect(_act_restart, &QAction::triggered, _engine, &TimerEngine::restart_cycle);
    connect(_act_history, &QAction::triggered, this, [this] {
        if (_on_open_history)
            _on_open_history();
    });
    connect(_act_settings, &QAction::triggered, this, [this] {
        if (_on_open_settings)
            _on_open_settings();
    });
    connect(_act_quit, &QAction::triggered, this, [this] {
        if (_on_quit)
            _on_quit();
    });
    return menu;
}

void TrayController::_install_menu(QMenu *menu)
{
    // On macOS the menu stays detached and opens from _show_context_menu_macos.
    if (_is_macos)
        return;
    // The tray icon does not take ownership of the menu; _menu keeps it.
    _tray->setContextMenu(menu);
}

void TrayController::_refresh(const PhaseRun &run, Redraw redraw)
{
    const std::optional<int> minutes = _minutes_remaining(run);
    const Phase phase = run.phase();
    const bool paused = _engine->is_paused();
    // The tooltip names the next phase, which a change of durations can alter
    // mid-phase with nothing else shown changing.
    const std::optional<Phase> next_phase = _engine->next_phase();
    const bool icon_changed = phase != _last_phase || minutes != _last_drawn_minute || paused != _last_paused;
    if (redraw == Redraw::if_changed && !icon_changed && next_phase == _last_next_phase)
        return;
    // A phase end reaches here from four signals; the icon is set once.
    if (icon_changed || redraw == Redraw::all)
        _tray->setIcon(_render_icon(minutes, phase, paused));
    const QString tooltip = _build_tooltip(run);
    if (tooltip != _tray->toolTip() || redraw == Redraw::all)
        _tray->setToolTip(tooltip);
    const QString state_line = _build_state_line(run);
    if (state_line != _act_state->text())
        _act_state->setText(state_line);
    _sync_pause_action();
    _last_drawn_minute = minutes;
    _last_phase = phase;
    _last_paused = paused;
    _last_next_phase = next_phase;
}

QString TrayController::_build_tooltip(const PhaseRun &run) const
{
    return tooltip_text(*_engine, run, _today);
}

QString TrayController::_build_state_line(const PhaseRun &run) const
{
    return menu_state_text(*_engine, run, _today);
}

void TrayController::_sync_pause_action()
{
    // Five more minutes go to a phase, running or paused, as pausing does.
    _act_extend->setEnabled(_engine->phase() != Phase::idle);
    if (_engine->phase() == Phase::idle) {
        _act_pause->setText(_(QStringLiteral("暂停")));
        _act_pause->setEnabled(false);
        return;
    }
    _act_pause->setText(_engine->is_paused() ? _(QStringLiteral("继续")) : _(QStringLiteral("暂停")));
    _act_pause->setEnabled(true);
}

void TrayController::_show_context_menu_macos()
{
    if (!_menu)
        return;
    // Without activation the menu would not close when the user clicks elsewhere;
    // a failure only costs that, so it is ignored.
    const auto &activate = platform::appkit().activate_ignoring_other_apps;
    if (activate)
        activate();
    QApplication::processEvents();
    // Read after the pending events are handled, so the menu opens where the pointer is by then.
    const QPoint pos = QCursor::pos();
    if (_menu_exec)
        _menu_exec(*_menu, pos);
    else
        _menu->exec(pos);
}

void TrayController::_on_left_click()
{
    // The order of the tests matters: a phase under way is paused or resumed even if another is
    // pending, and the pending one is considered only when idle.
    if (_engine->phase() != Phase::idle) {
        _engine->toggle_pause();
        return;
    }
    if (_engine->pending_phase()) {
        _engine->start_pending();
        return;
    }
    _engine->start_focus();
}

void TrayController::on_tick(const PhaseRun &run)
{
    _refresh(run);
}

void TrayController::on_phase_changed(const PhaseRun &run)
{
    _refresh(run);
}

// The signals below carry no run; the engine's current one is what they changed.
void TrayController::on_phase_finished(const PhaseFinished &)
{
    _refresh(_engine->phase_run());
}

void TrayController::on_paused_changed(bool)
{
    _refresh(_engine->phase_run());
}

void TrayController::on_stopped()
{
    _refresh(_engine->phase_run());
}

void TrayController::on_language_changed(const QString &)
{
    retranslate_ui();
}

void TrayController::on_today_changed()
{
    _refresh(_engine->phase_run(), Redraw::texts);
}

void TrayController::_on_tray_activated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    // Context clicks skip the double-click check, so they leave the remembered click untouched.
    case QSystemTrayIcon::Context:
        // Elsewhere Qt opens the installed context menu by itself.
        if (_is_macos)
            _show_context_menu_macos();
        break;
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
        if (!_completes_double_click(reason))
            _on_left_click();
        break;
    default:
        break;
    }
}

// Platforms report a double click as a Trigger and a DoubleClick, in either
// order; acting on both would start a phase and pause it at once.
bool TrayController::_completes_double_click(QSystemTrayIcon::ActivationReason reason)
{
    const qint64 now = _clock_ms();
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // With an interval of 400 ms, a Trigger at 1000 acts and is remembered; a DoubleClick at 1150
    // differs in kind and is 150 ms later, so it is swallowed. Two Triggers at 1000 and 1150 are
    // the same kind and both act.
    if (_last_click && *_last_click != reason && now - _last_click_ms <= interval) {
        _last_click.reset(); // a further click acts again
        return true;
    }
    _last_click = reason;
    _last_click_ms = now;
    return false;
}

QIcon TrayController::_render_icon(std::optional<int> minutes, Phase phase, bool paused) const
{
    // At the default size of 128 each call paints eight pixmaps, the seven panel sizes and the
    // large one, which is the work _refresh() saves on unchanged ticks.
    return render_tray_icon(_theme, _icon_size, _is_macos, minutes, phase, paused);
}

} // namespace zelmo
