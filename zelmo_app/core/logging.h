// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>
#include <QString>

// The program's logging categories, one per component, each showing warnings
// and above unless QT_LOGGING_RULES says otherwise.
namespace zelmo {

Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcPaths)
Q_DECLARE_LOGGING_CATEGORY(lcConfigStore)
Q_DECLARE_LOGGING_CATEGORY(lcStorageCsv)
Q_DECLARE_LOGGING_CATEGORY(lcNotifications)
Q_DECLARE_LOGGING_CATEGORY(lcTimerEngine)
Q_DECLARE_LOGGING_CATEGORY(lcStateStore)
Q_DECLARE_LOGGING_CATEGORY(lcHooks)

// A path as warnings show it: with the platform's own separators, as the user
// sees paths there (backslashes on Windows).
QString shown_path(const QString &path);

} // namespace zelmo
