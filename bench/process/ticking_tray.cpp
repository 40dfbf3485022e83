// SPDX-License-Identifier: MIT
// A stand-in for zelmo when checking the benchmark harness: the minimal tray
// program plus what a running phase should cost. A left click on the icon
// redraws it once and starts a one-second timer that, like the timer engine,
// does nothing visible on most steps and redraws the icon once a minute.
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

QIcon circle(const QColor &colour)
{
    QPixmap pixmap(128, 128);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(4, 4, 120, 120);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    QSystemTrayIcon tray{circle(QColor(0xf0, 0x90, 0x30))};
    QTimer timer;
    timer.setInterval(1000);
    int steps = 0;
    QObject::connect(&timer, &QTimer::timeout, &tray, [&] {
        if (++steps % 60 == 0)
            tray.setIcon(circle(steps % 120 ? QColor(0xd0, 0x30, 0x30) : QColor(0xe0, 0x4b, 0x3a)));
    });
    QObject::connect(&tray, &QSystemTrayIcon::activated, &tray, [&](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger || timer.isActive())
            return;
        tray.setIcon(circle(QColor(0xe0, 0x4b, 0x3a)));
        timer.start();
    });
    tray.show();
    return app.exec();
}
