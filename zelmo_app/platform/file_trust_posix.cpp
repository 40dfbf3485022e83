// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/file_trust.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace zelmo::platform {

// Follows links with stat and returns at the first test that fails, so one reason is reported even
// when several hold: a file of this user with mode 0666 gives group_writable, not other_writable.
FileTrust file_trust(const QString &path)
{
    struct stat st
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return FileTrust::missing;
    if (st.st_uid != ::geteuid())
        return FileTrust::not_owned;
    if (st.st_mode & S_IWGRP)
        return FileTrust::group_writable;
    if (st.st_mode & S_IWOTH)
        return FileTrust::other_writable;
    return FileTrust::trusted;
}

} // namespace zelmo::platform
