// SPDX-License-Identifier: MIT
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QtTest>

#include "zelmo_app/core/timer_types.h"
#include "zelmo_app/ui/tray_icon.h"

using namespace zelmo;

// addColumn<TrayTheme> and QFETCH store the theme by its metatype, so the type is registered here.
// The macro has to stand at global scope, which is why it comes before the unnamed namespace and
// spells out zelmo::.
Q_DECLARE_METATYPE(zelmo::TrayTheme)

namespace {

// The crown colour that body_colour expects under the default theme and under other_theme() alike,
// so a theme colour that reached the leaves would fail there.
const QColor LEAF_GREEN(QStringLiteral("#00BC12"));

// A theme whose every colour differs from the defaults and from the fixed colours.
TrayTheme other_theme()
{
    // The arguments run focus, break, idle, text, outline. theme_defaults_and_overrides checks
    // that order with five distinct colours.
    return TrayTheme(QColor(QStringLiteral("#1E90FF")), QColor(QStringLiteral("#8A2BE2")),
                     QColor(QStringLiteral("#A0A0A0")), QColor(QStringLiteral("#FFD700")),
                     QColor(QStringLiteral("#8B4513")));
}

// Compares channel by channel, alpha included, so a half-transparent edge pixel does not pass for
// an opaque colour. With the default tolerance a wanted red of 215 accepts 212 to 218, which
// absorbs rounding from blending and premultiplied alpha.
bool near(QRgb pixel, const QColor &want, int tolerance = 3)
{
    return qAbs(qRed(pixel) - want.red()) <= tolerance && qAbs(qGreen(pixel) - want.green()) <= tolerance
           && qAbs(qBlue(pixel) - want.blue()) <= tolerance && qAbs(qAlpha(pixel) - want.alpha()) <= tolerance;
}

QString describe(QRgb p)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p)).arg(qAlpha(p));
}

QImage image_of(const QIcon &icon, int size)
{
    // QImage's operator== also compares the format. Bringing each image to ARGB32 lets two
    // renderings be compared whole, whatever format the pixmap came back in.
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Pixels of the given colour in a box well inside the fruit, below the crown,
// where the minutes text lies at the default size.
int count_in_text_box(const QImage &img, const QColor &colour)
{
    // The bounds are inclusive: 51 rows by 69 columns, 3519 pixels in all, the number that
    // no_text_without_minutes expects. They are absolute coordinates, so the count has meaning for
    // a 128 px image alone.
    int n = 0;
    for (int y = 45; y <= 95; ++y)
        for (int x = 30; x <= 98; ++x)
            n += near(img.pixel(x, y), colour, 8) ? 1 : 0;
    return n;
}

// A theme and an icon size to draw with; the drawing needs nothing else.
struct Canvas
{
    // Canvas is an aggregate and the order of its fields matters: Canvas{theme} keeps the size of
    // 128, while Canvas{TrayTheme(), 48} sets both.
    TrayTheme theme;
    int size = 128;

    QImage render(std::optional<int> minutes, Phase phase, bool paused) const
    {
        // The same size goes to the renderer and to the lookup, so the image is the icon's main
        // drawing. Tests that pass 128 but look up a smaller size examine the extra drawings
        // instead.
        return image_of(render_tray_icon(theme, size, false, minutes, phase, paused), size);
    }
};

} // namespace

// Renders icons and reads single pixels back. A slot whose name ends in _data fills a table, and
// the slot of the same name without the suffix runs once for each row. Tests at 128 px use literal
// coordinates; those over many sizes mostly take theirs from tomato_geometry() and
// badge_geometry().
class TestTrayIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theme_defaults_and_overrides()
    {
        const TrayTheme t;
        QCOMPARE(t.focus_bg(), QColor(QStringLiteral("#D7263D")));
        QCOMPARE(t.break_bg(), QColor(QStringLiteral("#2E8B57")));
        QCOMPARE(t.idle_bg(), QColor(QStringLiteral("#FFA631")));
        QCOMPARE(t.text(), QColor(QStringLiteral("#FFFFFF")));
        QCOMPARE(t.outline(), QColor(QStringLiteral("#111827")));
        QVERIFY(t == TrayTheme());

        // with_text() must return a changed copy: the checks below want the new text colour, the
        // other colours carried over, and t itself still white at the end.
        const TrayTheme red_text = t.with_text(Qt::red);
        QCOMPARE(red_text.text(), QColor(Qt::red));
        QCOMPARE(red_text.focus_bg(), t.focus_bg());
        QCOMPARE(red_text.outline(), t.outline());
        QVERIFY(red_text != t);
        QCOMPARE(t.text(), QColor(QStringLiteral("#FFFFFF")));
        // The chain sets outline before text while the constructor takes text before outline.
        // Since the five colours differ, a setter that wrote to the wrong field, or two swapped
        // constructor arguments, would break the equality.
        QCOMPARE(
            t.with_focus_bg(Qt::blue).with_break_bg(Qt::cyan).with_idle_bg(Qt::gray).with_outline(Qt::black).with_text(
                Qt::red),
            TrayTheme(Qt::blue, Qt::cyan, Qt::gray, Qt::red, Qt::black));
    }

    // At panel sizes a paused icon shows its digits whole or not at all: no
    // digit's ink runs into the badge (a digit cut by the badge reads as
    // another number), and where digits are drawn they are big enough to read.
    void paused_digits_stay_clear_of_the_badge_data()
    {
        // Twenty rows: five panel sizes by one digit, two pairs of digits, and 100, which is drawn
        // as "99+".
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("minutes");
        for (int size : {16, 20, 22, 24, 32}) {
            for (int minutes : {5, 25, 88, 100})
                QTest::addRow("%d px, %d min", size, minutes) << size << minutes;
        }
    }

    // Finds the digits by their colour, keeps their bounding box, and fails at the first digit
    // pixel that lies in the badge or right beside it.
    void paused_digits_stay_clear_of_the_badge()
    {
        QFETCH(int, size);
        QFETCH(int, minutes);
        // Digits in a colour that nothing else on the icon has.
        const TrayTheme theme = TrayTheme().with_text(QColor(0, 0, 255));
        // The icon is asked for at 128 px and read at the row's size, as a tray would do it, so
        // this tests the drawing the icon holds for small sizes.
        const QImage img = image_of(render_tray_icon(theme, 128, false, minutes, Phase::focus, true), size);
        // toAlignedRect() rounds outwards, so a pixel the badge covers in part counts as badge.
        const QRect badge = badge_geometry(size).badge_rect().toAlignedRect();
        // One pixel more on each side: digits that merely touch the badge fail too, since at these
        // sizes the eye would join them.
        const QRect ring = badge.adjusted(-1, -1, 1, 1);
        int digit_pixels = 0;
        QRect digits;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QRgb p = img.pixel(x, y);
                // Keeps pixels that are mostly digit. Blue over the focus body (215, 38, 61) at
                // half coverage gives a blue of 158 and is skipped, so a pixel counts once the
                // digit covers slightly more than half of it.
                if (qBlue(p) < 160 || qRed(p) > 120 || qGreen(p) > 120)
                    continue;
                QVERIFY2(!ring.contains(x, y),
                         qPrintable(QStringLiteral("digit ink at %1,%2 touches the badge").arg(x).arg(y)));
                ++digit_pixels;
                // Uniting with a null QRect yields the other rectangle, so the first digit pixel
                // starts the bounding box and later ones widen it.
                digits |= QRect(x, y, 1, 1);
            }
        }
        // "99+" is 4 px high at 16 px, paused or not: the fruit has no room for more.
        const int legible = size == 16 && minutes >= 100 ? 4 : 5;
        // No digits at all is accepted at this point. The last check of this test then demands
        // them for minutes below 100 from 24 px up: at least 12 pixels at 24 px and 16 at 32 px.
        if (digit_pixels > 0)
            QVERIFY2(digits.height() >= legible, qPrintable(QStringLiteral("digits %1 px high").arg(digits.height())));
        // The badge itself is whole: dark in its left column, its bars white.
        const BadgeGeometry g = badge_geometry(size);
        // One column in from the badge's left edge and halfway down, clear of the corners. The
        // focus body has a red of 215, so a value below 140 means that something dark lies here.
        QVERIFY(qRed(img.pixel(g.x + 1, g.y + g.badge / 2)) < 140);
        QVERIFY(qRed(img.pixel(g.left, g.top + g.bar_h / 2)) > 200);
        // Two-digit minutes still show at 24 px and up.
        if (size >= 24 && minutes < 100)
            QVERIFY2(digit_pixels >= size / 2, qPrintable(QString::number(digit_pixels)));
    }

    // From 16 to 24 px a paused icon shows both its minutes and its badge:
    // digit ink in the digits' colour outside the badge, tall enough to read
    // and, for two digits or "99+", wide enough to hold them; dark badge
    // pixels with white bars inside it.
    void paused_icon_shows_minutes_and_badge_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("minutes");
        for (int size : {16, 20, 22, 24}) {
            for (int minutes : {1, 25, 100})
                QTest::addRow("%d px, %d min", size, minutes) << size << minutes;
        }
    }

    // Sorts the pixels into two zones. Inside the badge's rectangle it counts dark and white
    // pixels; outside it counts digit ink, so ink under the badge does not help the digits pass.
    void paused_icon_shows_minutes_and_badge()
    {
        QFETCH(int, size);
        QFETCH(int, minutes);
        const TrayTheme theme = TrayTheme().with_text(QColor(0, 0, 255));
        // Two phases, because the badge and the digits must stand out from the red body as well as
        // from the green one.
        for (const Phase phase : {Phase::focus, Phase::short_break}) {
            const QImage img = image_of(render_tray_icon(theme, 128, false, minutes, phase, true), size);
            const QRect badge = badge_geometry(size).badge_rect().toAlignedRect();
            int digit_pixels = 0, badge_pixels = 0, bar_pixels = 0;
            QRect digits;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const QRgb p = img.pixel(x, y);
                    if (badge.contains(x, y)) {
                        // Transparent pixels read as black, so the alpha floor of 120 keeps the
                        // empty corners of the badge's rectangle out of the dark count. Each
                        // comparison adds 0 or 1.
                        badge_pixels += qAlpha(p) >= 120 && std::max({qRed(p), qGreen(p), qBlue(p)}) < 100;
                        bar_pixels += qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
                    } else if (qBlue(p) >= 160 && qRed(p) < 120 && qGreen(p) < 120) {
                        ++digit_pixels;
                        digits |= QRect(x, y, 1, 1);
                    }
                }
            }
            // All measurements go into one message, so whichever check fails shows the whole
            // picture. It is built after the scan, once the counts are final.
            const QString seen = QStringLiteral("digits %1 px in %2x%3, badge %4 px, bars %5 px")
                                     .arg(digit_pixels)
                                     .arg(digits.width())
                                     .arg(digits.height())
                                     .arg(badge_pixels)
                                     .arg(bar_pixels);
            // "99+" is 4 px high at 16 px, as the running icon draws it.
            QVERIFY2(digit_pixels >= 6 && digits.height() >= (size == 16 && minutes >= 100 ? 4 : 5), qPrintable(seen));
            // Two digits or "99+" must span at least half the icon: 8 columns at 16 px, 12 at 24
            // px. Doubling the width avoids a rounded division. A single digit is naturally narrow
            // and is exempt.
            if (minutes >= 10)
                QVERIFY2(digits.width() * 2 >= size, qPrintable(seen));
            // A third is enough, because the bars and the corners take their share of the
            // rectangle. A badge rectangle of 9 by 9 pixels would need 27 dark ones.
            QVERIFY2(badge_pixels * 3 >= badge.width() * badge.height(), qPrintable(seen));
            QVERIFY2(bar_pixels >= 2, qPrintable(seen));
        }
    }

    // The body colour alone tells the phase, at every size the tray may pick.
    void colour_tells_the_phase_at_every_size_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {16, 22, 24, 32, 44, 48, 64, 128})
            QTest::addRow("%d px", size) << size;
    }

    // Samples one pixel at the fruit's centre for each of the four phases. The two kinds of break
    // share a colour and are not told apart here.
    void colour_tells_the_phase_at_every_size()
    {
        QFETCH(int, size);
        const TrayTheme theme;
        // The fruit's centre, drawn without digits so that only the body is there.
        const QPoint body = tomato_geometry(size).fruit_rect.center().toPoint();
        // Each call renders a new icon that differs in its phase alone. Passing nullopt keeps
        // digits off the centre pixel, which they would otherwise cover.
        const auto body_at = [&](Phase phase) {
            return image_of(render_tray_icon(theme, 128, false, std::nullopt, phase, false), size).pixel(body);
        };
        // The tolerance is 12 instead of 3, yet the phases cannot be confused: even the closest
        // reds, 215 for focus and 255 for idle, are 40 apart.
        QVERIFY2(near(body_at(Phase::focus), theme.focus_bg(), 12), qPrintable(describe(body_at(Phase::focus))));
        QVERIFY(near(body_at(Phase::short_break), theme.break_bg(), 12));
        QVERIFY(near(body_at(Phase::long_break), theme.break_bg(), 12));
        QVERIFY(near(body_at(Phase::idle), theme.idle_bg(), 12));
    }

    // A panel at 2x asks for 44, 48 or 64 px: it gets a drawing of that size,
    // not the 128 px one scaled down, whose thin outline and text blur.
    void high_density_sizes_are_drawn_for_themselves_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {44, 48, 64})
            QTest::addRow("%d px", size) << size;
    }

    void high_density_sizes_are_drawn_for_themselves()
    {
        QFETCH(int, size);
        const QIcon icon = render_tray_icon(TrayTheme(), 128, false, 25, Phase::focus, true);
        // Asked before the pixels are compared, because QIcon silently scales a larger pixmap down
        // when it has none of the wanted size.
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        // Pixel for pixel the same as a direct drawing at this size. A scaled 128 px drawing would
        // differ along its edges.
        QCOMPARE(image_of(icon, size), render_tray_pixmap(TrayTheme(), size, 25, Phase::focus, true)
                                           .toImage()
                                           .convertToFormat(QImage::Format_ARGB32));
    }

    void text_rectangle_at_default_size()
    {
        // Left 11 plus width 106 puts the right edge at 117, and top 26 plus height 91 puts the
        // bottom edge at 117 as well. The literal sample points in body_colour follow from these
        // numbers: (11, 71) on the left edge and (64, 117) on the bottom one.
        QCOMPARE(tomato_geometry(128).fruit_rect.toRect(), QRect(11, 26, 106, 91));
    }

    void minutes_font_px_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("px");
        // At 128 px the size steps down with the length of the text: 71 for one digit, 64 for two,
        // 51 for "99+". The rows sit on both sides of each step, 9 and 10, then 99 and 100.
        QTest::newRow("128: 0") << 128 << 0 << 71;
        QTest::newRow("128: 9") << 128 << 9 << 71;
        QTest::newRow("128: 10") << 128 << 10 << 64;
        QTest::newRow("128: 99") << 128 << 99 << 64;
        QTest::newRow("128: 100") << 128 << 100 << 51;
        QTest::newRow("128: 240") << 128 << 240 << 51;
        // At 16 px all three lengths end at 9 px, while the row for 17 px and 100 minutes ends at
        // 8. The floor is therefore not one constant, and a larger icon can have smaller text.
        QTest::newRow("16: 5 at the 9 px floor") << 16 << 5 << 9;
        QTest::newRow("16: 50 at the 9 px floor") << 16 << 50 << 9;
        QTest::newRow("16: 150 at the 9 px floor") << 16 << 150 << 9;
        QTest::newRow("17: 100 at the 8 px floor") << 17 << 100 << 8;
        QTest::newRow("17: 5 truncated") << 17 << 5 << 9;
        QTest::newRow("80: 5 truncated") << 80 << 5 << 44;
    }

    void minutes_font_px()
    {
        QFETCH(int, size);
        QFETCH(int, minutes);
        QFETCH(int, px);
        QCOMPARE(suggest_minutes_font_px(size, minutes), px);
    }

    // The helpers leave pen, brush and hints as they found them, and the tomato
    // reports the fruit's rectangle.
    void drawing_helpers_restore_the_painter()
    {
        QImage canvas(128, 128, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. The badge check at the end reads an alpha of
        // exactly the badge's own, which needs a transparent ground.
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        // Switched off on purpose, so that a helper that turns antialiasing on for itself and
        // leaves it on is caught.
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Colour, width, style, cap and join all differ from a default pen, so a helper that put
        // back a fresh pen or just the colour would fail the comparison.
        const QPen pen(Qt::magenta, 7.5, Qt::DashLine, Qt::FlatCap, Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::cyan);

        QCOMPARE(draw_tomato(painter, TrayTheme(), 128, Qt::blue), tomato_geometry(128).fruit_rect);
        QCOMPARE(painter.pen(), pen);
        QCOMPARE(painter.brush(), QBrush(Qt::cyan));
        QVERIFY(!painter.testRenderHint(QPainter::Antialiasing));

        // Drawn on the same canvas after the tomato, so the state must survive both helpers in a
        // row, in the order body then badge.
        draw_pause_badge(painter, 128);
        QCOMPARE(painter.pen(), pen);
        QCOMPARE(painter.brush(), QBrush(Qt::cyan));
        QVERIFY(!painter.testRenderHint(QPainter::Antialiasing));
        // Painting has to end before the canvas is read.
        painter.end();

        const QImage img = canvas.convertToFormat(QImage::Format_ARGB32);
        // (64, 108) lies low in the body, beneath the crown and below the area for digits, so it
        // shows the plain fill passed to draw_tomato().
        QVERIFY2(near(img.pixel(64, 108), Qt::blue), qPrintable(describe(img.pixel(64, 108))));
        // Black at alpha 160 comes back unmixed, so this point of the badge lies beyond the fruit
        // and the crown. pause_badge samples the same spot.
        QVERIFY(near(img.pixel(95, 23), QColor(0, 0, 0, 160)));
    }

    void body_colour_data()
    {
        QTest::addColumn<TrayTheme>("theme");
        // The phase travels as an int, because only types known to the metatype system can be a
        // column and Phase is not declared as one here. The test casts it back.
        QTest::addColumn<int>("phase");
        QTest::addColumn<QColor>("body");
        const TrayTheme def;
        const TrayTheme other = other_theme();
        QTest::newRow("idle") << def << int(Phase::idle) << def.idle_bg();
        QTest::newRow("focus") << def << int(Phase::focus) << def.focus_bg();
        QTest::newRow("short break") << def << int(Phase::short_break) << def.break_bg();
        QTest::newRow("long break") << def << int(Phase::long_break) << def.break_bg();
        QTest::newRow("other theme: idle") << other << int(Phase::idle) << other.idle_bg();
        QTest::newRow("other theme: focus") << other << int(Phase::focus) << other.focus_bg();
        QTest::newRow("other theme: short") << other << int(Phase::short_break) << other.break_bg();
        QTest::newRow("other theme: long") << other << int(Phase::long_break) << other.break_bg();
    }

    // Body, outline and crown of the fruit, for every phase.
    void body_colour()
    {
        QFETCH(TrayTheme, theme);
        QFETCH(int, phase);
        QFETCH(QColor, body);
        const Canvas c{theme};
        // Idle is drawn without minutes, the other phases with 25. The points sampled below lie
        // outside the box used for text, so the digits cannot disturb them.
        const std::optional<int> minutes = Phase(phase) == Phase::idle ? std::nullopt : std::optional<int>(25);
        const QImage img = c.render(minutes, Phase(phase), false);
        QCOMPARE(img.size(), QSize(128, 128));

        QVERIFY2(near(img.pixel(64, 108), body), qPrintable(describe(img.pixel(64, 108))));
        QVERIFY2(near(img.pixel(20, 71), body), qPrintable(describe(img.pixel(20, 71))));
        // The pen is centred on the rectangle's edge, so a pixel on the edge itself shows pure
        // outline colour: x = 11 on the left, y = 117 at the bottom.
        QVERIFY2(near(img.pixel(11, 71), theme.outline()), qPrintable(describe(img.pixel(11, 71))));
        QVERIFY2(near(img.pixel(64, 117), theme.outline()), qPrintable(describe(img.pixel(64, 117))));
        // Lobe centres and the stem keep the fixed leaf green whatever the theme.
        for (const QPoint &p : {QPoint(52, 32), QPoint(64, 32), QPoint(75, 32), QPoint(64, 20)})
            QVERIFY2(near(img.pixel(p), LEAF_GREEN), qPrintable(describe(img.pixel(p))));
        // Corners stay transparent.
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(img.pixel(127, 127)), 0);
    }

    void minutes_text_colour_data()
    {
        QTest::addColumn<TrayTheme>("theme");
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("outline_text");
        const TrayTheme def;
        QTest::newRow("focus: text colour") << def << int(Phase::focus) << false;
        QTest::newRow("short break: text colour") << def << int(Phase::short_break) << false;
        QTest::newRow("long break: text colour") << def << int(Phase::long_break) << false;
        // Idle is the exception: minutes drawn on the idle body take the outline colour instead of
        // the text colour. The last row repeats this with another theme.
        QTest::newRow("idle with minutes: outline colour") << def << int(Phase::idle) << true;
        QTest::newRow("other theme: focus") << other_theme() << int(Phase::focus) << false;
        QTest::newRow("other theme: idle") << other_theme() << int(Phase::idle) << true;
    }

    // Looks for the wanted colour in the text box and also for the absence of its counterpart, so
    // drawing the digits in both colours would fail.
    void minutes_text_colour()
    {
        QFETCH(TrayTheme, theme);
        QFETCH(int, phase);
        QFETCH(bool, outline_text);
        const Canvas c{theme};
        const QColor want = outline_text ? theme.outline() : theme.text();
        const QColor not_want = outline_text ? theme.text() : theme.outline();
        const QImage img = c.render(8, Phase(phase), false);
        QVERIFY2(count_in_text_box(img, want) > 100, qPrintable(QString::number(count_in_text_box(img, want))));
        // Exactly zero can be demanded because the box keeps clear of the fruit's own outline;
        // otherwise that stroke would count as outline-coloured text.
        QCOMPARE(count_in_text_box(img, not_want), 0);
    }

    void no_text_without_minutes_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("paused");
        QTest::newRow("idle") << int(Phase::idle) << false;
        QTest::newRow("idle, paused") << int(Phase::idle) << true;
        QTest::newRow("focus") << int(Phase::focus) << false;
    }

    void no_text_without_minutes()
    {
        QFETCH(int, phase);
        QFETCH(bool, paused);
        const Canvas c;
        const QImage img = c.render(std::nullopt, Phase(phase), paused);
        const QColor body = Phase(phase) == Phase::idle ? c.theme.idle_bg() : c.theme.focus_bg();
        // All 3519 pixels of the box must show the body colour. A single digit, or a badge
        // reaching into the box, would lower the count. This includes idle with paused set.
        QCOMPARE(count_in_text_box(img, body), 51 * 69);
    }

    // 100 and more read "99+"; 0 is still written.
    void minutes_text_rule()
    {
        const Canvas c;
        const QImage at_99 = c.render(99, Phase::focus, false);
        const QImage at_100 = c.render(100, Phase::focus, false);
        const QImage at_240 = c.render(240, Phase::focus, false);
        // Equal images for 100 and 240 show that every detail matches, not just the text's width.
        // The next check makes sure that 99 is still written out.
        QCOMPARE(at_100, at_240);
        QVERIFY(at_100 != at_99);
        QVERIFY(count_in_text_box(at_100, Qt::white) > 100);

        // Zero is a value and must not be treated like an absent one. The comparison with 9 then
        // shows that the digit itself differs, and rendering 0 twice shows that the drawing is
        // repeatable.
        const QImage at_0 = c.render(0, Phase::focus, false);
        QVERIFY(count_in_text_box(at_0, Qt::white) > 100);
        QVERIFY(c.render(0, Phase::focus, false) == at_0);
        QVERIFY(c.render(9, Phase::focus, false) != at_0);
    }

    void pause_badge_data()
    {
        QTest::addColumn<TrayTheme>("theme");
        QTest::addColumn<int>("minutes"); // -1: absent
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("badge");
        const TrayTheme def;
        QTest::newRow("focus running") << def << 24 << int(Phase::focus) << false << false;
        QTest::newRow("focus paused") << def << 24 << int(Phase::focus) << true << true;
        QTest::newRow("short break paused") << def << 3 << int(Phase::short_break) << true << true;
        QTest::newRow("long break paused") << def << 15 << int(Phase::long_break) << true << true;
        // Paused counts for nothing while idle: no badge appears, with minutes or without.
        QTest::newRow("idle paused") << def << -1 << int(Phase::idle) << true << false;
        QTest::newRow("idle with minutes, paused") << def << 5 << int(Phase::idle) << true << false;
        QTest::newRow("other theme: focus paused") << other_theme() << 24 << int(Phase::focus) << true << true;
    }

    // The badge is black with alpha 160 and its bars a fixed white, whatever the theme.
    void pause_badge()
    {
        QFETCH(TrayTheme, theme);
        QFETCH(int, minutes);
        QFETCH(int, phase);
        QFETCH(bool, paused);
        QFETCH(bool, badge);
        const Canvas c{theme};
        // The table's -1 becomes nullopt here, since the column holds plain ints.
        const QImage img = c.render(minutes < 0 ? std::nullopt : std::optional<int>(minutes), Phase(phase), paused);
        // All points lie on nearly one row across the badge: its left part at x = 95, the first
        // bar at 101, the gap at 105 and the second bar at 109.
        const QRgb on_badge = img.pixel(95, 23);
        const QRgb on_bar = img.pixel(101, 22);
        const QRgb on_second_bar = img.pixel(109, 22);
        if (badge) {
            QVERIFY2(near(on_badge, QColor(0, 0, 0, 160)), qPrintable(describe(on_badge)));
            QVERIFY2(near(on_bar, QColor(255, 255, 255)), qPrintable(describe(on_bar)));
            QVERIFY2(near(on_second_bar, QColor(255, 255, 255)), qPrintable(describe(on_second_bar)));
            // The gap must not be white even within 60, so a single wide block in place of two
            // bars fails.
            QVERIFY(!near(img.pixel(105, 22), QColor(255, 255, 255), 60));
        } else {
            // Full transparency proves the badge's absence, as nothing else of the icon reaches
            // these points.
            QCOMPARE(qAlpha(on_badge), 0);
            QCOMPARE(qAlpha(on_bar), 0);
        }
    }

    // Where badge and text overlap (48 px), the badge lies over the text.
    void badge_is_drawn_over_the_text()
    {
        const Canvas c{TrayTheme(), 48};
        // Counts bright pixels in a 7 by 11 box. The focus body has a green of 38 and white has
        // 255, so 150 parts them. Black at alpha 160 dims white to 95, hence covered digits no
        // longer count.
        auto white_in_overlap = [](const QImage &img) {
            int n = 0;
            for (int y = 17; y <= 27; ++y)
                for (int x = 17; x <= 23; ++x)
                    n += qGreen(img.pixel(x, y)) > 150 ? 1 : 0;
            return n;
        };
        // The running icon comes first: it proves that digits do reach this box. Without that, the
        // zero for the paused icon would say nothing.
        QVERIFY(white_in_overlap(c.render(8, Phase::focus, false)) > 5);
        QCOMPARE(white_in_overlap(c.render(8, Phase::focus, true)), 0);
    }

    // Each panel size has a drawing of its own, whose pause badge covers at
    // least a third of the edge; the large drawing is the one of that size alone.
    void tray_sizes_are_drawn_for_themselves_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {16, 20, 22, 24, 32})
            QTest::addRow("%d px", size) << size;
    }

    void tray_sizes_are_drawn_for_themselves()
    {
        QFETCH(int, size);
        // Two icons that differ in the paused flag alone, so comparing their pixels shows
        // everything that pausing changes.
        const QIcon paused = render_tray_icon(TrayTheme(), 128, false, 24, Phase::focus, true);
        const QIcon running = render_tray_icon(TrayTheme(), 128, false, 24, Phase::focus, false);
        QVERIFY(paused.availableSizes().contains(QSize(size, size)));
        // Nine is the five panel sizes of this table, the 44, 48 and 64 px ones and the main 128.
        // Adding or dropping a size in the renderer means changing this number.
        QCOMPARE(paused.availableSizes().size(), 9);
        QCOMPARE(image_of(paused, size), render_tray_pixmap(TrayTheme(), size, 24, Phase::focus, true)
                                             .toImage()
                                             .convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(image_of(paused, 128), render_tray_pixmap(TrayTheme(), 128, 24, Phase::focus, true)
                                            .toImage()
                                            .convertToFormat(QImage::Format_ARGB32));

        // The badge: a square of dark pixels in the top-right corner, with white bars in it.
        const QImage with_badge = image_of(paused, size);
        const QImage without = image_of(running, size);
        // Becomes the bounding box of all pixels that differ, including digits that move or shrink
        // to make room.
        QRect changed;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                if (with_badge.pixel(x, y) != without.pixel(x, y))
                    changed |= QRect(x, y, 1, 1);
            }
        }
        // Multiplying by 3 keeps the fraction that a division would drop: at 16 px a width of 6
        // passes with 18, and 5 fails with 15.
        QVERIFY2(changed.width() * 3 >= size && changed.height() * 3 >= size,
                 qPrintable(QStringLiteral("badge %1x%2").arg(changed.width()).arg(changed.height())));
        // right() is the last column inside the rectangle, so the change must reach one of the
        // last two columns and one of the first two rows.
        QVERIFY(changed.right() >= size - 2 && changed.top() <= 1);
        const BadgeGeometry g = badge_geometry(size);
        QVERIFY(g.badge * 3 >= size);
        const QPoint bar(g.left, g.top + g.bar_h / 2);
        // Red alone would not do, since the focus body has a red of 215. Its green of 38 is what
        // tells it from a white bar.
        QVERIFY2(qRed(with_badge.pixel(bar)) > 200 && qGreen(with_badge.pixel(bar)) > 200,
                 qPrintable(describe(with_badge.pixel(bar))));
        const QPoint dark(g.x + 1, g.y + g.badge / 2);
        QVERIFY2(qRed(with_badge.pixel(dark)) < 140, qPrintable(describe(with_badge.pixel(dark))));
    }

    // The smallest icon still draws.
    void tiny_icon_renders()
    {
        const Canvas c{TrayTheme(), 16};
        const QImage img = c.render(5, Phase::focus, true);
        QCOMPARE(img.size(), QSize(16, 16));
        // Near the centre of the fruit, so any drawing at all gives some alpha here. The next
        // check shows that pausing is visible even at this size.
        QVERIFY(qAlpha(img.pixel(8, 9)) > 0);
        QVERIFY(img != c.render(5, Phase::focus, false));
    }

    // The minutes never spill over the fruit: every text pixel lies inside the
    // fruit's outline, at every tray size and at the large size.
    void minutes_fit_inside_the_fruit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("minutes");
        // 100 gives the widest text, "99+"; the others cover two digits and a single one, whose
        // font is larger.
        for (int size : {16, 22, 24, 32, 44, 48, 64, 128}) {
            for (int minutes : {100, 88, 25, 8})
                QTest::addRow("%d px, %d min", size, minutes) << size << minutes;
        }
    }

    // Tests each text pixel against the ellipse of the fruit rather than its rectangle, because
    // the corners of wide text leave the ellipse first.
    void minutes_fit_inside_the_fruit()
    {
        QFETCH(int, size);
        QFETCH(int, minutes);
        const QImage img = image_of(render_tray_icon(TrayTheme(), 128, false, minutes, Phase::focus, false), size);
        QCOMPARE(img.size(), QSize(size, size));
        const TomatoGeometry g = tomato_geometry(size);
        // Half of the pen's stroke lies inside the rectangle's edge, so taking off half its width
        // leaves the ellipse that the body colour fills.
        const QRectF inner = g.fruit_rect.adjusted(g.outline_pen_width / 2, g.outline_pen_width / 2,
                                                   -g.outline_pen_width / 2, -g.outline_pen_width / 2);
        int text_pixels = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                // Red above 200 rules out the dark outline and the green crown. Green then parts
                // text from body: the body has 38, and white needs about a third of the pixel to
                // lift it to 110.
                const QRgb p = img.pixel(x, y);
                // White over red: the text's pixels, antialiased edges included.
                if (qRed(p) < 200 || qGreen(p) < 110)
                    continue;
                ++text_pixels;
                // Distances are taken from the pixel's centre, hence the 0.5, and scaled so that
                // the ellipse has radius 1. An offset of 0.8 both ways gives 1.28 and fails,
                // although it is still within the rectangle.
                const double dx = (x + 0.5 - inner.center().x()) / (inner.width() / 2);
                const double dy = (y + 0.5 - inner.center().y()) / (inner.height() / 2);
                QVERIFY2(dx * dx + dy * dy <= 1.0,
                         qPrintable(QStringLiteral("text at %1,%2 outside the fruit").arg(x).arg(y)));
            }
        }
        // Without this, an icon with no text at all would pass the loop above.
        QVERIFY2(text_pixels >= size / 2, qPrintable(QString::number(text_pixels)));
    }

    void darwin_icon_is_not_a_mask()
    {
        // The third argument is the macOS switch. A mask icon would be recoloured by the menu bar
        // and lose the colour that tells the phase, so the icon must match the ordinary drawing
        // pixel for pixel.
        const QIcon icon = render_tray_icon(TrayTheme(), 128, true, 25, Phase::focus, false);
        QVERIFY(!icon.isNull());
        QVERIFY(!icon.isMask());
        QCOMPARE(image_of(icon, 128), Canvas().render(25, Phase::focus, false));
    }
};

// QPixmap needs a GUI application object, which this macro creates before the tests run.
QTEST_MAIN(TestTrayIcon)
#include "tst_tray_icon.moc"
