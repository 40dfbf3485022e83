// SPDX-License-Identifier: MIT
#include "zelmo_app/storage/data_dir_check.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include "zelmo_app/storage/file_io.h"

namespace zelmo::data_dir_check {

namespace {

bool is_drive(const QString &path)
{
    return path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter() && path.at(0).unicode() < 128;
}

// Splits `path` (separators "/") into its root and the rest; false when it has no root.
bool split_root(QString path, bool windows, QString *root, QString *rest)
{
    if (windows) {
        // "\\?\C:\x" and "\\?\UNC\server\share\x" name what "C:\x" and
        // "\\server\share\x" name, without the length limit; Qt adds the prefix itself.
        if (path.startsWith(QLatin1String("//?/")) || path.startsWith(QLatin1String("//./"))) {
            path.remove(0, 4);
            if (path.startsWith(QLatin1String("UNC/"), Qt::CaseInsensitive))
                path.replace(0, 3, QStringLiteral("/"));
        }
        if (is_drive(path)) {
            *root = path.left(2) + QLatin1Char('/');
            *rest = path.mid(2);
            return true;
        }
        if (path.startsWith(QLatin1String("//"))) {
            // The share is the root: above it there is no folder to write in.
            const QStringList parts = path.mid(2).split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (parts.isEmpty())
                return false;
            *root = QStringLiteral("//") + parts.mid(0, 2).join(QLatin1Char('/'));
            *rest = parts.mid(2).join(QLatin1Char('/'));
            return true;
        }
    }
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    *root = QStringLiteral("/");
    *rest = path.mid(1);
    return true;
}

} // namespace

QStringList folders_up_to_root(const QString &dir, bool windows)
{
    QString root, rest;
    if (!split_root(windows ? QString(dir).replace(QLatin1Char('\\'), QLatin1Char('/')) : dir, windows, &root, &rest))
        return {};
    QStringList names;
    for (const QString &name : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            if (!names.isEmpty())
                names.removeLast();
            continue;
        }
        names.append(name);
    }
    QStringList folders;
    for (qsizetype n = names.size(); n > 0; --n) {
        const QString below = names.mid(0, n).join(QLatin1Char('/'));
        folders.append(root.endsWith(QLatin1Char('/')) ? root + below : root + QLatin1Char('/') + below);
    }
    folders.append(root);
    return folders;
}

bool usable(const QString &dir)
{
    // No usable data directory at all; an empty path would be the working one.
    if (dir.isEmpty())
        return false;
    const QString absolute = QDir::isAbsolutePath(dir) ? dir : QDir(dir).absolutePath();
    // The file system's own rules, whatever platform a test poses as.
    const bool windows = QDir::separator() == QLatin1Char('\\');
    for (const QString &folder : folders_up_to_root(absolute, windows)) {
        const QFileInfo info(folder);
        if (!info.exists() && !info.isSymLink())
            continue;
        if (!info.isDir())
            return false;
        // Permission bits say nothing about read-only mounts, /proc or a root
        // user, so a scratch file that removes itself settles it. It carries the
        // mark of the program's own temporary files, so a kill leaves nothing the
        // start-up clean-up does not remove.
        QTemporaryFile probe(
            QDir(folder).filePath(QLatin1String(OWN_TEMPORARY_PREFIX) + QStringLiteral("probe-XXXXXX")));
        return probe.open();
    }
    // Not even the root is there: a drive that is not plugged in or mapped.
    return false;
}

} // namespace zelmo::data_dir_check
