// SPDX-License-Identifier: MIT
// Replacing writes and readers against what may stand at a file's name or at a
// write's temporary name: a peer's sync tool or a restored backup can put a
// link, a folder or a fifo there.
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/platform/system_p.h"
#include "zelmo_app/storage/config_store.h"
#include "zelmo_app/storage/file_io.h"
#include "zelmo_app/storage/history_tail.h"
#include "zelmo_app/storage/paths.h"
#include "zelmo_app/storage/state_store.h"
#include "zelmo_app/storage/storage_csv.h"

#include "temp_home.h"
#include "test_files.h"
#include "warning_log.h"

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace zelmo;

namespace {

// Puts `kind` at `path`: "file", "link to a file" (to `outside`, which it
// writes), "fifo", "link to a fifo", "folder", "/dev/null" (a link to it) or
// "nothing". False where the system cannot make it.
bool plant(const QString &kind, const QString &path, const QString &outside)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (kind == QLatin1String("file")) {
        write_file(path, "a line\n");
        return true;
    }
    if (kind == QLatin1String("folder"))
        return QDir().mkpath(path);
    if (kind == QLatin1String("nothing"))
        return true;
#if defined(Q_OS_UNIX) // QFile::link makes a shortcut file on Windows, not a link
    if (kind == QLatin1String("link to a file")) {
        write_file(outside, "a line\n");
        return QFile::link(outside, path);
    }
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (kind == QLatin1String("link to a fifo"))
        return ::mkfifo(QFile::encodeName(outside).constData(), 0600) == 0 && QFile::link(outside, path);
    if (kind == QLatin1String("/dev/null"))
        return QFile::link(QStringLiteral("/dev/null"), path);
#endif
    return false;
}

// Ends the test run if a call blocks, as an open of a fifo without a writer
// would, instead of leaving it hanging until the suite's time-out.
class Watchdog
{
public:
    Watchdog()
    {
#if defined(Q_OS_UNIX)
        ::alarm(10);
#endif
    }
    ~Watchdog()
    {
#if defined(Q_OS_UNIX)
        ::alarm(0);
#endif
    }
};

} // namespace

class TestFileIo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void planted_temporary_name_data();
    void planted_temporary_name();
    void final_name_that_is_no_file();
    void read_only_file_on_windows();
    void past_260_characters();
    void link_at_the_name_is_replaced_data();
    void link_at_the_name_is_replaced();
    void state_replaces_a_link();
    void only_regular_files_open_data();
    void only_regular_files_open();
    void readers_refuse_what_is_no_file_data();
    void readers_refuse_what_is_no_file();
};

void TestFileIo::planted_temporary_name_data()
{
    QTest::addColumn<QString>("planted");
    // False fits just the folder row: a folder cannot be written to like a file, so there the
    // write has to return false and leave "old" in place.
    QTest::addColumn<bool>("written"); // else a clear failure, the old file kept

    QTest::newRow("a link to an outside file") << "link" << true;
    QTest::newRow("a dangling link") << "dangling" << true;
    QTest::newRow("a folder") << "folder" << false;
    // A plain open of a fifo for writing waits until someone reads it, so a write that used the
    // planted fifo as its file could hang here instead of failing.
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
    // The mark plus the target's own name, in the target's folder. The planted item has to stand
    // at exactly the name the write goes through, or the rows would test nothing.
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
    // A write that followed the dangling link would have created its target, so that name must
    // still be free.
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("nowhere"))));
    const QFileInfo result(target);
    // isFile() follows links and would accept a link moved onto the target, hence the separate
    // isSymLink().
    QVERIFY(result.isFile() && !result.isSymLink());
    QCOMPARE(read_file(target), written ? QByteArray("new") : QByteArray("old"));
    // exists() also follows links and is false for a dangling one; isSymLink() catches a link left
    // behind.
    if (written)
        QVERIFY(!QFileInfo(temporary).isSymLink() && !QFileInfo::exists(temporary));
}

// A folder or a fifo at the name itself is not replaced.
// Windows refuses to rename onto a read-only file: the write is refused with
// one warning, the file stays as it was and no temporary file is left.
void TestFileIo::read_only_file_on_windows()
{
    platform::set_system_name_for_testing(QStringLiteral("windows"));
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("config.json"));
    write_file(path, "old");
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser));
    const bool writable = QFileInfo(path).isWritable();
    WarningLog log;
    const bool written = write_file_atomically(path, "new");
    const QStringList warnings = log.take();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    platform::set_system_name_for_testing(std::nullopt);
    if (writable)
        QSKIP("this user may write any file");
    QVERIFY(!written);
    QCOMPARE(warnings,
             QStringList{"zelmo_app.paths: " + QDir::toNativeSeparators(path) + " is read-only and is not replaced"});
    QCOMPARE(read_file(path), QByteArray("old"));
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("config.json")});
}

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

// A link at the name, whatever it points to, is replaced by the new file and
// never written through: a peer can sync one in that names any file of the user.
void TestFileIo::link_at_the_name_is_replaced_data()
{
    QTest::addColumn<QString>("points_to");

    QTest::newRow("a file") << "file";
    QTest::newRow("nothing") << "nothing";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a fifo") << "fifo";
}

void TestFileIo::link_at_the_name_is_replaced()
{
#if !defined(Q_OS_UNIX)
    QSKIP("QFile::link makes a shortcut file here, not a link");
#else
    QFETCH(QString, points_to);
    QTemporaryDir root;
    const QString outside = root.filePath(QStringLiteral("outside"));
    QVERIFY(plant(points_to, outside, QString()));
    const QString before = points_to == QLatin1String("file") ? QString::fromLatin1(read_file(outside)) : QString();
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("data"))));
    const QString target = root.filePath(QStringLiteral("data/state.json"));
    QVERIFY(QFile::link(outside, target));

    Watchdog watchdog;
    QVERIFY(write_file_atomically(target, "new"));
    const QFileInfo result(target);
    QVERIFY(result.isFile() && !result.isSymLink());
    QCOMPARE(read_file(target), QByteArray("new"));
    QCOMPARE(QDir(root.filePath(QStringLiteral("data")))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"state.json"});
    const QFileInfo left(outside);
    if (points_to == QLatin1String("file"))
        QCOMPARE(QString::fromLatin1(read_file(outside)), before);
    else if (points_to == QLatin1String("nothing"))
        QVERIFY(!left.exists() && !left.isSymLink());
    else if (points_to == QLatin1String("folder"))
        QVERIFY(left.isDir() && QDir(outside).isEmpty());
    else
        QVERIFY(left.exists() && !left.isFile() && !left.isDir());
#endif
}

// A link a peer synced in at state.json is replaced at the next save (a
// pause, say), never written through: the file it named keeps its bytes and mode.
void TestFileIo::state_replaces_a_link()
{
#if !defined(Q_OS_UNIX)
    QSKIP("QFile::link makes a shortcut file here, not a link");
#else
    QTemporaryDir root;
    const QString outside = root.filePath(QStringLiteral("home/.bashrc"));
    const QByteArray mine = "export PATH=$HOME/bin:$PATH\n";
    write_file(outside, mine);
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    QVERIFY(QFile::setPermissions(outside, mode));
    const QString state = root.filePath(QStringLiteral("data/state.json"));
    QVERIFY(QDir().mkpath(QFileInfo(state).absolutePath()));
    QVERIFY(QFile::link(outside, state));

    TimerEngine engine(TimerConfig(2, 1, 1, 4));
    StateKeeper keeper(&engine, state);
    engine.start_focus();
    engine.pause();
    WarningLog log;
    keeper.save();

    QCOMPARE(read_file(outside), mine);
    QCOMPARE(QFileInfo(outside).permissions(), mode);
    QVERIFY(QFileInfo(state).isFile() && !QFileInfo(state).isSymLink());
    const std::optional<RunState> loaded = load_state(state, QDateTime::currentDateTime(), TimerConfig(2, 1, 1, 4)).run;
    QVERIFY(loaded && loaded->phase == Phase::focus);
    QCOMPARE(log.take(), QStringList());
#endif
}

void TestFileIo::only_regular_files_open_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("opens");

    QTest::newRow("a file") << "file" << true;
    QTest::newRow("a link to a file") << "link to a file" << true;
    QTest::newRow("nothing") << "nothing" << false;
    QTest::newRow("a folder") << "folder" << false;
    QTest::newRow("a fifo") << "fifo" << false;
    QTest::newRow("a link to a fifo") << "link to a fifo" << false;
    QTest::newRow("/dev/null") << "/dev/null" << false;
}

// Opening for reading and for appending: a fifo is refused at once instead of
// blocking until a writer comes, and nothing is made where nothing was.
void TestFileIo::only_regular_files_open()
{
    QFETCH(QString, planted);
    QFETCH(bool, opens);
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("history.csv"));
    if (!plant(planted, path, root.filePath(QStringLiteral("outside"))))
        QSKIP("this system cannot make one");

    Watchdog watchdog;
    QFile reading(path);
    QCOMPARE(open_regular_file(reading, QIODevice::ReadOnly), opens);
    if (opens)
        QCOMPARE(reading.readAll(), QByteArray("a line\n"));
    reading.close();

    QFile appending(path);
    QCOMPARE(open_regular_file(appending, QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered), opens);
    if (opens) {
        QCOMPARE(appending.size(), qint64(7));
        QCOMPARE(appending.write("more\n"), qint64(5));
        appending.close();
        QCOMPARE(read_file(path), QByteArray("a line\nmore\n"));
    }
    QCOMPARE(read_settings_file(path).status, opens ? SettingsFile::Status::read : SettingsFile::Status::unreadable);
    if (planted == QLatin1String("nothing"))
        QVERIFY(!QFileInfo::exists(path));
}

void TestFileIo::readers_refuse_what_is_no_file_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("planted");

    for (const char *name : {"config.json", "settings.ini", "history.csv", "state.json"}) {
        for (const char *planted : {"fifo", "folder", "/dev/null"})
            QTest::addRow("%s is %s", name, planted) << name << planted;
    }
}

// Each reader of the four files that zelmo opens at start answers at once, as
// for a file it cannot read, with the one warning it gives such a file.
void TestFileIo::readers_refuse_what_is_no_file()
{
    QFETCH(QString, name);
    QFETCH(QString, planted);
    TempHome home;
    const QString dir = paths::app_root_dir();
    const QString path = dir + "/" + name;
    if (!plant(planted, path, home.filePath(QStringLiteral("outside"))))
        QSKIP("this system cannot make one");

    Watchdog watchdog;
    WarningLog log;
    QStringList warnings;
    if (name == QLatin1String("config.json")) {
        QCOMPARE(load_config(path), default_config());
        warnings = {"zelmo_app.config_store: failed to parse config JSON from " + QDir::toNativeSeparators(path)
                    + ", using defaults"};
    } else if (name == QLatin1String("settings.ini")) {
        // Unreadable counts as empty: the data stays in the app folder.
        QCOMPARE(paths::data_dir(), dir);
        warnings = {"zelmo_app.paths: failed to read settings.ini for DataDir"};
    } else if (name == QLatin1String("history.csv")) {
        QVERIFY_THROWS_EXCEPTION(FileError, CsvStorage(path).read_all());
        const SessionRecord row("2026-01-05", 1, std::nullopt, std::nullopt, "2026-01-05 10:00:00",
                                "2026-01-05 10:01:00");
        QVERIFY_THROWS_EXCEPTION(FileError, CsvStorage(path).append(row));
        QCOMPARE(history_tail::day_sums(path, QDate(2026, 1, 5)), DailyStats("2026-01-05", 0, 0));
    } else {
        QVERIFY(!load_state(path, QDateTime::currentDateTime(), TimerConfig()).run);
        warnings = {"zelmo_app.state_store: ignored the unusable state file, kept as " + path + ".bad"};
    }
    QCOMPARE(log.take(), warnings);
}

QTEST_GUILESS_MAIN(TestFileIo)
#include "tst_file_io.moc"
