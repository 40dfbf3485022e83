// SPDX-License-Identifier: MIT
#include "zelmo_app/storage/folder_watcher.h"

#include <QDir>
#include <QFileInfo>

namespace zelmo {

// Turns bursts of file system events into single changed() signals. Each event restarts the
// one-shot timer _quiet, and its timeout renews the watch list in _watch() and then emits
// changed(). The constructor fills the list once without a signal, as watch_again() does on
// demand.
DataFolderWatcher::DataFolderWatcher(QString dir, QStringList subdirs, int quiet_ms, QObject *parent)
    : QObject(parent)
    , _dir(std::move(dir))
    , _subdirs(std::move(subdirs))
{
    _quiet.setSingleShot(true);
    _quiet.setInterval(quiet_ms);
    connect(&_quiet, &QTimer::timeout, this, [this] {
        // Renewed before the signal, so a file that changes again while a listener reads it is
        // already being watched.
        _watch();
        Q_EMIT changed();
    });
    connect(&_watcher, &QFileSystemWatcher::directoryChanged, this, &DataFolderWatcher::_on_event);
    connect(&_watcher, &QFileSystemWatcher::fileChanged, this, &DataFolderWatcher::_on_event);
    _watch();
}

void DataFolderWatcher::_on_event()
{
    // Starting a running timer begins its interval anew: with quiet_ms at 500, events at 0 and 300
    // ms give one changed() at 800 ms.
    _quiet.start();
}

void DataFolderWatcher::_watch()
{
    if (_dir.isEmpty() || !QFileInfo(_dir).isDir())
        return;
    // Files replaced by a rename drop out of the watch, and folders come and
    // go: the list is made anew after every burst.
    QStringList wanted{_dir};
    for (const QString &sub : std::as_const(_subdirs)) {
        const QFileInfo info(QDir(_dir).filePath(sub));
        if (info.isDir() && !info.isSymLink())
            wanted.append(info.filePath());
    }
    // A copy to walk over, since the loop appends files to `wanted` itself.
    const QStringList dirs = wanted;
    for (const QString &dir : dirs) {
        const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::NoSymLinks);
        for (const QFileInfo &file : files)
            wanted.append(file.filePath());
    }
    const QStringList watched = _watcher.files() + _watcher.directories();
    QStringList gone;
    for (const QString &path : watched) {
        if (!wanted.contains(path))
            gone.append(path);
    }
    if (!gone.isEmpty())
        _watcher.removePaths(gone);
    QStringList added;
    for (const QString &path : std::as_const(wanted)) {
        if (!watched.contains(path))
            added.append(path);
    }
    if (!added.isEmpty())
        _watcher.addPaths(added);
}

} // namespace zelmo
