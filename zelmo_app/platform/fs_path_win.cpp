// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/fs_path.h"

#include <QDir>
#include <QFileInfo>

namespace zelmo::platform {

namespace {
// Win32's file calls refuse a plain path from this length on (CreateDirectoryW's
// limit; the others' is 260) unless the system allows long paths, which it does
// not by default. Such a path is given as `\\?\C:\…` or `\\?\UNC\server\…`,
// which the calls take as it stands: absolute, clean, with backslashes.
constexpr qsizetype LONG_PATH = 248;
const QString VERBATIM = QStringLiteral("\\\\?\\");
const QString VERBATIM_UNC = QStringLiteral("\\\\?\\UNC\\");

QString long_path(const QString &path)
{
    if (path.size() < LONG_PATH || path.startsWith(VERBATIM) || path.startsWith(QLatin1String("\\\\.\\")))
        return path;
    const QString full = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (full.startsWith(QLatin1String("\\\\")))
        return VERBATIM_UNC + full.mid(2);
    if (full.size() >= 3 && full.at(0).isLetter() && full.at(1) == u':' && full.at(2) == u'\\')
        return VERBATIM + full;
    return path;
}
} // namespace

std::filesystem::path fs_path(const QString &path)
{
    return std::filesystem::path(long_path(path).toStdWString());
}

QString from_fs_path(const std::filesystem::path &path)
{
    const QString text = QString::fromStdWString(path.native());
    if (text.startsWith(VERBATIM_UNC))
        return QStringLiteral("\\\\") + text.mid(VERBATIM_UNC.size());
    if (text.startsWith(VERBATIM))
        return text.mid(VERBATIM.size());
    return text;
}

} // namespace zelmo::platform
