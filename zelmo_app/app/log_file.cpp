// SPDX-License-Identifier: MIT
#include "zelmo_app/app/log_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "zelmo_app/platform/known_folders.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/storage/file_io.h"

#include <mutex>

namespace zelmo::log_file {

namespace {

// Recursive: a warning given while a line is written comes back on the same thread.
std::recursive_mutex route_mutex;
// Guarded by route_mutex together with route_path. An empty route_path means that no route is
// installed, whatever this pointer holds.
QtMessageHandler previous_handler = nullptr;
QString route_path;
// A warning given while a line is written (by the file layer, say) is not
// written again: it would never end.
thread_local bool writing = false;

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler previous = nullptr;
    {
        const std::lock_guard<std::recursive_mutex> lock(route_mutex);
        previous = previous_handler;
        // Debug and info messages skip the file but still reach the previous handler below.
        if (type != QtDebugMsg && type != QtInfoMsg && !writing && !route_path.isEmpty()) {
            writing = true;
            const QByteArray line =
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")).toUtf8()
                + (context.category ? context.category : "default") + ": " + message.toUtf8() + "\r\n";
            // The result is dropped on purpose of the flow here: when the file cannot be written,
            // the message still goes on to the previous handler.
            append(route_path, line);
            writing = false;
        }
    }
    // Called after the lock is released, through the copy taken under it, so a slow handler does
    // not hold up other threads.
    if (previous)
        previous(type, context, message);
}

} // namespace

QString path()
{
    if (!platform::is_windows())
        return QString();
    const std::optional<QString> local = platform::local_app_data_dir();
    if (!local || local->isEmpty())
        return QString();
    return QDir(*local).filePath(QStringLiteral("zelmo/zelmo.log"));
}

bool append(const QString &path, const QByteArray &line, qint64 max_bytes)
{
    const QFileInfo info(path);
    // With a limit of 262144, a file of 262100 bytes and a line of 100 would reach 262200, so it
    // is cut first; reaching the limit exactly is allowed.
    if (info.exists() && info.size() + line.size() > max_bytes) {
        QFile old(path);
        if (!old.open(QIODevice::ReadOnly))
            return false;
        // The newer half, from the line that starts in it.
        const qint64 keep = max_bytes / 2;
        // The clamp matters when a long line causes the cut while the file is still shorter than
        // half the limit.
        old.seek(std::max<qint64>(0, old.size() - keep));
        QByteArray tail = old.read(keep);
        old.close();
        // The cut usually lands inside a line, so everything up to the first line break goes; a
        // tail without one is dropped whole.
        const qsizetype start = tail.indexOf('\n');
        tail = start < 0 ? QByteArray() : tail.mid(start + 1);
        if (!write_file_atomically(path, tail))
            return false;
    } else if (!info.exists() && !QDir().mkpath(info.absolutePath())) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.write(line) == line.size();
}

Route::Route()
{
    const QString file = path();
    if (file.isEmpty())
        return;
    const std::lock_guard<std::recursive_mutex> lock(route_mutex);
    route_path = file;
    previous_handler = qInstallMessageHandler(handle);
}

Route::~Route()
{
    const std::lock_guard<std::recursive_mutex> lock(route_mutex);
    // A Route that found no path installed nothing, so it must leave the current handler alone.
    if (route_path.isEmpty())
        return;
    qInstallMessageHandler(previous_handler);
    previous_handler = nullptr;
    route_path.clear();
}

} // namespace zelmo::log_file
