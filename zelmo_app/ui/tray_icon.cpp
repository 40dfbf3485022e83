// SPDX-License-Identifier: MIT
#include "zelmo_app/ui/tray_icon.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QPoint>

#include <algorithm>
#include <cmath>

namespace zelmo {

namespace {

const QColor LEAF_FILL(QStringLiteral("#00BC12"));
// The smallest minutes text, however little room the fruit leaves.
constexpr int MIN_FONT_PX = 4;
// Beside a pause badge, digits smaller than this give way to the badge alone.
constexpr int MIN_LEGIBLE_FONT_PX = 7;
// Beside the corner badge of the smallest icons, where a paused icon must
// still show its minutes: "99+" needs this little at 16 px.
constexpr int MIN_CORNER_FONT_PX = 5;
// The sizes of a panel's tray, at 1x and at 2x, drawn for themselves beside
// the large icon.
constexpr int TRAY_SIZES[] = {16, 20, 22, 24, 32, 44, 48, 64};
const QColor BADGE_FILL(0, 0, 0, 160);
const QColor BAR_FILL(QStringLiteral("#FFFFFF"));

// Halves go to the even neighbour whatever the floating-point rounding mode.
double round_half_even(double v)
{
    const double lower = std::floor(v);
    const double diff = v - lower;
    if (diff < 0.5)
        return lower;
    if (diff > 0.5)
        return lower + 1.0;
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

int floor_div(int a, int b)
{
    const int q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

QString minutes_text(int minutes)
{
    return minutes >= 100 ? QStringLiteral("99+") : QString::number(minutes);
}

QFont minutes_font(int pixel_size)
{
    QFont font;
    font.setBold(true);
    font.setPixelSize(pixel_size);
    return font;
}

// Where the minutes are written, and what they must leave uncovered.
struct TextPlace
{
    QRect area;
    std::optional<QRectF> keep_out;
};

// Whether `text`, drawn as the icon draws it, keeps every visible pixel inside
// the fruit's outline and off the place's keep-out box. Drawn rather than
// measured: a glyph's box reaches corners that its ink does not, and only the
// ink has to fit.
bool text_fits(const QString &text, const QFont &font, int size, const TomatoGeometry &g, const TextPlace &place)
{
    QImage scratch(size, size, QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    QPainter painter(&scratch);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(place.area, Qt::AlignCenter, text);
    painter.end();
    const double half = g.outline_pen_width / 2.0;
    const QRectF inner = g.fruit_rect.adjusted(half, half, -half, -half);
    const double rx = inner.width() / 2.0;
    const double ry = inner.height() / 2.0;
    for (int y = 0; y < size; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(scratch.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            if (qAlpha(line[x]) <= 64) // faint antialiasing blends into the outline
                continue;
            if (place.keep_out && place.keep_out->contains(QPointF(x + 0.5, y + 0.5)))
                return false;
            const double dx = (x + 0.5 - inner.center().x()) / rx;
            const double dy = (y + 0.5 - inner.center().y()) / ry;
            if (dx * dx + dy * dy > 1.0)
                return false;
        }
    }
    return true;
}

// The minutes' font and the box they are centred in.
struct FittedText
{
    QFont font;
    QRect area;
};

// The minutes font at its usual size, made smaller only where the text would
// spill over the fruit ("99+", and any text at the smallest sizes) or reach
// the keep-out box; at each size the text may move by one of `shifts` from the
// place's centre. Absent when nothing of at least `min_px` fits.
std::optional<FittedText> fit_minutes(const QString &text, int minutes, int size, const TomatoGeometry &g,
                                      const TextPlace &place, int min_px, const QList<QPoint> &shifts)
{
    for (int px = suggest_minutes_font_px(size, minutes); px >= min_px; --px) {
        const QFont font = minutes_font(px);
        for (const QPoint &shift : shifts) {
            const TextPlace moved{place.area.translated(shift), place.keep_out};
            if (text_fits(text, font, size, g, moved))
                return FittedText{font, moved.area};
        }
        if (px == MIN_FONT_PX)
            return FittedText{font, place.area};
    }
    return std::nullopt;
}

} // namespace

TrayTheme::TrayTheme()
    : TrayTheme(QColor(QStringLiteral("#D7263D")), QColor(QStringLiteral("#2E8B57")), QColor(QStringLiteral("#FFA631")),
                QColor(QStringLiteral("#FFFFFF")), QColor(QStringLiteral("#111827")))
{
}

TrayTheme::TrayTheme(QColor focus_bg, QColor break_bg, QColor idle_bg, QColor text, QColor outline)
    : _focus_bg(std::move(focus_bg))
    , _break_bg(std::move(break_bg))
    , _idle_bg(std::move(idle_bg))
    , _text(std::move(text))
    , _outline(std::move(outline))
{
}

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
    return a._focus_bg == b._focus_bg && a._break_bg == b._break_bg && a._idle_bg == b._idle_bg && a._text == b._text
           && a._outline == b._outline;
}

TomatoGeometry tomato_geometry(int icon_size)
{
    const double size = double(icon_size);
    TomatoGeometry g;
    g.stroke = std::max(1.0, round_half_even(size / 32.0));
    g.pad = std::max(1.0, round_half_even(size / 14.0));
    g.leaf_h = std::max(4.0, size * 0.2);
    g.leaf_w = std::max(7.0, size * 0.42);
    g.leaf_top = g.pad + g.stroke / 2.0;
    const double fruit_left = g.pad + g.stroke / 2.0;
    const double fruit_right = size - g.pad - g.stroke / 2.0;
    const double fruit_top = g.leaf_top + g.leaf_h * 0.6;
    const double fruit_bottom = size - g.pad - g.stroke / 2.0;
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

    const double d = 2.0 * g.lobe_r;
    g.left_lobe = QRectF(g.cx - g.leaf_w * 0.22 - g.lobe_r, g.crown_y - g.lobe_r, d, d);
    // The middle lobe sits 5 % of the radius higher than the side lobes.
    g.middle_lobe = QRectF(g.cx - g.lobe_r, g.crown_y - g.lobe_r * 1.05, d, d);
    g.right_lobe = QRectF(g.cx + g.leaf_w * 0.22 - g.lobe_r, g.crown_y - g.lobe_r, d, d);
    return g;
}

BadgeGeometry badge_geometry(int size)
{
    BadgeGeometry g;
    if (size <= CORNER_BADGE_MAX) {
        g.pad = 0;
        g.badge = (size + 2) / 3;
        g.bar_w = std::max(1, g.badge / 4);
        g.bar_h = int(std::trunc(g.badge * 0.6));
        g.gap = 1;
    } else if (size <= SMALL_ICON_MAX) {
        // At panel sizes the large icon's 26 px minimum would leave a few
        // pixels on the canvas: the badge takes 45 % of the edge instead, so
        // paused and running still look different.
        g.pad = std::max(0, floor_div(size, 20));
        g.badge = floor_div(size * 9 + 19, 20);
        g.bar_w = std::max(1, floor_div(g.badge, 5));
        g.bar_h = int(std::trunc(g.badge * 0.6));
        g.gap = g.bar_w;
    } else {
        g.pad = std::max(6, floor_div(size, 18));
        g.badge = std::max(26, floor_div(size, 4));
        g.bar_w = std::max(3, floor_div(g.badge, 7));
        g.bar_h = int(std::trunc(g.badge * 0.55));
        g.gap = std::max(3, g.bar_w);
    }
    g.x = size - g.pad - g.badge;
    g.y = g.pad;
    // Centred; in the corner badge an odd pixel goes to the left margin, so
    // the dark edge beside the fruit is never a single column.
    const int margin = g.badge - (2 * g.bar_w + g.gap);
    g.left = g.x + (size <= CORNER_BADGE_MAX ? (margin + 1) / 2 : floor_div(margin, 2));
    g.top = g.y + floor_div(g.badge - g.bar_h, 2);
    return g;
}

int suggest_minutes_font_px(int size, int minutes)
{
    const double scale = minutes >= 100 ? 0.4 : (minutes >= 10 ? 0.5 : 0.56);
    const int lower = size <= 16 ? 9 : 8;
    return std::max(lower, int(std::trunc(size * scale)));
}

QRectF draw_tomato(QPainter &painter, const TrayTheme &theme, int size, const QColor &fill)
{
    const TomatoGeometry g = tomato_geometry(size);
    const QPen outline_pen(theme.outline(), g.outline_pen_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPen leaf_pen(theme.outline(), g.leaf_pen_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    painter.setBrush(fill);
    painter.setPen(outline_pen);
    QPainterPath body;
    body.addEllipse(g.fruit_rect);
    painter.drawPath(body);

    painter.setBrush(LEAF_FILL);
    painter.setPen(leaf_pen);
    painter.drawEllipse(g.left_lobe);
    painter.drawEllipse(g.middle_lobe);
    painter.drawEllipse(g.right_lobe);
    painter.drawRoundedRect(g.stem_rect, g.stem_radius, g.stem_radius);

    painter.restore();
    return g.fruit_rect;
}

void draw_pause_badge(QPainter &painter, int size)
{
    const BadgeGeometry g = badge_geometry(size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    painter.setBrush(BADGE_FILL);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(g.badge_rect(), g.badge_radius(), g.badge_radius());

    painter.setBrush(BAR_FILL);
    painter.drawRoundedRect(g.first_bar(), g.bar_radius(), g.bar_radius());
    painter.drawRoundedRect(g.second_bar(), g.bar_radius(), g.bar_radius());

    painter.restore();
}

QPixmap render_tray_pixmap(const TrayTheme &theme, int size, std::optional<int> minutes, Phase phase, bool paused)
{
    QColor body = theme.idle_bg();
    if (phase == Phase::focus)
        body = theme.focus_bg();
    else if (phase == Phase::short_break || phase == Phase::long_break)
        body = theme.break_bg();

    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);

    const QRectF fruit_rect = draw_tomato(painter, theme, size, body);

    const bool badge = paused && phase != Phase::idle;
    if (minutes) {
        const QString text = minutes_text(*minutes);
        TextPlace place{fruit_rect.toRect(), std::nullopt};
        int min_px = MIN_FONT_PX;
        // Centred, unless the badge asks the digits to move.
        static const QList<QPoint> centred = {QPoint(0, 0)};
        static const QList<QPoint> beside_corner = {QPoint(0, 0), QPoint(0, 1),  QPoint(-1, 1),
                                                    QPoint(0, 2), QPoint(-1, 2), QPoint(-2, 2)};
        const QList<QPoint> *shifts = &centred;
        const QRectF badge_rect = badge_geometry(size).badge_rect();
        if (badge && size <= CORNER_BADGE_MAX) {
            // The small corner badge leaves the fruit's middle to the digits:
            // they keep clear of it, moving down and left a pixel or two
            // before they shrink.
            place.keep_out = badge_rect.adjusted(-1, -1, 1, 1);
            min_px = MIN_CORNER_FONT_PX;
            shifts = &beside_corner;
        } else if (badge && size <= SMALL_ICON_MAX) {
            // At panel sizes the badge covers a large part of the fruit: the
            // digits move below it and shrink, or give way to the badge alone,
            // rather than show a digit cut in half.
            place.area.setTop(int(badge_rect.bottom()));
            place.keep_out = badge_rect.adjusted(-1, -1, 1, 1);
            min_px = MIN_LEGIBLE_FONT_PX;
        }
        if (const std::optional<FittedText> fitted =
                fit_minutes(text, *minutes, size, tomato_geometry(size), place, min_px, *shifts)) {
            painter.setFont(fitted->font);
            painter.setPen(phase != Phase::idle ? theme.text() : theme.outline());
            painter.drawText(fitted->area, Qt::AlignCenter, text);
        }
    }

    if (badge)
        draw_pause_badge(painter, size);

    painter.end();
    return pixmap;
}

QIcon render_tray_icon(const TrayTheme &theme, int size, bool is_macos, std::optional<int> minutes, Phase phase,
                       bool paused)
{
    // Scaled down from the large one, the minutes and the badge blur into
    // the fruit at panel sizes; each of those sizes is drawn for itself.
    QIcon icon;
    for (int tray_size : TRAY_SIZES) {
        if (tray_size < size)
            icon.addPixmap(render_tray_pixmap(theme, tray_size, minutes, phase, paused));
    }
    icon.addPixmap(render_tray_pixmap(theme, size, minutes, phase, paused));
    // Keeps the menu bar from treating the coloured icon as a monochrome template.
    if (is_macos)
        icon.setIsMask(false);
    return icon;
}

} // namespace zelmo
