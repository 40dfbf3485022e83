// SPDX-License-Identifier: MIT
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "zelmo_app/storage/data_dir_check.h"

using namespace zelmo;

// Checks two path helpers against tables of rows. The folder walk must list a path's folders from
// the deepest up to that path's own root, and the usable check must accept a missing folder below
// an existing one but refuse a path blocked by a file. Each _data slot feeds the slot of the same
// name, which Qt Test runs once per row. The walk takes the platform's rules as a flag, so its
// Windows rows run on every system, while the usable check works on a real temporary folder.
class TestDataDirCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void walk_ends_at_the_paths_own_root_data();
    void walk_ends_at_the_paths_own_root();
    void missing_root_is_unusable_at_once_data();
    void missing_root_is_unusable_at_once();
};

void TestDataDirCheck::walk_ends_at_the_paths_own_root_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QStringList>("folders");

    QTest::newRow("drive that need not exist") << "Q:\\zelmo-data" << true << QStringList{"Q:/zelmo-data", "Q:/"};
    QTest::newRow("drive, deeper, forward slashes") << "q:/a/b/" << true << QStringList{"q:/a/b", "q:/a", "q:/"};
    QTest::newRow("the drive alone") << "Q:" << true << QStringList{"Q:/"};
    QTest::newRow("share: its root is the share, not C:")
        << "\\\\server\\share\\zelmo" << true << QStringList{"//server/share/zelmo", "//server/share"};
    QTest::newRow("server without a share") << "//server" << true << QStringList{"//server"};
    QTest::newRow("long-path prefix on a drive")
        << "\\\\?\\Q:\\long\\x" << true << QStringList{"Q:/long/x", "Q:/long", "Q:/"};
    QTest::newRow("long-path prefix on a share")
        << "\\\\?\\UNC\\server\\share\\x" << true << QStringList{"//server/share/x", "//server/share"};
    QTest::newRow("device prefix") << "\\\\.\\Q:\\x" << true << QStringList{"Q:/x", "Q:/"};
    // The single dot drops out, the first .. removes b, the second removes a, and the third finds
    // nothing left to remove, so c lands directly under Q:/.
    QTest::newRow("dots settled, never above the drive") << "Q:/a/./b/../../../c" << true << QStringList{"Q:/c", "Q:/"};
    // The share name belongs to the root, so .. cannot remove it and x stays below the share.
    QTest::newRow("dots never above the share")
        << "//server/share/../x" << true << QStringList{"//server/share/x", "//server/share"};
    QTest::newRow("windows, rooted without a drive") << "/x" << true << QStringList{"/x", "/"};
    QTest::newRow("unix") << "/home/u/sync" << false << QStringList{"/home/u/sync", "/home/u", "/home", "/"};
    QTest::newRow("unix root") << "/" << false << QStringList{"/"};
    QTest::newRow("unix: two slashes are one, a backslash is a name")
        << "//server/a\\b" << false << QStringList{"/server/a\\b", "/server", "/"};
    // Under Unix rules this path has no leading slash and is relative, so there is no root to walk
    // to and the list is empty.
    QTest::newRow("unix: a drive letter is a name") << "Q:/x" << false << QStringList();
    QTest::newRow("relative") << "data" << true << QStringList();
    QTest::newRow("empty") << "" << false << QStringList();
}

void TestDataDirCheck::walk_ends_at_the_paths_own_root()
{
    QFETCH(QString, dir);
    QFETCH(bool, windows);
    QFETCH(QStringList, folders);
    QCOMPARE(data_dir_check::folders_up_to_root(dir, windows), folders);
}

void TestDataDirCheck::missing_root_is_unusable_at_once_data()
{
    QTest::addColumn<QString>("dir"); // %t is a temporary folder
    QTest::addColumn<bool>("usable");

    QTest::newRow("missing below an existing folder") << "%t/a/b" << true;
    QTest::newRow("a file on the way") << "%t/file/b" << false;
#ifdef Q_OS_WIN
    // A drive that is not there: its root does not exist, and its parent is itself.
    QTest::newRow("missing drive") << "Q:\\zelmo-data" << false;
    QTest::newRow("missing drive, long-path prefix") << "\\\\?\\Q:\\zelmo-data" << false;
#endif
}

void TestDataDirCheck::missing_root_is_unusable_at_once()
{
    QFETCH(QString, dir);
    QFETCH(bool, usable);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QFile file(temp.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The temporary folder's path is known only at run time, so the rows carry a marker. A row
    // without it passes through unchanged.
    dir.replace(QLatin1String("%t"), temp.path());
    QCOMPARE(data_dir_check::usable(dir), usable);
    // The check must not create what it asks about: after the row %t/a/b, the folder a is still
    // missing.
    QVERIFY(!QFileInfo::exists(temp.filePath(QStringLiteral("a"))));
}

QTEST_GUILESS_MAIN(TestDataDirCheck)
#include "tst_data_dir_check.moc"
