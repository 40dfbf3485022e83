// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "zelmo_app/storage/preferences.h"

#include "temp_home.h"
#include "test_files.h"
#include "warning_log.h"

#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace zelmo;

namespace {

// Every warning expected in the tests below begins with this name and a colon, spelled out in
// full, so a change here needs those strings changed too.
const char *const CATEGORY = "zelmo_app.preferences";

// Starts from the defaults and changes the sound alone, so a loaded value can be compared with
// this one as a whole.
Preferences with_sound(bool on)
{
    Preferences preferences;
    preferences.notify.sound = on;
    return preferences;
}

} // namespace

// Qt Test runs init and cleanup around each test and each data row, so every row starts with a
// fresh home and an empty log. A test that provokes a warning has to take it from the log itself,
// since cleanup fails on whatever is left there.
class TestPreferences : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaults_then_saved_values();
    void store_follows_the_config_home();
    void a_linked_file_stays_a_link();
    void values_read_data();
    void values_read();
    void unreadable_store_gives_the_defaults_data();
    void unreadable_store_gives_the_defaults();
    void unwritable_store_is_reported_data();
    void unwritable_store_is_reported();

private:
    // Built from the temporary home rather than from preferences::location(), so that location()
    // can be checked against it. Usable only between init and cleanup, while _home holds a value.
    QString conf() const { return _home->config_home() + QStringLiteral("/zelmo/zelmo.conf"); }

    // Optional, so that both can be made and destroyed once per test while the fixture object
    // lives on.
    std::optional<TempHome> _home;
    std::optional<WarningLog> _warnings;
};

void TestPreferences::init()
{
    // emplace destroys a value that is still held before it makes the new one, so a cleanup that
    // stopped early leaves nothing over for the next test.
    _home.emplace();
    _warnings.emplace(CATEGORY);
}

void TestPreferences::cleanup()
{
    const QStringList left = _warnings->take();
    // On failure this returns from cleanup, and the two resets below are left to the next init.
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
    _warnings.reset();
    _home.reset();
}

// Nothing stored reads as the defaults and makes nothing; a save writes its
// group and keeps what other groups hold.
void TestPreferences::defaults_then_saved_values()
{
    QCOMPARE(preferences::location(), QDir::toNativeSeparators(conf()));
    QVERIFY(preferences::load().notify.sound);
    // The folder is checked, not just the file: a load must not even make the place where the file
    // would go.
    QVERIFY(!QFileInfo::exists(QFileInfo(conf()).absolutePath()));

    // The group is there before the first save, so the save has to merge into an existing file
    // instead of writing a new one.
    write_file(conf(), "[focus]\nmode=strict\n");
    QVERIFY(preferences::save(with_sound(false)));
    QCOMPARE(preferences::load(), with_sound(false));
    // QSettings ends its lines as the platform does.
    const QByteArray text = read_file(conf()).replace("\r\n", "\n");
    // Header and key are matched as one piece, so the key under another group would not pass.
    QVERIFY2(text.contains("[notify]\nsound=false\n"), text.constData());
    QVERIFY2(text.contains("[focus]\nmode=strict\n"), text.constData());

    // true is also the default, so the load below passes only once the stored false is gone.
    QVERIFY(preferences::save(with_sound(true)));
    QCOMPARE(preferences::load(), with_sound(true));
}

// QSettings looks up XDG_CONFIG_HOME once per process; the store does at each use.
void TestPreferences::store_follows_the_config_home()
{
    // Stores the opposite of the default here: the true read after the switch then shows that the
    // old file was not consulted.
    QVERIFY(preferences::save(with_sound(false)));
    const QString other = _home->filePath(QStringLiteral("other"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(other));
    QCOMPARE(preferences::location(), QDir::toNativeSeparators(other + QStringLiteral("/zelmo/zelmo.conf")));
    QVERIFY(preferences::load().notify.sound);
    QVERIFY(preferences::save(with_sound(true)));
    QVERIFY(QFileInfo::exists(other + QStringLiteral("/zelmo/zelmo.conf")));

#ifdef Q_OS_UNIX // where the home is HOME
    // Unset or relative, it is ~/.config, as the base directories have it.
    const QString dot_config = _home->home() + QStringLiteral("/.config/zelmo/zelmo.conf");
    // The null array stands for an unset variable. isNull tells it from an empty value, which
    // would be set but blank.
    for (const QByteArray &value : {QByteArray(), QByteArray("relative/config")}) {
        if (value.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", value);
        QCOMPARE(preferences::location(), QDir::toNativeSeparators(dot_config));
    }
#endif
    // Back at the first home, the false saved there is still found, so the save of true went to
    // the other home alone.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(_home->config_home()));
    QVERIFY(!preferences::load().notify.sound);
}

// Dotfile managers link the file from elsewhere: the link stays and its target changes.
void TestPreferences::a_linked_file_stays_a_link()
{
#ifndef Q_OS_UNIX
    QSKIP("links need no administrator only on Unix");
#endif
    const QString target = _home->filePath(QStringLiteral("dotfiles/zelmo.conf"));
    write_file(target, "[notify]\nsound=true\n");
    QVERIFY(QDir().mkpath(QFileInfo(conf()).absolutePath()));
    QVERIFY(QFile::link(target, conf()));

    QVERIFY(preferences::save(with_sound(false)));
    // A save that renamed a new file over this path would leave a plain file here, and
    // symLinkTarget would be empty.
    QCOMPARE(QFileInfo(conf()).symLinkTarget(), target);
    QCOMPARE(read_file(target).replace("\r\n", "\n"), QByteArray("[notify]\nsound=false\n"));
    QVERIFY(!preferences::load().notify.sound);
}

// The warned column separates two ways to the same default: a missing key gives true in silence,
// an unreadable value gives true with a warning.
void TestPreferences::values_read_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<bool>("warned");

    QTest::newRow("false, as zelmo writes it") << QByteArray("sound=false") << false << false;
    QTest::newRow("true") << QByteArray("sound=true") << true << false;
    QTest::newRow("0") << QByteArray("sound=0") << false << false;
    QTest::newRow("Off, by hand") << QByteArray("sound = Off ") << false << false;
    QTest::newRow("yes") << QByteArray("sound=yes") << true << false;
    QTest::newRow("key missing") << QByteArray("volume=3") << true << false;
    QTest::newRow("maybe") << QByteArray("sound=maybe") << true << true;
    QTest::newRow("empty") << QByteArray("sound=") << true << true;
    // QSettings splits an unquoted value at its commas, so this one arrives as a list and not as
    // text.
    QTest::newRow("a list") << QByteArray("sound=false, true") << true << true;
    // QVariant::toBool alone would turn this text into true without a word; the row also asks for
    // the warning.
    QTest::newRow("2") << QByteArray("sound=2") << true << true;
}

// A value that does not read gets its default and one warning naming the file.
void TestPreferences::values_read()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, sound);
    QFETCH(bool, warned);
    write_file(conf(), "[notify]\n" + line + "\n");

    QCOMPARE(preferences::load().notify.sound, sound);
    const QStringList expected = {QStringLiteral("zelmo_app.preferences: ignored the unreadable value of notify/sound "
                                                 "in %1, using the default")
                                      .arg(QDir::toNativeSeparators(conf()))};
    // take empties the log as well, so cleanup finds nothing left.
    QCOMPARE(_warnings->take(), warned ? expected : QStringList());
    // A load must not repair or rewrite the file, even when it rejected the value.
    QCOMPARE(read_file(conf()), "[notify]\n" + line + "\n");
}

// The test picks its set-up by these strings, and on Unix its last branch takes whatever is not
// named before it, so a new kind needs a branch of its own.
void TestPreferences::unreadable_store_gives_the_defaults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder") << "folder";
    QTest::newRow("over 1 MiB") << "large";
#ifdef Q_OS_UNIX
    QTest::newRow("a FIFO, never waited on") << "fifo";
    if (::geteuid() != 0) // permission bits do not stop root
        QTest::newRow("no read permission") << "unreadable";
#endif
}

void TestPreferences::unreadable_store_gives_the_defaults()
{
    QFETCH(QString, kind);
    QVERIFY(QDir().mkpath(QFileInfo(conf()).absolutePath()));
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(conf()));
    } else if (kind == QLatin1String("large")) {
        // The file starts with a valid sound=false and is 21 bytes over 1 MiB (1048576 + 21 =
        // 1048597). Reading it would give false, so the default true shows that it was refused for
        // its size.
        write_file(conf(), "[notify]\nsound=false\n" + QByteArray(1024 * 1024, '#'));
    } else {
#ifdef Q_OS_UNIX
        if (kind == QLatin1String("fifo")) {
            // No one opens the other end, so a plain blocking open for reading would hang the test
            // here instead of failing it.
            QCOMPARE(::mkfifo(QFile::encodeName(conf()).constData(), 0600), 0);
        } else {
            write_file(conf(), "[notify]\nsound=false\n");
            QVERIFY(QFile::setPermissions(conf(), QFile::WriteOwner));
        }
#endif
    }

    QVERIFY(preferences::load().notify.sound);
    QCOMPARE(_warnings->take(), QStringList{QStringLiteral("zelmo_app.preferences: ignored the unreadable preferences "
                                                           "%1, using the defaults")
                                                .arg(QDir::toNativeSeparators(conf()))});
}

void TestPreferences::unwritable_store_is_reported_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("its folder is a file") << "folder is a file";
    QTest::newRow("it is a folder") << "folder";
#ifdef Q_OS_UNIX
    QTest::newRow("a FIFO") << "fifo";
    if (::geteuid() != 0) {
        QTest::newRow("read-only file") << "read-only file";
        QTest::newRow("read-only folder") << "read-only folder";
    }
#endif
}

// A store that cannot be written says so and leaves what was there.
void TestPreferences::unwritable_store_is_reported()
{
    QFETCH(QString, kind);
    const QString folder = QFileInfo(conf()).absolutePath();
    if (kind == QLatin1String("folder is a file")) {
        write_file(folder, "not a folder");
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(conf()));
    } else {
        // Stores true while the save below tries false, so a partial write would show. The FIFO
        // row passes through here as well, to get the folder made, and then replaces the file.
        write_file(conf(), "[notify]\nsound=true\n");
#ifdef Q_OS_UNIX
        if (kind == QLatin1String("fifo")) {
            QVERIFY(QFile::remove(conf()));
            QCOMPARE(::mkfifo(QFile::encodeName(conf()).constData(), 0600), 0);
        } else if (kind == QLatin1String("read-only file")) {
            QVERIFY(QFile::setPermissions(conf(), QFile::ReadOwner));
        } else {
            // Without write permission no new file can be made in the folder. Execute permission
            // stays, so the file in it can still be reached and read back.
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
#endif
    }

    QVERIFY(!preferences::save(with_sound(false)));
    QCOMPARE(_warnings->take(),
             QStringList{QStringLiteral("zelmo_app.preferences: failed to save the preferences to %1")
                             .arg(QDir::toNativeSeparators(conf()))});
    // Only these rows have a plain file to read back; opening the FIFO for reading would block.
    if (kind.startsWith(QLatin1String("read-only"))) {
        QCOMPARE(read_file(conf()), QByteArray("[notify]\nsound=true\n"));
        QVERIFY(preferences::load().notify.sound);
        // The folder gets its write permission back, without which the file in it could not be
        // deleted with the temporary home.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
