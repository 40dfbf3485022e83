/*
 * Shows the timer engine's state as a tray icon, tooltip and menu, and turns clicks into engine
 * calls. Engine signals end in _refresh, which compares minutes, phase and pause state with what
 * was last drawn and then renders a new icon, rebuilds the tooltip and syncs the pause action.
 * Clicks change no local state: they call the engine or a callback, and the display follows
 * through the signals. Icon shapes come from two pure geometry functions of the icon size, so they
 * hold no state between renders.
 */
#include "zelmo_app/tray.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QTimer>

#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/platform/appkit.h"
#include "zelmo_app/platform/system.h"

#include <algorithm>
#include <cmath>

namespace zelmo {

namespace {

// These three colours are fixed; a theme changes the fruit, text and outline only. The badge's
// alpha of 160 out of 255 lets the tomato show through.
const QColor LEAF_FILL(QStringLiteral("#00BC12"));
const QColor BADGE_FILL(0, 0, 0, 160);
const QColor BAR_FILL(QStringLiteral("#FFFFFF"));

// Halves go to the even neighbour whatever the floating-point rounding mode.
double round_half_even(double v)
{
    // Floor, not truncation, keeps diff within 0 and 1 for negative values too.
    const double lower = std::floor(v);
    const double diff = v - lower;
    if (diff < 0.5)
        return lower;
    if (diff > 0.5)
        return lower + 1.0;
    // An exact tie: 2.5 gives 2, while 3.5 has the odd lower neighbour 3 and gives 4.
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

// C++ division truncates toward zero, so the quotient drops by one when there is a remainder and
// the signs differ: -7 / 2 is -3, and this gives -4. b must not be zero.
int floor_div(int a, int b)
{
    const int q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Caps the icon's text at three characters: 99 stays "99", 100 becomes "99+".
QString minutes_text(int minutes)
{
    return minutes >= 100 ? QStringLiteral("99+") : QString::number(minutes);
}

} // namespace

TrayTheme::TrayTheme()
    : TrayTheme(QColor(QStringLiteral("#D7263D")), QColor(QStringLiteral("#2E8B57")),
                QColor(QStringLiteral("#FFA631")), QColor(QStringLiteral("#FFFFFF")),
                QColor(QStringLiteral("#111827")))
{
}

// All five parameters have the same type, so a swapped pair still compiles. The delegating
// constructor and the with_ methods depend on this order.
TrayTheme::TrayTheme(QColor focus_bg, QColor break_bg, QColor idle_bg, QColor text, QColor outline)
    : _focus_bg(std::move(focus_bg))
    , _break_bg(std::move(break_bg))
    , _idle_bg(std::move(idle_bg))
    , _text(std::move(text))
    , _outline(std::move(outline))
{
}

// Like its siblings below, returns a changed copy and leaves this theme as it was, so the calls
// can be chained.
TrayTheme TrayTheme::with_focus_bg(const QColor &c) const
{
    return TrayTheme(c, _break_bg, _idle_bg, _text, _outline);
}

TrayTheme TrayTheme::with_break_bg(const QColor &c) const
{
    return TrayTheme(_focus_bg, c, _idle_bg, _text, _outline);
}

TrayTheme TrayTheme::with_idle_bg(const QColor &c) const
{
    return TrayTheme(_focus_bg, _break_bg, c, _text, _outline);
}

TrayTheme TrayTheme::with_text(const QColor &c) const
{
    return TrayTheme(_focus_bg, _break_bg, _idle_bg, c, _outline);
}

TrayTheme TrayTheme::with_outline(const QColor &c) const
{
    return TrayTheme(_focus_bg, _break_bg, _idle_bg, _text, c);
}

bool operator==(const TrayTheme &a, const TrayTheme &b)
{
    return a._focus_bg == b._focus_bg && a._break_bg == b._break_bg && a._idle_bg == b._idle_bg
           && a._text == b._text && a._outline == b._outline;
}

// For size 64: stroke 2, pad 5, leaf_h 12.8 and leaf_top 6, which puts the fruit at 6, 13.68 with
// a width of 52 and a height of 44.32.
TomatoGeometry tomato_geometry(int icon_size)
{
    const double size = double(icon_size);
    TomatoGeometry g;
    // The minimums keep details visible on small icons. At size 16 the stroke is 0.5, which rounds
    // to the even 0 and is then raised to 1.
    g.stroke = std::max(1.0, round_half_even(size / 32.0));
    g.pad = std::max(1.0, round_half_even(size / 14.0));
    g.leaf_h = std::max(4.0, size * 0.2);
    g.leaf_w = std::max(7.0, size * 0.42);
    g.leaf_top = g.pad + g.stroke / 2.0;
    // A pen straddles the line it follows, so the fruit is inset by half a stroke beyond the pad
    // to keep the outline's outer edge at the pad.
    const double fruit_left = g.pad + g.stroke / 2.0;
    const double fruit_right = size - g.pad - g.stroke / 2.0;
    // The fruit starts 60 % down the leaf's height, so the leaves overlap its top instead of
    // floating above it.
    const double fruit_top = g.leaf_top + g.leaf_h * 0.6;
    const double fruit_bottom = size - g.pad - g.stroke / 2.0;
    // On tiny icons the minimum leaf height can push fruit_top below fruit_bottom; the floor of 1
    // keeps the rectangle from turning empty or negative.
    const double fruit_w = std::max(1.0, fruit_right - fruit_left);
    const double fruit_h = std::max(1.0, fruit_bottom - fruit_top);
    g.fruit_rect = QRectF(fruit_left, fruit_top, fruit_w, fruit_h);
    g.outline_pen_width = std::max(1.0, g.stroke);
    g.leaf_pen_width = std::max(1.0, g.stroke * 0.85);
    g.cx = size / 2.0;
    g.crown_y = g.leaf_top + g.leaf_h * 0.85;
    g.lobe_r = std::max(1.8, g.leaf_h * 0.26);
    g.stem_w = std::max(2.0, g.leaf_w * 0.12);
    g.stem_h = std::max(3.0, g.leaf_h * 0.4);
    g.stem_rect = QRectF(g.cx - g.stem_w / 2.0, g.leaf_top + g.leaf_h * 0.15, g.stem_w, g.stem_h);
    g.stem_radius = g.stem_w * 0.4;

    // QRectF takes a corner and a size, so each lobe's centre is shifted back by the radius. At
    // size 64 the centres are about 5.9 apart and the diameter is about 6.7, so neighbouring lobes
    // overlap slightly.
    const double d = 2.0 * g.lobe_r;
    g.left_lobe = QRectF(g.cx - g.leaf_w * 0.22 - g.lobe_r, g.crown_y - g.lobe_r, d, d);
    // The middle lobe sits 5 % of the radius higher than the side lobes.
    g.middle_lobe = QRectF(g.cx - g.lobe_r, g.crown_y - g.lobe_r * 1.05, d, d);
    g.right_lobe = QRectF(g.cx + g.leaf_w * 0.22 - g.lobe_r, g.crown_y - g.lobe_r, d, d);
    return g;
}

// Places the badge in the top right corner. At size 64 both minimums apply: pad 6 and badge 26
// give x = 64 - 6 - 26 = 32 and y = 6. The badge grows with the icon only from size 108, where a
// quarter is 27.
BadgeGeometry badge_geometry(int size)
{
    BadgeGeometry g;
    g.pad = std::max(6, floor_div(size, 18));
    g.badge = std::max(26, floor_div(size, 4));
    g.x = size - g.pad - g.badge;
    g.y = g.pad;
    g.bar_w = std::max(3, floor_div(g.badge, 7));
    g.bar_h = int(std::trunc(g.badge * 0.55));
    g.gap = std::max(3, g.bar_w);
    // Centres the two bars and their gap as one block. With a badge of 26 the block is 3 + 3 + 3 =
    // 9 wide, so left is x + 8; a bar height of 14 puts top at y + 6.
    g.left = g.x + floor_div(g.badge - (2 * g.bar_w + g.gap), 2);
    g.top = g.y + floor_div(g.badge - g.bar_h, 2);
    return g;
}

QString _phase_label(Phase phase)
{
    // There is no default, so compilers that check enum switches can point out a phase added
    // later. Idle and any unlisted value reach the return at the end.
    switch (phase) {
    case Phase::focus:
        return _(QStringLiteral("集中精力"));
    case Phase::short_break:
        return _(QStringLiteral("短暂休息"));
    case Phase::long_break:
        return _(QStringLiteral("长时间休息"));
    case Phase::idle:
        break;
    }
    return _(QStringLiteral("空闲"));
}

// The engine is neither owned nor checked: it must not be null and must stay alive as long as the
// controller uses it. Empty callbacks are allowed, and an absent theme means the default one.
TrayController::TrayController(TimerEngine *engine, std::function<void()> on_open_history,
                               std::function<void()> on_open_settings,
                               std::function<void()> on_quit, QObject *parent,
                               std::optional<TrayTheme> theme, int icon_size)
    : QObject(parent)
    , _engine(engine)
    , _theme(theme.value_or(TrayTheme()))
    , _icon_size(icon_size)
    , _is_macos(platform::is_macos())
    , _on_open_history(std::move(on_open_history))
    , _on_open_settings(std::move(on_open_settings))
    , _on_quit(std::move(on_quit))
{
    _tray = new QSystemTrayIcon(this);
    _tray->setToolTip(_(QStringLiteral("zelmo")));
    // Rendering reads the theme, icon size and platform flag, so those members must be initialised
    // by now. The engine's real state is first read by _refresh.
    _tray->setIcon(_render_icon(std::nullopt, Phase::idle, false));
    connect(_tray, &QSystemTrayIcon::activated, this, &TrayController::_on_tray_activated);

    // The actions have to exist before any engine signal is handled, because _refresh writes to
    // _act_pause.
    _install_menu(_create_menu());

    // These values describe the idle icon set above, which is what _refresh compares against
    // first.
    _last_drawn_minute.reset();
    _last_phase = Phase::idle;
    _last_paused = false;

    connect(_engine, &TimerEngine::tick, this, &TrayController::_on_tick);
    connect(_engine, &TimerEngine::phase_changed, this, &TrayController::_on_phase_changed);
    connect(_engine, &TimerEngine::phase_finished, this, &TrayController::_on_phase_finished);
    connect(_engine, &TimerEngine::paused_changed, this, &TrayController::_on_paused_changed);
    connect(_engine, &TimerEngine::stopped, this, &TrayController::_on_stopped);
    connect(_engine, &TimerEngine::language_changed, this,
            &TrayController::_on_language_changed);
}

// The menu has no parent: it goes with the controller, after the tray icon lets go of it.
TrayController::~TrayController()
{
    // Left to QObject's child cleanup, the icon would be deleted only after the members, and so
    // after _menu. Deleting it here also removes it from the parent's children, so it is not
    // deleted twice.
    delete _tray;
    _tray = nullptr;
}

void TrayController::show()
{
    _tray->show();
    // The refresh must be forced: with an idle engine the cached values already match, and an
    // unforced call would leave the bare tooltip and an enabled pause action. Passing this as the
    // timer's context drops the call if the controller is destroyed first.
    if (_is_macos) {
        // The menu bar may not take the icon's details until the loop has turned once.
        QTimer::singleShot(0, this, [this] { _refresh(true); });
    } else {
        _refresh(true);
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

// The labels repeat the source strings of _create_menu; a changed or added action needs both
// places updated.
void TrayController::retranslate_ui()
{
    _tray->setToolTip(_(QStringLiteral("zelmo")));
    _act_stop->setText(_(QStringLiteral("终止时钟")));
    _act_pause->setText(_(QStringLiteral("暂停")));
    _act_focus->setText(_(QStringLiteral("开始集中精力")));
    _act_short->setText(_(QStringLiteral("开始短暂休息")));
    _act_long->setText(_(QStringLiteral("开始长时间休息")));
    _act_restart->setText(_(QStringLiteral("重新开始zelmo循环")));
    _act_history->setText(_(QStringLiteral("打开历史记录")));
    _act_settings->setText(_(QStringLiteral("设置...")));
    _act_quit->setText(_(QStringLiteral("退出")));
    // The pause action was just given its plain label; this puts back the resume label if the
    // engine is paused.
    _sync_pause_action();
    // A new language changes neither minutes, phase nor pause state, so without force the tooltip
    // would stay in the old one.
    _refresh(true);
}

// Takes the place of the blocking QMenu::exec in _show_context_menu_macos; an empty function
// brings that back.
void TrayController::set_menu_exec_for_testing(std::function<void(QMenu &, const QPoint &)> exec)
{
    _menu_exec = std::move(exec);
}

// _menu owns the menu and the menu owns its actions, so the returned pointer must not be deleted.
// A second call would destroy the first menu and leave no old action valid.
QMenu *TrayController::_create_menu()
{
    _menu = std::make_unique<QMenu>();
    QMenu *menu = _menu.get();
    auto make = [menu](const QString &label) { return new QAction(_(label), menu); };
    _act_stop = make(QStringLiteral("终止时钟"));
    _act_pause = make(QStringLiteral("暂停"));
    _act_focus = make(QStringLiteral("开始集中精力"));
    _act_short = make(QStringLiteral("开始短暂休息"));
    _act_long = make(QStringLiteral("开始长时间休息"));
    _act_restart = make(QStringLiteral("重新开始zelmo循环"));
    _act_history = make(QStringLiteral("打开历史记录"));
    _act_settings = make(QStringLiteral("设置..."));
    _act_quit = make(QStringLiteral("退出"));

    menu->addAction(_act_stop);
    menu->addAction(_act_pause);
    menu->addSeparator();
    menu->addAction(_act_focus);
    menu->addAction(_act_short);
    menu->addAction(_act_long);
    menu->addSeparator();
    menu->addAction(_act_restart);
    menu->addSeparator();
    menu->addAction(_act_history);
    menu->addAction(_act_settings);
    menu->addSeparator();
    menu->addAction(_act_quit);

    // These go straight to the engine, without touching the display; the icon and labels change
    // when the engine's signals come back.
    connect(_act_stop, &QAction::triggered, _engine, &TimerEngine::stop);
    connect(_act_pause, &QAction::triggered, _engine, &TimerEngine::toggle_pause);
    connect(_act_focus, &QAction::triggered, _engine, &TimerEngine::start_focus);
    connect(_act_short, &QAction::triggered, _engine, &TimerEngine::start_short_break);
    connect(_act_long, &QAction::triggered, _engine, &TimerEngine::start_long_break);
    connect(_act_restart, &QAction::triggered, _engine, &TimerEngine::restart_cycle);
    // The callback is tested at click time, so an empty one makes the entry do nothing rather than
    // throw std::bad_function_call.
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
    _tray->setContextMenu(menu);
}

// Rounds up, so a started minute counts in full: 61 seconds give 2, 60 give 1, and 0 is shown only
// when no time is left. Negative remainders count as 0. Idle has no value at all, which keeps the
// number off the icon.
std::optional<int> TrayController::_minutes_remaining(const PhaseRun &run)
{
    if (run.phase() == Phase::idle)
        return std::nullopt;
    const qint64 seconds = std::max<qint64>(0, run.remaining_seconds());
    qint64 minutes = seconds / 60;
    if (seconds % 60 != 0)
        minutes += 1;
    return int(std::max<qint64>(0, minutes));
}

void TrayController::_refresh(bool force)
{
    // One copy of the run serves both icon and tooltip, so the two agree.
    const PhaseRun run = _engine->phase_run();
    const std::optional<int> minutes = _minutes_remaining(run);
    const Phase phase = run.phase();
    const bool paused = _engine->is_paused();
    // Spares a render on most ticks: 1500 down to 1441 seconds all give 25 minutes, and the next
    // redraw comes at 1440. The suggested next phase is not compared, so state shown in the
    // tooltip beyond these three values needs a forced call.
    if (!force && phase == _last_phase && minutes == _last_drawn_minute && paused == _last_paused)
        return;
    _tray->setIcon(_render_icon(minutes, phase, paused));
    _tray->setToolTip(_build_tooltip(run));
    _sync_pause_action();
    // Stored after forced calls too, so the next tick compares with what is really on screen.
    _last_drawn_minute = minutes;
    _last_phase = phase;
    _last_paused = paused;
}

QString TrayController::_build_tooltip(const PhaseRun &run) const
{
    if (run.phase() == Phase::idle) {
        return _(QStringLiteral("zelmo")) + QStringLiteral("（") + _(QStringLiteral("空闲"))
               + QStringLiteral("）\n") + _(QStringLiteral("下一步：开始专注"));
    }
    const QString phase_name = _phase_label(run.phase());
    // Idle has returned above, so the fallback of 0 is not reached. Unlike the icon's text, this
    // number is not capped: 120 minutes read "120" here and "99+" there.
    const int minutes = _minutes_remaining(run).value_or(0);
    const QString next_name = _phase_label(_engine->next_suggested_phase());
    const QString paused_suffix =
        _engine->is_paused() ? _(QStringLiteral("，已暂停")) : QString();
    return _(QStringLiteral("zelmo")) + QStringLiteral("（") + phase_name + paused_suffix
           + QStringLiteral("）\n") + _(QStringLiteral("剩余")) + QStringLiteral("：")
           + QString::number(minutes) + QStringLiteral(" ") + _(QStringLiteral("分钟"))
           + QStringLiteral("\n") + _(QStringLiteral("下一阶段")) + QStringLiteral("：")
           + next_name;
}

// While idle there is nothing to pause, so the action is disabled and its label reset, in case the
// run was stopped while paused.
void TrayController::_sync_pause_action()
{
    if (_engine->phase() == Phase::idle) {
        _act_pause->setText(_(QStringLiteral("暂停")));
        _act_pause->setEnabled(false);
        return;
    }
    // The label names what a click will do, not the current state.
    _act_pause->setText(_engine->is_paused() ? _(QStringLiteral("继续"))
                                             : _(QStringLiteral("暂停")));
    _act_pause->setEnabled(true);
}

void TrayController::_show_context_menu_macos()
{
    if (!_menu)
        return;
    // Without activation the menu would not close when the user clicks elsewhere;
    // a failure only costs that, so it is ignored.
    try {
        // The hook may be empty, so it is tested before the call.
        const auto &activate = platform::appkit().activate_ignoring_other_apps;
        if (activate)
            activate();
    } catch (...) {
    }
    // Runs waiting events before the menu blocks in exec. Engine slots may run here, so labels can
    // still change. The cursor is read afterwards to open the menu where the pointer is now.
    QApplication::processEvents();
    const QPoint pos = QCursor::pos();
    if (_menu_exec)
        _menu_exec(*_menu, pos);
    else
        _menu->exec(pos);
}

// The order matters: a running or paused phase is toggled first, then a pending phase is started,
// and only an idle engine with nothing pending begins a new focus phase.
void TrayController::_on_left_click()
{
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

// The one unforced refresh: ticks come often and seldom change the minute, whereas the slots below
// report changes that have to show at once.
void TrayController::_on_tick(const PhaseRun &)
{
    _refresh(false);
}

void TrayController::_on_phase_changed(const PhaseRun &)
{
    _refresh(true);
}

void TrayController::_on_phase_finished(const PhaseFinished &)
{
    _refresh(true);
}

void TrayController::_on_paused_changed(bool)
{
    _refresh(true);
}

void TrayController::_on_stopped()
{
    _refresh(true);
}

void TrayController::_on_language_changed(const QString &)
{
    retranslate_ui();
}

void TrayController::_on_tray_activated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Context:
        // Elsewhere Qt opens the installed context menu by itself.
        if (_is_macos)
            _show_context_menu_macos();
        break;
    // Both reasons act as a left click; other reasons, such as a middle click, fall to the default
    // and do nothing.
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
        _on_left_click();
        break;
    default:
        break;
    }
}

// Longer text gets a smaller share of the icon. At size 64, 5 minutes give 35 px, 25 give 32 px
// and "99+" gets 25 px. At size 16 two digits would get 8 px and are raised to the minimum of 9.
int TrayController::_suggest_minutes_font_px(int minutes) const
{
    const int size = _icon_size;
    const double scale = minutes >= 100 ? 0.4 : (minutes >= 10 ? 0.5 : 0.56);
    const int lower = size <= 16 ? 9 : 8;
    return std::max(lower, int(std::trunc(size * scale)));
}

// Returns the fruit's rectangle so that the caller can centre the number on the fruit rather than
// on the whole icon.
QRectF TrayController::_draw_tomato(QPainter &painter, const QColor &fill) const
{
    const TomatoGeometry g = tomato_geometry(_icon_size);
    const QPen outline_pen(_theme.outline(), g.outline_pen_width, Qt::SolidLine, Qt::RoundCap,
                           Qt::RoundJoin);
    const QPen leaf_pen(_theme.outline(), g.leaf_pen_width, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin);

    // Paired with restore below, so the pens and brushes set here do not leak into the text and
    // badge drawn later.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    painter.setBrush(fill);
    painter.setPen(outline_pen);
    QPainterPath body;
    body.addEllipse(g.fruit_rect);
    painter.drawPath(body);

    // Painted after the body, so the leaves cover the fruit's upper outline; the stem comes last
    // and lies over the lobes.
    painter.setBrush(LEAF_FILL);
    painter.setPen(leaf_pen);
    painter.drawEllipse(g.left_lobe);
    painter.drawEllipse(g.middle_lobe);
    painter.drawEllipse(g.right_lobe);
    painter.drawRoundedRect(g.stem_rect, g.stem_radius, g.stem_radius);

    painter.restore();
    return g.fruit_rect;
}

void TrayController::_draw_pause_badge(QPainter &painter) const
{
    const BadgeGeometry g = badge_geometry(_icon_size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    painter.setBrush(BADGE_FILL);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(g.badge_rect(), g.badge_radius(), g.badge_radius());

    // The pen is still off from the badge, so the bars keep their exact computed width.
    painter.setBrush(BAR_FILL);
    painter.drawRoundedRect(g.first_bar(), g.bar_radius(), g.bar_radius());
    painter.drawRoundedRect(g.second_bar(), g.bar_radius(), g.bar_radius());

    painter.restore();
}

QIcon TrayController::_render_icon(std::optional<int> minutes, Phase phase, bool paused) const
{
    // Idle is the starting colour, so a phase not named below looks idle. Both kinds of break
    // share one colour.
    QColor body = _theme.idle_bg();
    if (phase == Phase::focus)
        body = _theme.focus_bg();
    else if (phase == Phase::short_break || phase == Phase::long_break)
        body = _theme.break_bg();

    QPixmap pixmap(_icon_size, _icon_size);
    // A new pixmap's contents are undefined; without this fill, the area around the tomato could
    // show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);

    const QRectF fruit_rect = _draw_tomato(painter, body);

    // A value of 0 still draws "0"; only an absent value leaves the fruit blank.
    if (minutes) {
        QFont font;
        font.setBold(true);
        font.setPixelSize(_suggest_minutes_font_px(*minutes));
        painter.setFont(font);
        painter.setPen(phase != Phase::idle ? _theme.text() : _theme.outline());
        painter.drawText(fruit_rect.toRect(), Qt::AlignCenter, minutes_text(*minutes));
    }

    // Drawn last, so the badge lies over the fruit and any digits it reaches.
    if (paused && phase != Phase::idle)
        _draw_pause_badge(painter);

    // Painting has to end before the icon takes the pixmap, since the two share the same image
    // data.
    painter.end();
    QIcon icon(pixmap);
    // Keeps the menu bar from treating the coloured icon as a monochrome template.
    if (_is_macos)
        icon.setIsMask(false);
    return icon;
}

} // namespace zelmo
