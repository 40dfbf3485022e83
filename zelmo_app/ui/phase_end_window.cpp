// SPDX-License-Identifier: MIT
#include "zelmo_app/ui/phase_end_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace zelmo {

PhaseEndWindow::PhaseEndWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("phase_end_window"));
    // Shown while the user types elsewhere: it must not take the keys (on X11
    // this asks the window manager not to focus it). It still accepts the focus,
    // for a user who goes to it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);

    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("title"));
    QFont bold = _title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    _title->setFont(bold);
    _message = new QLabel(this);
    _message->setObjectName(QStringLiteral("message"));
    // The texts are zelmo's own, but a path from settings.ini may be in them.
    _title->setTextFormat(Qt::PlainText);
    _message->setTextFormat(Qt::PlainText);
    _button = new QPushButton(this);
    _button->setObjectName(QStringLiteral("start"));
    // Reached by Tab, never the default: a stray Enter must not start a break.
    _button->setFocusPolicy(Qt::StrongFocus);
    _button->setAutoDefault(false);
    _button->setDefault(false);
    connect(_button, &QPushButton::clicked, this, [this] {
        // A copy: the action starts a phase, which withdraws this window.
        const std::function<void()> run = _on_action;
        if (run)
            run();
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(_button);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_title);
    layout->addWidget(_message);
    layout->addLayout(buttons);
    // A fixed size: tiling compositors float such a window instead of giving it a tile.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void PhaseEndWindow::present(const QString &title, const QString &message, const QString &action_label,
                             std::function<void()> on_action, const QRect &tray)
{
    setWindowTitle(title);
    _title->setText(title);
    _message->setText(message);
    _button->setText(action_label);
    _button->setVisible(!action_label.isEmpty());
    _on_action = std::move(on_action);
    // The window itself holds the focus when it is activated, not the button,
    // even when the button had it at the last phase end.
    setFocus(Qt::OtherFocusReason);
    adjustSize();
    _place_near(tray);
    show();
}

void PhaseEndWindow::withdraw()
{
    _on_action = nullptr;
    hide();
}

void PhaseEndWindow::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    // A button that is not a dialog's default lets Enter pass; on this one it presses it.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && _button->isVisible() && _button->hasFocus()) {
        _button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString PhaseEndWindow::title() const
{
    return _title->text();
}

QString PhaseEndWindow::message() const
{
    return _message->text();
}

// Beside the tray icon, on the side of the screen's middle, clear of the icon
// and of the balloon Qt opens at it, or in the top right corner when the
// icon's place is not known; a Wayland compositor places the window itself.
void PhaseEndWindow::_place_near(const QRect &tray)
{
    QScreen *screen = tray.isValid() ? QGuiApplication::screenAt(tray.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = frameGeometry().size();
    const int margin = 8;
    // Room for the balloon, which is about three lines of text high.
    const int balloon_room = fontMetrics().height() * 5;
    int x = area.right() - size.width() - margin;
    int y = area.top() + margin;
    if (tray.isValid()) {
        x = tray.center().x() < area.center().x() ? tray.left() : tray.right() - size.width();
        y = tray.center().y() < area.center().y() ? tray.bottom() + margin + balloon_room
                                                  : tray.top() - margin - balloon_room - size.height();
    }
    x = std::clamp(x, area.left() + margin, std::max(area.left() + margin, area.right() - size.width() - margin));
    y = std::clamp(y, area.top() + margin, std::max(area.top() + margin, area.bottom() - size.height() - margin));
    move(x, y);
}

} // namespace zelmo
