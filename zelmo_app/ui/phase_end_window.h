// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class QKeyEvent;
class QLabel;
class QPushButton;

namespace zelmo {

// zelmo's own small window for the end of a phase, for desktops where no
// notification server shows it: the title, the message and the phase-end
// button. It stays until hidden or closed, has a fixed size (so tiling
// compositors float it), and is shown without being activated. Once the user
// goes to it, Esc closes it and Tab reaches the button, which Space or Enter
// presses; no key presses the button unless it has the focus.
class PhaseEndWindow : public QWidget
{
    Q_OBJECT

public:
    explicit PhaseEndWindow(QWidget *parent = nullptr);

    // Shows the window with these texts, near `tray` where the platform lets
    // a window be placed and the tray icon's place is known (a null rect: it
    // is not). Its button runs `on_action`.
    void present(const QString &title, const QString &message, const QString &action_label,
                 std::function<void()> on_action, const QRect &tray = QRect());
    // Hides the window; its button does nothing from now on.
    void withdraw();

    QString title() const;
    QString message() const;
    QPushButton *button() const { return _button; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _place_near(const QRect &tray);

    QLabel *_title = nullptr;
    QLabel *_message = nullptr;
    QPushButton *_button = nullptr;
    std::function<void()> _on_action;
};

} // namespace zelmo
