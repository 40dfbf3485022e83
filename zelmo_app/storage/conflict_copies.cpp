// SPDX-License-Identifier: MIT
#include "zelmo_app/storage/conflict_copies.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace zelmo::conflict_copies {

bool is_conflict_copy(const QString &name, const QString &original)
{
    const qsizetype dot = original.lastIndexOf(QLatin1Char('.'));
    const QString stem = QRegularExpression::escape(dot > 0 ? original.left(dot) : original);
    const QString suffix = QRegularExpression::escape(dot > 0 ? original.mid(dot) : QString());
    const QString patterns[] = {
        // Syncthing, also a conflict of a conflict copy.
        QStringLiteral("(\\.sync-conflict-[0-9]{8}-[0-9]{6}-[A-Z0-9]{7})+"),
        // Nextcloud and Dropbox: " (conflicted copy …)", " (<who>'s conflicted copy <date> (2))".
        QStringLiteral(" \\((?:[^()/\\\\]+ )?conflicted copy(?: [^()/\\\\]+)?(?: \\([0-9]+\\))?\\)"),
        // ownCloud and older Nextcloud.
        QStringLiteral("_conflict-[0-9A-Za-z-]+"),
        // OneDrive: a computer's name is capitals, digits and hyphens, never digits alone,
        // so a user's history-2024.csv or history-old.csv is not taken for one.
        QStringLiteral("-(?=[A-Z0-9-]*[A-Z])[A-Z0-9][A-Z0-9-]{0,19}"),
    };
    for (const QString &middle : patterns) {
        const QRegularExpression re(QLatin1Char('^') + stem + middle + suffix + QLatin1Char('$'));
        if (re.match(name).hasMatch())
            return true;
    }
    return false;
}

QStringList find(const QString &dir, const QString &original)
{
    if (dir.isEmpty())
        return {};
    QStringList found;
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isFile() && !entry.isSymLink() && is_conflict_copy(entry.fileName(), original))
            found.append(entry.filePath());
    }
    return found;
}

} // namespace zelmo::conflict_copies
