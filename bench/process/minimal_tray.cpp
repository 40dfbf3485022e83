// SPDX-License-Identifier: MIT
// The smallest Qt program with a tray icon: the baseline that zelmo's
// start-up, memory and wake-ups are compared against.
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    // Drawn once; the icon never changes afterwards.
    QPixmap pixmap(128, 128);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xe0, 0x4b, 0x3a));
        painter.drawEllipse(4, 4, 120, 120);
    }

    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    return app.exec();
}
