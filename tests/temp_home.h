// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QtGlobal>

#include "zelmo_app/platform/system.h"
#include "zelmo_app/platform/system_p.h"
#include "zelmo_app/storage/paths.h"
#include "zelmo_app/storage/paths_p.h"

#include <optional>

// A private home for one test. While it lives, everything the program derives its
// folders from points into one fresh temporary folder, whatever platform a test poses:
//   HOME          <root>/home (made; on Windows the profile folder too),
//   XDG_DATA_HOME <root>/xdg, APPDATA <root>/appdata,
//   XDG_CONFIG_HOME <root>/config (where the log-in start is written),
//   XDG_STATE_HOME <root>/state, LOCALAPPDATA <root>/localappdata (state.json's folders),
//   the legacy data directory <root>/legacy, and the system name posed as "linux".
// A test may change any of them; the destructor restores them all as they were
// before (the legacy directory and the system name to their real ones). Made in
// init(), it fails the test when it has no folder.
class TempHome
{
public:
    TempHome()
        : _saved{saved("HOME"),           saved("XDG_DATA_HOME"), saved("APPDATA"), saved("XDG_CONFIG_HOME"),
                 saved("XDG_STATE_HOME"), saved("LOCALAPPDATA")}
    {
        QVERIFY2(_root.isValid(), qPrintable(_root.errorString()));
        QDir().mkpath(home());
        qputenv("HOME", QFile::encodeName(home()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(xdg_data_home()));
        qputenv("APPDATA", QFile::encodeName(appdata()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_home()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_home()));
        qputenv("LOCALAPPDATA", QFile::encodeName(local_appdata()));
        zelmo::paths::set_legacy_data_dir_for_testing(legacy_data_dir());
        zelmo::paths::set_windows_home_for_testing(home());
        zelmo::platform::set_system_name_for_testing(QStringLiteral("linux"));
    }
    ~TempHome()
    {
        zelmo::platform::set_system_name_for_testing(std::nullopt);
        zelmo::paths::set_legacy_data_dir_for_testing(std::nullopt);
        zelmo::paths::set_windows_home_for_testing(std::nullopt);
        for (const Saved &variable : _saved) {
            if (variable.value)
                qputenv(variable.name, *variable.value);
            else
                qunsetenv(variable.name);
        }
    }
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    // The root folder, and `name` below it, as QTemporaryDir names them.
    QString path() const { return _root.path(); }
    QString filePath(const QString &name) const { return _root.filePath(name); }

    QString home() const { return filePath(QStringLiteral("home")); }
    QString xdg_data_home() const { return filePath(QStringLiteral("xdg")); }
    QString appdata() const { return filePath(QStringLiteral("appdata")); }
    QString config_home() const { return filePath(QStringLiteral("config")); }
    QString legacy_data_dir() const { return filePath(QStringLiteral("legacy")); }
    QString state_home() const { return filePath(QStringLiteral("state")); }
    QString local_appdata() const { return filePath(QStringLiteral("localappdata")); }

private:
    struct Saved
    {
        const char *name;
        std::optional<QByteArray> value;
    };
    static Saved saved(const char *name)
    {
        return {name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt};
    }

    QTemporaryDir _root;
    Saved _saved[6];
};
