// SPDX-License-Identifier: MIT
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "zelmo_app/notify/notifications.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/platform/system_p.h"

using namespace zelmo;

// Without a GUI application there is no Qt toast: a successful macOS
// notification then ends with the tray popup, and no widget is ever made
// (making one here would abort the process).
class TestNotificationsGuiless : public QObject
{
    Q_OBJECT

private slots:
    void macos_without_gui_application_skips_the_toast();
};

void TestNotificationsGuiless::macos_without_gui_application_skips_the_toast()
{
#ifdef Q_OS_WIN
    QSKIP("the stand-in terminal-notifier is a shell script");
#endif
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    QTemporaryDir dir;
    QFile notifier(dir.filePath(QStringLiteral("terminal-notifier")));
    QVERIFY(notifier.open(QIODevice::WriteOnly));
    notifier.write("#!/bin/sh\nexit 0\n");
    notifier.close();
    notifier.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray saved_path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir.path()));
    platform::set_system_name_for_testing(QStringLiteral("darwin"));

    int popups = 0;
    Notifier(QStringLiteral("ZelmoApp"), [&popups](const QString &, const QString &) {
        ++popups;
    }).notify(QStringLiteral("t"), QStringLiteral("m"));

    platform::set_system_name_for_testing(std::nullopt);
    qputenv("PATH", saved_path);
    QCOMPARE(popups, 1);
}

QTEST_GUILESS_MAIN(TestNotificationsGuiless)
#include "tst_notifications_guiless.moc"
