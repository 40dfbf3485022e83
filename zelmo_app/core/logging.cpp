// SPDX-License-Identifier: MIT
#include "zelmo_app/core/logging.h"

#include <QDir>

namespace zelmo {

// Holds the single definition of each logging category that the header declares, and the path
// formatting for warnings. Filter rules match the quoted names, so a renamed category no longer
// obeys rules written for its old name.
Q_LOGGING_CATEGORY(lcApp, "zelmo_app.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPaths, "zelmo_app.paths", QtWarningMsg)
Q_LOGGING_CATEGORY(lcConfigStore, "zelmo_app.config_store", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStorageCsv, "zelmo_app.storage_csv", QtWarningMsg)
Q_LOGGING_CATEGORY(lcNotifications, "zelmo_app.notifications", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTimerEngine, "zelmo_app.timer_engine", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStateStore, "zelmo_app.state_store", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHooks, "zelmo_app.hooks", QtWarningMsg)

QString shown_path(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace zelmo
