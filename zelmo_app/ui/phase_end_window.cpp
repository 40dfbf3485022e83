#include "zelmo_app/ui/phase_end_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace zelmo {

PhaseEndWindow::PhaseEndWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("phase_end_window"));
    // Shown while the user types elsewhere: it must not take the keys.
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
    _button->setFocusPolicy(Qt::NoFocus);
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
    adjustSize();
    _place_near(tray);
    show();
}

void PhaseEndWindow::withdraw()
{
    _on_action = nullptr;
    hide();
}

QString PhaseEndWindow::title() const
{
    return _title->text();
}

QString PhaseEndWindow::message() const
{
    return _message->text();
}

// In the corner of the screen nearest the tray icon, or the top right one;
// a Wayland compositor places the window itself.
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
    const QPoint centre = tray.isValid() ? tray.center() : area.topRight();
    const int x = centre.x() < area.center().x() ? area.left() + margin : area.right() - size.width() - margin;
    const int y = centre.y() < area.center().y() ? area.top() + margin : area.bottom() - size.height() - margin;
    move(x, y);
}

} // namespace zelmo
