// SPDX-License-Identifier: MIT
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace zelmo {

// Tells when the data folder changed under the program, as a sync tool changes
// it: once a burst of changes has been quiet for a moment.
class DataFolderWatcher : public QObject
{
    Q_OBJECT

public:
    // Watches `dir`, the folders `subdirs` in it once they exist, and the files
    // directly in them.
    DataFolderWatcher(QString dir, QStringList subdirs, int quiet_ms, QObject *parent = nullptr);

    // Takes in what is there now, such as the folder itself once it was made.
    void watch_again() { _watch(); }

Q_SIGNALS:
    void changed();

private:
    void _watch();
    void _on_event();

    QString _dir;
    QStringList _subdirs;
    QFileSystemWatcher _watcher;
    QTimer _quiet;
};

} // namespace zelmo
