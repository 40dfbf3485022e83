// SPDX-License-Identifier: MIT
// Replacing writes against what may stand at their temporary name: a peer's
// sync tool or a restored backup can put a link, a folder or a fifo there.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "zelmo_app/storage/file_io.h"

#include "test_files.h"

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

using namespace zelmo;

class TestFileIo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void planted_temporary_name_data();
    void planted_temporary_name();
    void final_name_that_is_no_file();
    void past_260_characters();
};

void TestFileIo::planted_temporary_name_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("written"); // else a clear failure, the old file kept

    QTest::newRow("a link to an outside file") << "link" << true;
    QTest::newRow("a dangling link") << "dangling" << true;
    QTest::newRow("a folder") << "folder" << false;
    QTest::newRow("a fifo") << "fifo" << true;
    QTest::newRow("a leftover of a kill") << "file" << true;
}

void TestFileIo::planted_temporary_name()
{
    QFETCH(QString, planted);
    QFETCH(bool, written);
    QTemporaryDir root;
    const QString data = root.filePath(QStringLiteral("data"));
    const QString outside = root.filePath(QStringLiteral("outside.txt"));
    QVERIFY(QDir().mkpath(data));
    write_file(outside, "the user's own file\n");
    const QString target = data + "/history.csv";
    write_file(target, "old");
    const QString temporary = data + "/" + OWN_TEMPORARY_PREFIX + "history.csv";
    if (planted == QLatin1String("link"))
        QVERIFY(QFile::link(outside, temporary));
    else if (planted == QLatin1String("dangling"))
        QVERIFY(QFile::link(root.filePath(QStringLiteral("nowhere")), temporary));
    else if (planted == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(temporary));
    else if (planted == QLatin1String("file"))
        write_file(temporary, "half a row");
#if defined(Q_OS_UNIX)
    else if (planted == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(temporary).constData(), 0600), 0);
#else
    else
        QSKIP("no fifos here");
#endif

    QCOMPARE(write_file_atomically(target, "new"), written);
    QCOMPARE(read_file(outside), QByteArray("the user's own file\n"));
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("nowhere"))));
    const QFileInfo result(target);
    QVERIFY(result.isFile() && !result.isSymLink());
    QCOMPARE(read_file(target), written ? QByteArray("new") : QByteArray("old"));
    if (written)
        QVERIFY(!QFileInfo(temporary).isSymLink() && !QFileInfo::exists(temporary));
}

// A folder or a fifo at the name itself is not replaced.
void TestFileIo::final_name_that_is_no_file()
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("history.csv"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(!write_file_atomically(folder, "new"));
    QVERIFY(QFileInfo(folder).isDir());
#if defined(Q_OS_UNIX)
    const QString fifo = root.filePath(QStringLiteral("config.json"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(!write_file_atomically(fifo, "new"));
    QVERIFY(!QFileInfo(fifo).isFile());
#endif
#if defined(Q_OS_UNIX)
    const QStringList left{"config.json", "history.csv"};
#else
    const QStringList left{"history.csv"};
#endif
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), left);
}

// A data folder deep enough that the file's path passes Windows' 260
// characters: written and replaced, with no temporary file left.
void TestFileIo::past_260_characters()
{
    QTemporaryDir root;
    QString folder = root.path();
    while (folder.size() < 300)
        folder += QStringLiteral("/a-rather-long-folder-name-for-a-synced-data-folder");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/history.csv");
    QVERIFY(path.size() > 260);
    for (const QByteArray &bytes : {QByteArray("first\r\n"), QByteArray("second\r\n")}) {
        QVERIFY(write_file_atomically(path, bytes));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("history.csv")});
}

QTEST_GUILESS_MAIN(TestFileIo)
#include "tst_file_io.moc"
