// SPDX-License-Identifier: MIT
// Draws the application icon with the tray's own tomato code:
//   zelmo_render_icons <out-dir> <size>...      <out-dir>/hicolor/<n>x<n>/apps/zelmo.png per size
//   zelmo_render_icons --ico <file> <size>...   one Windows icon file holding every size

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtEndian>

#include "zelmo_app/core/timer_types.h"
#include "zelmo_app/ui/tray_icon.h"

#include <cstdio>

namespace {

QImage draw(int size)
{
    return zelmo::render_tray_icon(zelmo::TrayTheme(), size, false, std::nullopt, zelmo::Phase::idle, false)
        .pixmap(size, size)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

template <typename T>
void append_le(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// An ICO file: the ICONDIR header, one 16-byte entry per image, then the
// images as PNG, which Windows reads at every size since Vista.
QByteArray ico_file(const QList<int> &sizes)
{
    QList<QByteArray> images;
    for (int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!draw(size).save(&buffer, "PNG"))
            return {};
        images.append(png);
    }
    QByteArray out;
    append_le<quint16>(out, 0); // reserved
    append_le<quint16>(out, 1); // an icon, not a cursor
    append_le<quint16>(out, quint16(sizes.size()));
    quint32 offset = quint32(6 + 16 * sizes.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const quint8 side = sizes.at(i) >= 256 ? 0 : quint8(sizes.at(i)); // 0 stands for 256
        append_le<quint8>(out, side);
        append_le<quint8>(out, side);
        append_le<quint8>(out, 0);   // no palette
        append_le<quint8>(out, 0);   // reserved
        append_le<quint16>(out, 1);  // colour planes
        append_le<quint16>(out, 32); // bits per pixel
        append_le<quint32>(out, quint32(images.at(i).size()));
        append_le<quint32>(out, offset);
        offset += quint32(images.at(i).size());
    }
    for (const QByteArray &image : images)
        out += image;
    return out;
}

int usage()
{
    std::fprintf(stderr, "usage: zelmo_render_icons <out-dir> <size>...\n"
                         "       zelmo_render_icons --ico <file> <size>...\n");
    return 64;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A build as root or in a container has no session: without a runtime
    // folder of its own Qt would warn into the build's output.
    QTemporaryDir runtime_dir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime_dir.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_dir.path()));
    QGuiApplication app(argc, argv); // pixmaps need the GUI
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool ico = !args.isEmpty() && args.first() == QLatin1String("--ico");
    if (ico)
        args.removeFirst();
    if (args.size() < 2)
        return usage();
    QList<int> sizes;
    for (const QString &arg : args.mid(1)) {
        const int size = arg.toInt();
        if (size <= 0 || size > 256)
            return usage();
        sizes.append(size);
    }
    if (ico) {
        const QByteArray bytes = ico_file(sizes);
        QFile file(args.at(0));
        if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(args.at(0)));
            return 1;
        }
        return 0;
    }
    for (int size : sizes) {
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(args.at(0)).arg(size);
        if (!QDir().mkpath(dir) || !draw(size).save(dir + QStringLiteral("/zelmo.png"))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
