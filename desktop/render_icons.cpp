// SPDX-License-Identifier: MIT
// Writes the application icon, drawn by the tray's own tomato code, as
// <out>/hicolor/<n>x<n>/apps/zelmo.png for each size given on the command line.

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QTemporaryDir>

#include "zelmo_app/core/timer_types.h"
#include "zelmo_app/ui/tray_icon.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A build as root or in a container has no session: without a runtime
    // folder of its own Qt would warn into the build's output.
    QTemporaryDir runtime_dir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime_dir.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_dir.path()));
    QGuiApplication app(argc, argv); // pixmaps need the GUI
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: zelmo_render_icons <out-dir> <size>...\n");
        return 64;
    }
    for (const QString &arg : args.mid(1)) {
        const int size = arg.toInt();
        if (size <= 0)
            return 64;
        const QPixmap pixmap =
            zelmo::render_tray_icon(zelmo::TrayTheme(), size, false, std::nullopt, zelmo::Phase::idle, false)
                .pixmap(size, size);
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(args.at(0)).arg(size);
        if (!QDir().mkpath(dir) || !pixmap.save(dir + QStringLiteral("/zelmo.png"))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
