// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

#include "zelmo_app/core/timer_engine.h"

#include <optional>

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

// Icons up to this edge are tray sizes, whose pause badge is drawn larger.
inline constexpr int SMALL_ICON_MAX = 32;
// Icons up to this edge have too little fruit for the digits beside a large
// badge: theirs is a third of the edge, in the very corner, where the crown
// leaves room.
inline constexpr int CORNER_BADGE_MAX = 24;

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

// One drawing of the tray icon, a tomato of `size` pixels: the body coloured by
// the phase, the minutes written on it when present (smaller where they would
// spill over the fruit), a pause badge while a phase is paused.
QPixmap render_tray_pixmap(const TrayTheme &theme, int size, std::optional<int> minutes, Phase phase, bool paused);

// The tray icon: the drawing at `size` plus drawings at the panel sizes below
// it, 16, 20, 22, 24 and 32 and the doubles 44, 48 and 64. On macOS the icon is
// marked as no template image.
QIcon render_tray_icon(const TrayTheme &theme, int size, bool is_macos, std::optional<int> minutes, Phase phase,
                       bool paused);

// The pixel size of the minutes text on an icon of `size` pixels.
int suggest_minutes_font_px(int size, int minutes);

// Draws the fruit with its crown and stem; returns the fruit's rectangle.
// Leaves the painter's pen, brush and hints as it found them.
QRectF draw_tomato(QPainter &painter, const TrayTheme &theme, int size, const QColor &fill);

// Draws the pause badge in the top-right corner; leaves the painter as it found it.
void draw_pause_badge(QPainter &painter, int size);

} // namespace zelmo
