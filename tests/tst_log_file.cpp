// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "zelmo_app/app/log_file.h"
#include "zelmo_app/core/logging.h"
#include "zelmo_app/platform/system_p.h"

#include "test_files.h"
#include "warning_log.h"

#include <optional>

using namespace zelmo;

class TestLogFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void path_per_platform_data();
    void path_per_platform();
    void the_log_keeps_its_newer_half();
    void warnings_reach_the_log_and_go_on();

private:
    std::optional<QTemporaryDir> _dir;
    std::optional<QByteArray> _saved;
    QString local() const { return _dir->filePath(QStringLiteral("local")); }
};

void TestLogFile::init()
{
    _dir.emplace();
    QVERIFY(_dir->isValid());
    _saved = qEnvironmentVariableIsSet("LOCALAPPDATA") ? std::optional(qgetenv("LOCALAPPDATA")) : std::nullopt;
    qputenv("LOCALAPPDATA", QFile::encodeName(QDir::toNativeSeparators(local())));
}

void TestLogFile::cleanup()
{
    platform::set_system_name_for_testing(std::nullopt);
    _saved ? qputenv("LOCALAPPDATA", *_saved) : qunsetenv("LOCALAPPDATA");
    _dir.reset();
}

void TestLogFile::path_per_platform_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<bool>("variable");
    QTest::addColumn<QString>("path"); // %l is LOCALAPPDATA

    QTest::newRow("windows") << "windows" << true << "%l/zelmo/zelmo.log";
    QTest::newRow("linux: standard error serves") << "linux" << true << "";
    QTest::newRow("macos") << "darwin" << true << "";
#ifndef Q_OS_WIN
    // On Windows the shell's known folder stands in.
    QTest::newRow("windows without the folder") << "windows" << false << "";
#endif
}

void TestLogFile::path_per_platform()
{
    QFETCH(QString, system);
    QFETCH(bool, variable);
    QFETCH(QString, path);
    platform::set_system_name_for_testing(system);
    if (!variable)
        qunsetenv("LOCALAPPDATA");
    QCOMPARE(log_file::path(), QString(path).replace(QLatin1String("%l"), local()));
}

// However long it runs, the log stays below its size, whole lines, the newest last.
void TestLogFile::the_log_keeps_its_newer_half()
{
    const QString path = local() + QStringLiteral("/zelmo/zelmo.log");
    constexpr qint64 max = 1000;
    for (int i = 0; i < 300; ++i) {
        QVERIFY(log_file::append(
            path, QStringLiteral("line %1 of the log, 中文\r\n").arg(i, 3, 10, QLatin1Char('0')).toUtf8(), max));
        QVERIFY(QFileInfo(path).size() <= max);
    }
    const QStringList lines = QString::fromUtf8(read_file(path)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.last(), QString()); // ends in a line break
    const QStringList kept = lines.mid(0, lines.size() - 1);
    // Between half and all of the limit, at 29 bytes a line.
    QVERIFY2(kept.size() >= 15 && kept.size() <= 34, qPrintable(QString::number(kept.size())));
    for (qsizetype i = 0; i < kept.size(); ++i)
        QCOMPARE(kept.at(i),
                 QStringLiteral("line %1 of the log, 中文").arg(300 - kept.size() + i, 3, 10, QLatin1Char('0')));
}

void TestLogFile::warnings_reach_the_log_and_go_on()
{
    platform::set_system_name_for_testing(QStringLiteral("windows"));
    WarningLog before;
    const QString path = log_file::path();
    {
        const log_file::Route route;
        qCWarning(lcConfigStore, "failed to parse config JSON from %s, using defaults", "C:\\用户\\config.json");
        qDebug("not a warning");
    }
    qCWarning(lcApp, "after the route ended");
    QCOMPARE(
        before.take(),
        (QStringList{"zelmo_app.config_store: failed to parse config JSON from C:\\用户\\config.json, using defaults",
                     "zelmo_app.app: after the route ended"}));
    const QString log = QString::fromUtf8(read_file(path));
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d zelmo_app\\.config_store: failed to "
                                "parse config JSON from C:\\\\用户\\\\config\\.json, using defaults\\r\\n$"))
                 .match(log)
                 .hasMatch(),
             qPrintable(log));
}

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_log_file.moc"
