#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QSystemTrayIcon>

#include "zelmo_app/timer_engine.h"

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QPainter;

namespace zelmo {

// The colours of the tray icon. Immutable: a change is a new record.
class TrayTheme
{
public:
    TrayTheme();
    TrayTheme(QColor focus_bg, QColor break_bg, QColor idle_bg, QColor text, QColor outline);

    QColor focus_bg() const { return _focus_bg; }
    QColor break_bg() const { return _break_bg; }
    QColor idle_bg() const { return _idle_bg; }
    QColor text() const { return _text; }
    QColor outline() const { return _outline; }

    TrayTheme with_focus_bg(const QColor &c) const;
    TrayTheme with_break_bg(const QColor &c) const;
    TrayTheme with_idle_bg(const QColor &c) const;
    TrayTheme with_text(const QColor &c) const;
    TrayTheme with_outline(const QColor &c) const;

    friend bool operator==(const TrayTheme &a, const TrayTheme &b);
    friend bool operator!=(const TrayTheme &a, const TrayTheme &b) { return !(a == b); }

private:
    QColor _focus_bg;
    QColor _break_bg;
    QColor _idle_bg;
    QColor _text;
    QColor _outline;
};

// Where the fruit, its crown and its stem lie on a square icon of the given edge.
struct TomatoGeometry
{
    double stroke = 0;
    double pad = 0;
    double leaf_h = 0;
    double leaf_w = 0;
    double leaf_top = 0;
    QRectF fruit_rect;
    double outline_pen_width = 0;
    double leaf_pen_width = 0;
    double cx = 0;
    double crown_y = 0;
    double lobe_r = 0;
    double stem_w = 0;
    double stem_h = 0;
    QRectF left_lobe;
    QRectF middle_lobe;
    QRectF right_lobe;
    QRectF stem_rect;
    double stem_radius = 0;
};
TomatoGeometry tomato_geometry(int size);

// Where the pause badge and its two bars lie on a square icon of the given edge.
struct BadgeGeometry
{
    int pad = 0;
    int badge = 0;
    int x = 0;
    int y = 0;
    int bar_w = 0;
    int bar_h = 0;
    int gap = 0;
    int left = 0;
    int top = 0;

    QRectF badge_rect() const { return QRectF(x, y, badge, badge); }
    double badge_radius() const { return badge * 0.25; }
    QRectF first_bar() const { return QRectF(left, top, bar_w, bar_h); }
    QRectF second_bar() const { return QRectF(left + bar_w + gap, top, bar_w, bar_h); }
    double bar_radius() const { return bar_w / 2.0; }
};
BadgeGeometry badge_geometry(int size);

// The translated name of a phase, as the tooltip shows it.
QString _phase_label(Phase phase);

// The tray icon with its tooltip and menu: drives the engine from clicks and
// menu entries and redraws itself from the engine's signals.
class TrayController : public QObject
{
    Q_OBJECT

public:
    TrayController(TimerEngine *engine, std::function<void()> on_open_history,
                   std::function<void()> on_open_settings, std::function<void()> on_quit,
                   QObject *parent = nullptr, std::optional<TrayTheme> theme = std::nullopt,
                   int icon_size = 128);
    ~TrayController() override;

    void show();
    void hide();
    // A balloon from the tray icon, with Qt's default icon and display time.
    void show_message(const QString &title, const QString &message);
    void retranslate_ui();

    QSystemTrayIcon *tray_icon() const { return _tray; }
    QMenu *menu() const { return _menu.get(); }
    const TrayTheme &theme() const { return _theme; }
    int icon_size() const { return _icon_size; }

    // Replaces the modal QMenu::exec of the macOS context menu, so tests can
    // watch it open without entering a nested event loop; empty restores it.
    void set_menu_exec_for_testing(std::function<void(QMenu &, const QPoint &)> exec);

    // Internal operations, public so that tests and benchmarks can reach them.
    QIcon _render_icon(std::optional<int> minutes, Phase phase, bool paused) const;
    int _suggest_minutes_font_px(int minutes) const;
    QRectF _draw_tomato(QPainter &painter, const QColor &fill) const;
    void _draw_pause_badge(QPainter &painter) const;
    static std::optional<int> _minutes_remaining(const PhaseRun &run);
    QString _build_tooltip(const PhaseRun &run) const;
    // What a left click on the icon does; commands from other processes call it too.
    void _on_left_click();

private:
    QMenu *_create_menu();
    void _install_menu(QMenu *menu);
    void _refresh(bool force = false);
    void _sync_pause_action();
    void _show_context_menu_macos();

    void _on_tick(const PhaseRun &run);
    void _on_phase_changed(const PhaseRun &run);
    void _on_phase_finished(const PhaseFinished &finished);
    void _on_paused_changed(bool paused);
    void _on_stopped();
    void _on_language_changed(const QString &language);
    void _on_tray_activated(QSystemTrayIcon::ActivationReason reason);

    TimerEngine *_engine;
    TrayTheme _theme;
    int _icon_size;
    bool _is_macos;
    std::function<void()> _on_open_history;
    std::function<void()> _on_open_settings;
    std::function<void()> _on_quit;
    QSystemTrayIcon *_tray = nullptr;
    std::unique_ptr<QMenu> _menu;
    QAction *_act_stop = nullptr;
    QAction *_act_pause = nullptr;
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
    std::function<void(QMenu &, const QPoint &)> _menu_exec;
};

} // namespace zelmo
