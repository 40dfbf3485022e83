// SPDX-License-Identifier: MIT
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "zelmo_app/platform/system.h"
#include "zelmo_app/platform/system_p.h"
#include "zelmo_app/storage/ini_reader.h"
#include "zelmo_app/storage/paths.h"
#include "zelmo_app/storage/paths_p.h"

#include "temp_home.h"
#include "test_files.h"
#include "warning_log.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace zelmo;

namespace {

// Two tests compare captured warnings with this whole string, so the wording has to match the
// logged message to the letter.
const QString PARSE_WARNING = QStringLiteral("zelmo_app.paths: failed to parse settings.ini for DataDir");

// Builds entries under `root`: "dir/" is a directory, "name->target" a symbolic
// link, anything else a file whose content is its own name.
void make_tree(const QString &root, const QStringList &entries)
{
    QDir().mkpath(root);
    for (const QString &entry : entries) {
        if (entry.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(root + QLatin1Char('/') + entry);
        } else if (entry.contains(QLatin1String("->"))) {
            // For "file_link->a.txt", part 0 is the link's own name and part 1 its target. The
            // target is passed on as written, so a relative one counts from the folder that holds
            // the link, and "nowhere" leaves the link dangling.
            const QStringList parts = entry.split(QLatin1String("->"));
            // QFile::link takes the target first and the link second, the reverse of the entry's
            // spelling. A failure here records the test as failed but returns from this helper
            // only.
            QVERIFY(QFile::link(parts.at(1), root + QLatin1Char('/') + parts.at(0)));
        } else {
            // An entry such as "sub/deep/c.txt" comes here with no "sub/deep/" entry before it, so
            // the tests count on write_file to create the parent folders.
            write_file(root + QLatin1Char('/') + entry, entry.toUtf8());
        }
    }
}

} // namespace

// Qt Test finds the private slots by name: `x_data` runs once to build the rows for `x`, then `x`
// runs once for each row, with init before it and cleanup after it. A new test therefore needs a
// slot declared here, not just a function body.
class TestPaths : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void app_root_per_platform_data();
    void app_root_per_platform();
    void state_dir_per_platform_data();
    void state_dir_per_platform();
    void hooks_dir_per_platform_data();
    void hooks_dir_per_platform();
    void ini_dialect_data();
    void ini_dialect();
    void data_dir_from_settings_data();
    void data_dir_from_settings();
    void data_dir_follows_edits_and_unopenable_file();
    void settings_ini_size_limit();
    void no_usable_location_data();
    void no_usable_location();
    void data_dir_value_without_faithful_expansion();
    void start_up_removes_only_own_temporary_files();
    void legacy_data_dir_beside_executable();
    void folder_checks_data();
    void folder_checks();
    void unlistable_directory_is_no_source();
    void copy_tree_merges_and_follows_links();
    void copy_tree_stops_at_failures();
    void migration_data();
    void migration();
    void migration_at_start_per_platform_data();
    void migration_at_start_per_platform();

private:
    // Names a place beside the home folder in the same temporary tree. It is usable only between
    // init and cleanup, while `_dir` holds a value.
    QString tmp(const QString &name) const { return _dir->filePath(name); }

    // An optional, so that init can build a new temporary home for each run and cleanup can
    // destroy it, while the test object itself lives through all of them.
    std::optional<TempHome> _dir;
    // Kept as a plain string because the expected paths are built from it in nearly all platform
    // tests.
    QString _home;
};

// Runs before each data row too, so what one row puts in these four variables is gone when the
// next begins, and the tests need not restore them. Variables not listed here have to be cleared
// by the test that sets them.
void TestPaths::init()
{
    _dir.emplace();
    _home = _dir->home();
    // These tests choose the variables the folders come from: all start unset.
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("APPDATA");
    qunsetenv("XDG_STATE_HOME");
    qunsetenv("LOCALAPPDATA");
}

// Qt Test calls this after a failed or skipped test as well, so the temporary tree does not
// outlive its run.
void TestPaths::cleanup()
{
    _dir.reset();
}

// "<unset>" and "" are kept apart because both have to be tried: a variable that is set but empty
// is expected to count as one that is missing. Variables a platform does not use are often given a
// value as well, to show that they are ignored.
void TestPaths::app_root_per_platform_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("appdata"); // "<unset>" leaves it unset
    QTest::addColumn<QString>("xdg");
    QTest::addColumn<QString>("expected"); // "~" is the home directory

    const QString unset = QStringLiteral("<unset>");
    // The value is used as text, whatever system the test runs on: its backslashes stay and the
    // program's folder is joined with "/", which gives the mixed separators expected here.
    QTest::newRow("windows APPDATA") << "windows"
                                     << "C:\\Users\\u\\AppData\\Roaming" << unset
                                     << "C:\\Users\\u\\AppData\\Roaming/zelmo-tray-timer";
    QTest::newRow("windows APPDATA empty") << "windows"
                                           << "" << unset << "~/AppData/Roaming/zelmo-tray-timer";
    // XDG_DATA_HOME holds "/x" here and must play no part: the fallback on Windows is the roaming
    // folder below the home directory.
    QTest::newRow("windows APPDATA unset") << "windows" << unset << "/x"
                                           << "~/AppData/Roaming/zelmo-tray-timer";
    // Both variables are set and neither counts; the folder comes from the home directory alone.
    QTest::newRow("darwin") << "darwin"
                            << "C:\\a"
                            << "/x"
                            << "~/Library/Application Support/zelmo-tray-timer";
    QTest::newRow("linux XDG unset") << "linux" << unset << unset << "~/.local/share/zelmo-tray-timer";
    QTest::newRow("linux XDG empty") << "linux" << unset << ""
                                     << "~/.local/share/zelmo-tray-timer";
    // The XDG base directory rules ignore a relative value.
    QTest::newRow("linux XDG relative") << "linux"
                                        << "C:\\a"
                                        << "rel/xdg"
                                        << "~/.local/share/zelmo-tray-timer";
    // A system name that is none of the known three follows the XDG rules. The value's trailing
    // slash must not be doubled: "/srv/xdg/" gives "/srv/xdg/zelmo-tray-timer".
    QTest::newRow("other system like linux") << "freebsd" << unset << "/srv/xdg/"
                                             << "/srv/xdg/zelmo-tray-timer";
}

void TestPaths::app_root_per_platform()
{
    QFETCH(QString, system);
    QFETCH(QString, appdata);
    QFETCH(QString, xdg);
    QFETCH(QString, expected);
    platform::set_system_name_for_testing(system);
    // Leaving the variable alone is enough for "<unset>", as init has already removed it.
    if (appdata != QLatin1String("<unset>"))
        qputenv("APPDATA", appdata.toUtf8());
    if (xdg != QLatin1String("<unset>"))
        qputenv("XDG_DATA_HOME", xdg.toUtf8());
    // Rows are built before init runs, when the temporary home has no path yet, so they write "~"
    // and it is filled in here. mid(1) drops just the tilde: "~/.local" becomes the home path
    // followed by "/.local".
    if (expected.startsWith(QLatin1Char('~')))
        expected = _home + expected.mid(1);

    QCOMPARE(paths::app_name(), QStringLiteral("zelmo-tray-timer"));
    QCOMPARE(paths::app_root_dir(), expected);
    QCOMPARE(paths::settings_ini_path(), expected + "/settings.ini");
    // With no settings.ini there is no DataDir, so the data directory is the app root itself, and
    // the config and history files lie beside settings.ini.
    QCOMPARE(paths::data_dir(), expected);
    QCOMPARE(paths::default_config_path(), expected + "/config.json");
    QCOMPARE(paths::default_history_path(), expected + "/history.csv");
    // Computing paths creates nothing.
    QCOMPARE(QDir(_home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// On Windows and Linux the state folder is named "zelmo", not "zelmo-tray-timer" like the app
// root; only the darwin row expects the app root's own folder.
void TestPaths::state_dir_per_platform_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("local");    // LOCALAPPDATA; "<unset>" leaves it unset
    // Bytes rather than text, because one row holds 0xFF, which is not valid UTF-8 and would not
    // survive a QString unchanged.
    QTest::addColumn<QByteArray>("xdg");   // XDG_STATE_HOME; likewise
    QTest::addColumn<QString>("expected"); // "~" is the home directory; empty: none

    const QString unset = QStringLiteral("<unset>");
    const QByteArray unset_bytes = "<unset>";
    QTest::newRow("windows LOCALAPPDATA")
        << "windows"
        << "C:\\Users\\u\\AppData\\Local" << QByteArray("/x") << "C:\\Users\\u\\AppData\\Local/zelmo";
    QTest::newRow("windows LOCALAPPDATA unset: not the roaming profile")
        << "windows" << unset << unset_bytes << "~/AppData/Local/zelmo";
    // Both variables are set to show that neither moves the folder on this platform.
    QTest::newRow("darwin: the app folder")
        << "darwin"
        << "C:\\a" << QByteArray("/x") << "~/Library/Application Support/zelmo-tray-timer";
    QTest::newRow("linux XDG_STATE_HOME unset") << "linux" << unset << unset_bytes << "~/.local/state/zelmo";
    QTest::newRow("linux XDG_STATE_HOME") << "linux" << unset << QByteArray("/srv/state/") << "/srv/state/zelmo";
    QTest::newRow("linux XDG_STATE_HOME relative")
        << "linux" << unset << QByteArray("rel/state") << "~/.local/state/zelmo";
#ifndef Q_OS_WIN
    // As for XDG_DATA_HOME: a folder the program cannot name is none.
    QTest::newRow("linux XDG_STATE_HOME not UTF-8") << "linux" << unset << QByteArray("/x\xff") << "";
#endif
}

void TestPaths::state_dir_per_platform()
{
    QFETCH(QString, system);
    QFETCH(QString, local);
    QFETCH(QByteArray, xdg);
    QFETCH(QString, expected);
    platform::set_system_name_for_testing(system);
    if (local != QLatin1String("<unset>"))
        qputenv("LOCALAPPDATA", local.toUtf8());
    if (xdg != "<unset>")
        qputenv("XDG_STATE_HOME", xdg);
    if (expected.startsWith(QLatin1Char('~')))
        expected = _home + expected.mid(1);

    // Checked once before settings.ini exists and once after, so the second check shows that the
    // file made no difference.
    QCOMPARE(paths::state_dir(), expected);
    // No DataDir moves it: that folder may be synced to another machine.
    write_file(paths::settings_ini_path(), "[app]\nDataDir = /elsewhere\n");
    // Proves that the DataDir just written is in force. Without this, the check of state_dir below
    // would also pass if the file had not been read at all.
    QCOMPARE(paths::data_dir(), QStringLiteral("/elsewhere"));
    QCOMPARE(paths::state_dir(), expected);
}

void TestPaths::hooks_dir_per_platform_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QByteArray>("xdg");   // XDG_CONFIG_HOME; empty leaves it unset
    QTest::addColumn<QString>("expected"); // "~" is the home directory

    QTest::newRow("linux") << "linux" << QByteArray() << "~/.config/zelmo/hooks";
    QTest::newRow("linux XDG_CONFIG_HOME") << "linux" << QByteArray("/srv/conf") << "/srv/conf/zelmo/hooks";
    QTest::newRow("linux XDG_CONFIG_HOME relative") << "linux" << QByteArray("rel") << "~/.config/zelmo/hooks";
    // The machine's own folder, as the state's, not the roaming profile.
    QTest::newRow("windows") << "windows" << QByteArray("/x") << "C:\\L/zelmo/hooks";
    // Darwin keeps the hooks under Preferences, not in the Application Support folder that serves
    // as both app root and state folder there.
    QTest::newRow("darwin") << "darwin" << QByteArray("/x") << "~/Library/Preferences/zelmo/hooks";
}

void TestPaths::hooks_dir_per_platform()
{
    QFETCH(QString, system);
    QFETCH(QByteArray, xdg);
    QFETCH(QString, expected);
    platform::set_system_name_for_testing(system);
    // Set for all rows, not just the Windows one, so the Linux and darwin rows also show that they
    // take nothing from it.
    qputenv("LOCALAPPDATA", "C:\\L");
    if (xdg.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", xdg);
    if (expected.startsWith(QLatin1Char('~')))
        expected = _home + expected.mid(1);
    QCOMPARE(paths::hooks_dir(), expected);
    // init does not clear this variable, so a value left here would reach the tests that run
    // later.
    qunsetenv("XDG_CONFIG_HOME");
    platform::set_system_name_for_testing(std::nullopt);
}

// The rows fix the dialect that read_value accepts. `readable` separates two outcomes that both
// lack a value: false means no result at all, because the file or the reference is broken, while
// true with "" means a sound file that sets nothing. The callers depend on the difference, since
// only the first is worth a warning.
void TestPaths::ini_dialect_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("value");

    // Reading DataDir from [app].
    QTest::newRow("plain") << QByteArray("[app]\nDataDir = D:\\Sync\\timer\n") << true << "D:\\Sync\\timer";
    // Key names ignore letter case, but section names do not, as the "[App]" row further down
    // shows.
    QTest::newRow("key in lower case") << QByteArray("[app]\ndatadir=x") << true << "x";
    QTest::newRow("key in upper case, colon") << QByteArray("[app]\nDATADIR: x") << true << "x";
    // Both "=" and ":" separate, and only the first of them counts. Here that is the "=", so the
    // value keeps its own colon and equals sign: "a:b=c".
    QTest::newRow("first separator splits") << QByteArray("[app]\nDataDir = a:b=c") << true << "a:b=c";
    // The key and the value are trimmed at both ends, tabs included, while the space inside "x y"
    // stays.
    QTest::newRow("whitespace around value") << QByteArray("[app]\n DataDir \t=   x y  \t\n") << true << "x y";
    QTest::newRow("CR LF lines") << QByteArray("[app]\r\nDataDir = x\r\n") << true << "x";
    QTest::newRow("non-ASCII value") << QByteArray("[app]\nDataDir = D:\\计时\n") << true << "D:\\计时";
    // A ";" or "#" starts a comment only at the beginning of a line, indented or not; after a
    // value it belongs to the value.
    QTest::newRow("no inline comments") << QByteArray("[app]\nDataDir = x ; y # z") << true << "x ; y # z";
    QTest::newRow("comments anywhere")
        << QByteArray("# top\n; top\n[app]\n  # indented\n;DataDir = no\nDataDir = x\n#DataDir = no\n") << true << "x";
    // Lines indented deeper than the key continue its value. Each is trimmed and joined with a
    // line feed, so "a", "  b" and a tabbed "c" give "a\nb\nc". "next = 1" starts at the margin
    // and ends the value.
    QTest::newRow("continuation lines") << QByteArray("[app]\nDataDir = a\n  b\n\tc\nnext = 1") << true << "a\nb\nc";
    // Blank lines are kept only when more of the value follows: the one between "a" and "b" stays,
    // the ones at the end are dropped.
    QTest::newRow("blank line inside continuation")
        << QByteArray("[app]\nDataDir = a\n\n  b\n\n\n") << true << "a\n\nb";
    // The second line looks like a key, but it is indented deeper than DataDir, so it becomes part
    // of the value and no key "other" exists.
    QTest::newRow("indented key line continues")
        << QByteArray("[app]\nDataDir = a\n  other = b") << true << "a\nother = b";
    // The key itself is indented here, and the next line is indented just as far. It is not
    // deeper, so it starts a new key and the value is "a" alone.
    QTest::newRow("indented first key") << QByteArray("[app]\n  DataDir = a\n  other = b") << true << "a";

    // Missing section, key or value: readable and empty.
    QTest::newRow("empty file") << QByteArray() << true << "";
    QTest::newRow("section name is exact") << QByteArray("[App]\nDataDir = x") << true << "";
    QTest::newRow("section name with spaces") << QByteArray("[ app ]\nDataDir = x") << true << "";
    QTest::newRow("other section") << QByteArray("[other]\nDataDir = x\n[app]\n") << true << "";
    QTest::newRow("no app section") << QByteArray("[other]\nDataDir = x") << true << "";
    QTest::newRow("empty value") << QByteArray("[app]\nDataDir =") << true << "";

    // DEFAULT applies to every section.
    QTest::newRow("DEFAULT fills in") << QByteArray("[DEFAULT]\nDataDir = d\n[app]\n") << true << "d";
    QTest::newRow("own key beats DEFAULT") << QByteArray("[DEFAULT]\nDataDir = d\n[app]\nDataDir = a") << true << "a";
    // DEFAULT only adds to sections that exist. With no [app] in the file its value is not handed
    // out, yet the file is still readable.
    QTest::newRow("DEFAULT without app") << QByteArray("[DEFAULT]\nDataDir = d\n") << true << "";
    QTest::newRow("default in lower case is a section") << QByteArray("[default]\nDataDir = d\n[app]\n") << true << "";

    // References.
    QTest::newRow("double percent") << QByteArray("[app]\nDataDir = %%APPDATA%%\\timer") << true << "%APPDATA%\\timer";
    QTest::newRow("reference") << QByteArray("[app]\nbase = /srv\nDataDir = %(base)s/timer") << true << "/srv/timer";
    QTest::newRow("reference, any case") << QByteArray("[app]\nBase = /srv\nDataDir = %(BASE)s") << true << "/srv";
    QTest::newRow("reference to DEFAULT")
        << QByteArray("[DEFAULT]\nbase = /d\n[app]\nDataDir = %(base)s/t") << true << "/d/t";
    // The references resolve from the inside: root is "/r", base becomes "/r/b%", and DataDir
    // becomes "/r/b%/t". The "%" that came from "%%" is not read as the start of another
    // reference.
    QTest::newRow("nested reference") << QByteArray("[app]\nroot = /r\nbase = %(root)s/b%%\nDataDir = %(base)s/t")
                                      << true << "/r/b%/t";
    // Percent signs are checked only in the value asked for and in those it refers to, so "50%"
    // under another key does no harm.
    QTest::newRow("bad percent elsewhere is fine") << QByteArray("[app]\nother = 50%\nDataDir = x") << true << "x";
    // A "%" has to be followed by another "%" or by a reference in the form "%(name)s". Anything
    // else makes the value unreadable rather than being kept as text.
    QTest::newRow("single percent") << QByteArray("[app]\nDataDir = %USERPROFILE%\\timer") << false << "";
    QTest::newRow("trailing percent") << QByteArray("[app]\nDataDir = x%") << false << "";
    QTest::newRow("missing reference") << QByteArray("[app]\nDataDir = %(nope)s") << false << "";
    QTest::newRow("reference without s") << QByteArray("[app]\nb = 1\nDataDir = %(b)") << false << "";
    QTest::newRow("empty reference") << QByteArray("[app]\nDataDir = %()s") << false << "";
    // References reach the key's own section and DEFAULT, not other sections.
    QTest::newRow("reference to another section") << QByteArray("[o]\nb = 1\n[app]\nDataDir = %(b)s") << false << "";
    // DataDir refers to itself in lower case, which is the same key. The reader has to give up
    // here instead of expanding without end.
    QTest::newRow("reference loop") << QByteArray("[app]\nDataDir = %(datadir)s") << false << "";
    QTest::newRow("bad percent in referenced key") << QByteArray("[app]\nb = 5%\nDataDir = %(b)s") << false << "";

    // Broken files.
    QTest::newRow("key before first section") << QByteArray("DataDir = x\n[app]\n") << false << "";
    QTest::newRow("line without separator") << QByteArray("[app]\nDataDir = x\njunk\n") << false << "";
    QTest::newRow("empty brackets") << QByteArray("[app]\n[]\n") << false << "";
    QTest::newRow("empty key") << QByteArray("[app]\n= x\n") << false << "";
    // A section may appear once only; a second [app] is not merged with the first. The next row
    // holds DEFAULT to the same rule.
    QTest::newRow("duplicate section") << QByteArray("[app]\n[other]\n[app]\n") << false << "";
    QTest::newRow("duplicate DEFAULT") << QByteArray("[DEFAULT]\n[DEFAULT]\n[app]\n") << false << "";
    QTest::newRow("duplicate key, other case") << QByteArray("[app]\nDataDir = a\ndatadir = b") << false << "";
    // The duplicate lies in a section nobody asks about, and the file is refused all the same.
    QTest::newRow("duplicate key in an unrelated section")
        << QByteArray("[o]\nk = 1\nk = 2\n[app]\nDataDir = x") << false << "";
    // Keys need to be unique within a section only. Each section keeps its own value, and [app]
    // gives "2".
    QTest::newRow("same key in two sections") << QByteArray("[o]\nDataDir = 1\n[app]\nDataDir = 2") << true << "2";
    QTest::newRow("not UTF-8") << QByteArray("[app]\nDataDir = D:\\\xff\xfe\n") << false << "";
    // The three bytes would decode to U+D800, half of a surrogate pair, which valid UTF-8 may not
    // contain.
    QTest::newRow("encoded surrogate") << QByteArray("[app]\nDataDir = \xed\xa0\x80\n") << false << "";
    // A byte-order mark is not skipped, so a file that starts with one is unreadable.
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf[app]\nDataDir = x\n") << false << "";
}

void TestPaths::ini_dialect()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, readable);
    QFETCH(QString, value);
    // The reader works on the bytes alone, so these rows need no settings.ini on disk.
    const std::optional<QString> got = ini::read_value(ini, QStringLiteral("app"), QStringLiteral("DataDir"));
    QCOMPARE(got.has_value(), readable);
    // `got` may be read only when it holds a value, and for an unreadable file it holds none.
    if (readable)
        QCOMPARE(*got, value);
}

// Here the value goes through both stages: first the reader's own "%%" and "%(name)s", then
// environment variables and a leading tilde. `warned` is true only for the rows whose file or
// value cannot be read; a DataDir that is blank or missing falls back to the app root in silence.
void TestPaths::data_dir_from_settings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("expected"); // "<root>" is the app root, "<home>" the home directory
    QTest::addColumn<bool>("warned");

    // The tilde stands for the home directory only at the start of the value, and there only alone
    // or before a slash, as the next three rows show.
    QTest::newRow("tilde") << QByteArray("[app]\nDataDir = ~/timer") << "<home>/timer" << false;
    QTest::newRow("tilde alone") << QByteArray("[app]\nDataDir = ~") << "<home>" << false;
    QTest::newRow("tilde inside stays") << QByteArray("[app]\nDataDir = a/~/b") << "a/~/b" << false;
    QTest::newRow("tilde before a name stays") << QByteArray("[app]\nDataDir = ~other/x") << "~other/x" << false;
    QTest::newRow("braced variable") << QByteArray("[app]\nDataDir = ${USERPROFILE}\\timer") << "C:\\Users\\u\\timer"
                                     << false;
    QTest::newRow("percent variable") << QByteArray("[app]\nDataDir = %%USERPROFILE%%\\timer") << "C:\\Users\\u\\timer"
                                      << false;
    QTest::newRow("dollar variable") << QByteArray("[app]\nDataDir = $USERPROFILE\\timer") << "C:\\Users\\u\\timer"
                                     << false;
    // TILDE holds "~", so the value first becomes "~/x" and then the home path plus "/x". It would
    // stay "~/x" if the tilde were handled before the variables.
    QTest::newRow("variable then tilde") << QByteArray("[app]\nDataDir = $TILDE/x") << "<home>/x" << false;
#ifndef Q_OS_WIN
    // Windows has no empty variables: setting one to "" removes it.
    QTest::newRow("empty variable") << QByteArray("[app]\nDataDir = /a${EMPTY}/b") << "/a/b" << false;
#endif
    QTest::newRow("unset dollar stays") << QByteArray("[app]\nDataDir = $NOT_SET\\timer") << "$NOT_SET\\timer" << false;
    // The reader first halves the doubled percent signs. What is left has two unset variables, an
    // unclosed "${", a lone "$" and a lone "%", and each of them is kept as text.
    QTest::newRow("unset forms stay") << QByteArray("[app]\nDataDir = ${NOT_SET}/%%NOT_SET%%/${/$/%%x")
                                      << "${NOT_SET}/%NOT_SET%/${/$/%x" << false;
    // A relative folder is returned as written; it is not resolved against the app root or the
    // working directory.
    QTest::newRow("relative") << QByteArray("[app]\nDataDir = relative\\dir") << "relative\\dir" << false;
    QTest::newRow("single percent") << QByteArray("[app]\nDataDir = %USERPROFILE%\\timer") << "<root>" << true;
    QTest::newRow("blank value") << QByteArray("[app]\nDataDir =   \n") << "<root>" << false;
    QTest::newRow("no app section") << QByteArray("[x]\nDataDir = /elsewhere\n") << "<root>" << false;
    QTest::newRow("not UTF-8") << QByteArray("[app]\nDataDir = \xc3\n") << "<root>" << true;
    QTest::newRow("broken") << QByteArray("DataDir = /x\n") << "<root>" << true;
}

void TestPaths::data_dir_from_settings()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, expected);
    QFETCH(bool, warned);
    qputenv("USERPROFILE", "C:\\Users\\u");
    qputenv("TILDE", "~");
    qputenv("EMPTY", "");
    // Unset on purpose, in case the environment of the test run happens to define it.
    qunsetenv("NOT_SET");
    // Taken before settings.ini is written, so the later checks compare with a root that no
    // DataDir could have touched.
    const QString root = paths::app_root_dir();
    write_file(paths::settings_ini_path(), ini);
    // "<root>" stands for a whole value, while "<home>" can be followed by more of the path and is
    // therefore replaced in place.
    if (expected == QLatin1String("<root>"))
        expected = root;
    expected.replace(QLatin1String("<home>"), _home);

    // Started before the first call that reads the new file, so a warning from that call is
    // caught.
    WarningLog log;
    QCOMPARE(paths::data_dir(), expected);
    QCOMPARE(paths::default_config_path(), expected + "/config.json");
    QCOMPARE(paths::default_history_path(), expected + "/history.csv");
    // settings.ini stays in the app root whatever DataDir says. It is the file that names the data
    // directory, so it has to be found without it.
    QCOMPARE(paths::settings_ini_path(), root + "/settings.ini");
    // Told once, not at each of the calls.
    QCOMPARE(log.take(), warned ? QStringList{PARSE_WARNING} : QStringList());
    // Only settings.ini's own directory exists: the data directory is not created.
    QCOMPARE(QDir(_home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{".local"});
    // These are not among the variables init clears, so the test takes them away itself.
    qunsetenv("USERPROFILE");
    qunsetenv("TILDE");
    qunsetenv("EMPTY");
}

// Rewrites one settings.ini several times within a single run: each call to data_dir has to answer
// from the file as it is now, not from what an earlier call found.
void TestPaths::data_dir_follows_edits_and_unopenable_file()
{
    const QString ini = paths::settings_ini_path();
    write_file(ini, "[app]\nDataDir = /first\n");
    QCOMPARE(paths::data_dir(), QStringLiteral("/first"));
    write_file(ini, "[app]\nDataDir = /second\n");
    QCOMPARE(paths::data_dir(), QStringLiteral("/second"));
    QVERIFY(QFile::remove(ini));
    QCOMPARE(paths::data_dir(), paths::app_root_dir());

    // A settings.ini that exists but cannot be opened reads as empty, said once.
    QVERIFY(QDir().mkpath(ini));
    WarningLog log;
    QCOMPARE(paths::data_dir(), paths::app_root_dir());
    QCOMPARE(paths::data_dir(), paths::app_root_dir());
    QCOMPARE(log.take(), QStringList{QStringLiteral("zelmo_app.paths: failed to read settings.ini for DataDir")});
}

// Up to 1 MiB is read; a longer settings.ini is too large, said once, and left as it is.
void TestPaths::settings_ini_size_limit()
{
    const QString ini = paths::settings_ini_path();
    // Ends inside a comment line, so the filler that follows changes the size of the file but
    // neither its meaning nor its DataDir.
    const QByteArray head = "[app]\nDataDir = /big\n# ";
    // The head is 23 bytes long, so 1048553 filler bytes bring the file to 1048576, exactly the
    // limit. The comparison has to let this size through.
    const QByteArray exact = head + QByteArray(1024 * 1024 - head.size(), 'x');
    write_file(ini, exact);
    WarningLog log;
    QCOMPARE(paths::data_dir(), QStringLiteral("/big"));
    QCOMPARE(log.take(), QStringList());

    // One byte over the limit is enough: the DataDir near the top is ignored and the app root is
    // used.
    write_file(ini, exact + "x");
    for (int call = 0; call < 4; ++call) // a start asks several times
        QCOMPARE(paths::data_dir(), paths::app_root_dir());
    QCOMPARE(log.take(), QStringList{"zelmo_app.paths: settings.ini is too large to read DataDir from"});
    // The file still has its full length, so it was neither cut down nor replaced.
    QCOMPARE(QFileInfo(ini).size(), exact.size() + 1);

    // An unreadable one is also told once, and again once it changes.
    write_file(ini, "[app]\nDataDir = %X\\timer\n");
    for (int call = 0; call < 4; ++call)
        QCOMPARE(paths::data_dir(), paths::app_root_dir());
    QCOMPARE(log.take(), QStringList{PARSE_WARNING});
    // Just as long as the text before it, so the change has to be noticed by more than the size of
    // the file.
    write_file(ini, "[app]\nDataDir = %Y\\timer\n");
    QCOMPARE(paths::data_dir(), paths::app_root_dir());
    QCOMPARE(log.take(), QStringList{PARSE_WARNING});
    write_file(ini, "[app]\nDataDir = /fixed\n");
    QCOMPARE(paths::data_dir(), QStringLiteral("/fixed"));
    // The same broken text as two writes earlier. It is told again because a good file was read in
    // between: a successful read ends the silence about an earlier fault.
    write_file(ini, "[app]\nDataDir = %Y\\timer\n");
    QCOMPARE(paths::data_dir(), paths::app_root_dir());
    QCOMPARE(log.take(), QStringList{PARSE_WARNING});
}

// Without a home that can be held faithfully, there is no data directory: every
// path is empty (never a relative name, "/" or a mangled one), and a message
// still names the place.
void TestPaths::no_usable_location_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QByteArray>("home"); // "<unset>" leaves it unset
    QTest::addColumn<QByteArray>("xdg");
    QTest::addColumn<QString>("shown");

#ifdef Q_OS_WIN
    // Skipping in the data function skips the test as a whole, so its body does not need a check
    // of its own.
    QSKIP("Windows takes its home from the user's profile, and its environment is always text");
#else
    // HOME and the bytes of the environment decide here.
    const QByteArray unset = "<unset>";
    QTest::newRow("HOME and XDG_DATA_HOME unset") << "linux" << unset << unset << "~/.local/share/zelmo-tray-timer";
    QTest::newRow("HOME empty, XDG_DATA_HOME relative")
        << "linux" << QByteArray() << QByteArray("rel") << "~/.local/share/zelmo-tray-timer";
    QTest::newRow("HOME relative") << "linux" << QByteArray("home") << unset << "~/.local/share/zelmo-tray-timer";
    // The path itself is refused, but the text for messages may be lossy: the byte 0xFF is shown
    // as U+FFFD.
    QTest::newRow("HOME not UTF-8") << "linux" << QByteArray("/h\xff") << unset
                                    << "/h\uFFFD/.local/share/zelmo-tray-timer";
    // HOME is usable here, yet the result is still no folder. An XDG_DATA_HOME that is absolute
    // but cannot be named is not passed over in favour of the home directory, whereas a relative
    // one is. In the shown text 0xC3 lacks its second byte and becomes U+FFFD, and the "(" after
    // it is kept.
    QTest::newRow("XDG_DATA_HOME not UTF-8, HOME fine")
        << "linux" << QByteArray("%h") << QByteArray("/x\xc3(") << "/x\uFFFD(/zelmo-tray-timer";
    QTest::newRow("darwin without HOME") << "darwin" << unset << QByteArray("/x")
                                         << "~/Library/Application Support/zelmo-tray-timer";
    QTest::newRow("windows without APPDATA or HOME")
        << "windows" << unset << QByteArray("/x") << "~/AppData/Roaming/zelmo-tray-timer";
#endif
}

void TestPaths::no_usable_location()
{
    QFETCH(QString, system);
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, xdg);
    QFETCH(QString, shown);
    platform::set_system_name_for_testing(system);
    // "%h" marks the rows that want the real temporary home, whose path was not known when the
    // rows were built.
    home.replace("%h", QFile::encodeName(_home));
    // An empty HOME and a missing one are separate cases, so "<unset>" has to remove the variable
    // rather than set it to "".
    home == "<unset>" ? qunsetenv("HOME") : qputenv("HOME", home);
    if (xdg != "<unset>")
        qputenv("XDG_DATA_HOME", xdg);

    QCOMPARE(paths::app_root_dir(), QString());
    QCOMPARE(paths::settings_ini_path(), QString());
    QCOMPARE(paths::data_dir(), QString());
    QCOMPARE(paths::default_config_path(), QString());
    QCOMPARE(paths::default_history_path(), QString());
    QCOMPARE(paths::data_dir_shown(), shown);
    // Both start-up steps must cope with having no folder. The listing below then finds only
    // "home" in the temporary tree, so neither of them made anything there.
    paths::run_one_time_migration();
    paths::remove_own_temporary_files();
    QCOMPARE(QDir(_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"home"});
}

// A DataDir that needs what cannot be had gives no data directory either.
void TestPaths::data_dir_value_without_faithful_expansion()
{
#ifdef Q_OS_WIN
    QSKIP("the Windows environment is UTF-16 text: no variable can hold bytes that are not UTF-8");
#endif
    // Puts settings.ini in a place that does not depend on HOME, because the last part of this
    // test removes HOME and still needs the file to be found.
    qputenv("XDG_DATA_HOME", QFile::encodeName(_dir->xdg_data_home()));
    const QString ini = paths::settings_ini_path();
    qputenv("ZELMO_TEST_BYTES", "/d\xff");
    write_file(ini, "[app]\nDataDir = $ZELMO_TEST_BYTES/timer\n");
    // Not the app root: a value that can be read but not expanded gives no data directory, while a
    // value that cannot be read falls back to the root. The text shown to the user is then DataDir
    // as it was written.
    QCOMPARE(paths::data_dir(), QString());
    QCOMPARE(paths::data_dir_shown(), QStringLiteral("$ZELMO_TEST_BYTES/timer"));
    QCOMPARE(paths::default_config_path(), QString());
    qunsetenv("ZELMO_TEST_BYTES");

    write_file(ini, "[app]\nDataDir = ~/timer\n");
    QCOMPARE(paths::data_dir(), _home + "/timer");
    QCOMPARE(paths::data_dir_shown(), _home + "/timer");
    qunsetenv("HOME"); // the XDG location still holds settings.ini
    // settings.ini has not changed since the last call, only the environment has, so the expansion
    // has to be done anew each time.
    QCOMPARE(paths::data_dir(), QString());
    QCOMPARE(paths::data_dir_shown(), QStringLiteral("~/timer"));
}

// Start-up removes the program's own leftovers from the data directory, and
// nothing else: no user file, whatever its name, no folder, no link, nothing
// outside the data directory. A data directory that does not exist stays so.
void TestPaths::start_up_removes_only_own_temporary_files()
{
    // Lies outside both the home folder and the app root, so the files left in each place can be
    // told apart.
    const QString data = tmp(QStringLiteral("data"));
    write_file(paths::settings_ini_path(), "[app]\nDataDir = " + data.toUtf8() + "\n");
    // The first call comes before the folder exists and must not create it.
    paths::remove_own_temporary_files();
    QVERIFY(!QFileInfo::exists(data));

    // Many of these are near misses of the marker ".zelmo-tmp-": "zelmo-tmp-x" lacks the dot and
    // ".zelmo-tmpx" the second dash. Others have a random-looking ending after a data file's name,
    // which does not make them the program's own.
    const QStringList kept = {"config.json",         "history.csv",        "config.json.unreadable",
                              "history.csv.backup",  "config.json.backup", "history.csv.2024q4",
                              "history.csv.AbC123",  "config.json.Xy9876", "history.csv.old",
                              ".zelmo-probe-AbC123", "zelmo-tmp-x",        ".zelmo-tmpx"};
    for (const QString &name : kept)
        write_file(data + "/" + name, name.toUtf8());
    QVERIFY(QDir().mkpath(data + "/history.csv.tmp001"));
    // Carries the full marker but is a folder, so it has to stay. The name alone does not decide.
    QVERIFY(QDir().mkpath(data + "/.zelmo-tmp-folder"));
#ifdef Q_OS_UNIX
    // QFile::link makes a shortcut file on Windows, not a link.
    QVERIFY(QFile::link(data + "/history.csv.backup", data + "/.zelmo-tmp-link"));
#endif
    // The marker at the start is what these share. What follows it may vary, with or without a
    // random ending.
    const QStringList own = {".zelmo-tmp-config.json", ".zelmo-tmp-history.csv.Ab12Cd", ".zelmo-tmp-probe-zZ9xY8"};
    for (const QString &name : own)
        write_file(data + "/" + name, "x");
    // The app root is not the data directory here: its marked file stays.
    write_file(paths::app_root_dir() + "/.zelmo-tmp-config.json", "x");
    // What a kill in a write of state.json leaves in its folder goes too.
    write_file(paths::state_dir() + "/.zelmo-tmp-state.json", "x");
    write_file(paths::state_dir() + "/state.json", "{}");

    paths::remove_own_temporary_files();
    QStringList expected = kept + QStringList{"history.csv.tmp001", ".zelmo-tmp-folder"};
#ifdef Q_OS_UNIX
    expected << ".zelmo-tmp-link";
#endif
    // The listing is requested in name order, so the expected names are put in order too.
    expected.sort();
    // The Hidden filter is needed because many of the names start with a dot; without it,
    // leftovers that were not removed would go unseen.
    QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name),
             expected);
    // The names being present is not enough: each kept file must also have its old content.
    for (const QString &name : kept)
        QCOMPARE(read_file(data + "/" + name), name.toUtf8());
    QVERIFY(QFileInfo::exists(paths::app_root_dir() + "/.zelmo-tmp-config.json"));
    QCOMPARE(QDir(paths::state_dir()).entryList(QDir::Files | QDir::Hidden), QStringList{"state.json"});
}

void TestPaths::legacy_data_dir_beside_executable()
{
    // Drops any override, as this test is about the real location beside the executable.
    paths::set_legacy_data_dir_for_testing(std::nullopt);
    // The canonical path has symbolic links resolved, so the expected value holds even when the
    // build folder is reached through one.
    const QString exe_dir = QDir(QCoreApplication::applicationDirPath()).canonicalPath();
    QCOMPARE(paths::legacy_data_dir(), exe_dir + "/data");
    QCOMPARE(paths::legacy_config_path(), exe_dir + "/data/config.json");
    QCOMPARE(paths::legacy_history_path(), exe_dir + "/data/history.csv");
    QVERIFY(QFileInfo(paths::legacy_data_dir()).isAbsolute());
}

// The two folder checks of the migration, on the same kinds of folder.
void TestPaths::folder_checks_data()
{
    QTest::addColumn<bool>("user_files");     // _dir_has_user_files, else _looks_like_zelmo_data_dir
    QTest::addColumn<QStringList>("entries"); // "<none>": the path is missing, "<file>": a plain file
    QTest::addColumn<bool>("expected");

    // Fixes the first column and returns the row, so each call below adds just the remaining two,
    // the entries and the expected answer.
    const auto user_files = [](const char *name) -> QTestData & {
        return QTest::newRow(qPrintable(QStringLiteral("user files: ") + name)) << true;
    };
    user_files("missing") << QStringList{"<none>"} << false;
    user_files("plain file") << QStringList{"<file>"} << false;
    user_files("empty directory") << QStringList{} << false;
    user_files("only .DS_Store") << QStringList{".DS_Store"} << false;
    // Names that start with a dot do not count as user files, whether they are files, folders or
    // links.
    user_files("only dot entries") << QStringList{".migrated_from_legacy", ".cache/", ".x->nowhere"} << false;
    // A folder counts by being there, even with nothing inside.
    user_files("empty sub-directory") << QStringList{"x/"} << true;
    user_files("a file") << QStringList{".DS_Store", "notes.txt"} << true;
    // The link has to be seen as an entry of its own. A check that followed it would find nothing
    // and call the folder empty.
    user_files("a dangling link") << QStringList{"link->nowhere"} << true;

    // The stricter of the two checks: the folder must hold config.json, settings.ini or
    // history.csv as a file, directly inside it and in exactly that spelling.
    const auto data_dir = [](const char *name) -> QTestData & {
        return QTest::newRow(qPrintable(QStringLiteral("data dir: ") + name)) << false;
    };
    data_dir("missing") << QStringList{"<none>"} << false;
    data_dir("plain file") << QStringList{"<file>"} << false;
    data_dir("unrelated files") << QStringList{"notes.txt", "data.csv"} << false;
    data_dir("directory named config.json") << QStringList{"config.json/"} << false;
    data_dir("letter case counts") << QStringList{"Config.json", "HISTORY.CSV"} << false;
    data_dir("nested data file") << QStringList{"sub/config.json"} << false;
#ifndef Q_OS_WIN
    // The fixtures' links are shortcut files on Windows (QFile::link), which
    // read as files there.
    data_dir("dangling link") << QStringList{"config.json->nowhere"} << false;
#endif
    data_dir("config.json") << QStringList{"config.json"} << true;
    data_dir("settings.ini") << QStringList{"settings.ini"} << true;
    data_dir("history.csv") << QStringList{"notes.txt", "history.csv"} << true;
    // A link is followed for this check: it counts when its target is a file, and the dangling one
    // above does not.
    data_dir("link to a file") << QStringList{"real", "history.csv->real"} << true;
}

void TestPaths::folder_checks()
{
    QFETCH(bool, user_files);
    QFETCH(QStringList, entries);
    QFETCH(bool, expected);
    const QString p = tmp(QStringLiteral("probe"));
    if (entries == QStringList{"<file>"})
        write_file(p, "x");
    else if (entries != QStringList{"<none>"})
        make_tree(p, entries);
    WarningLog log;
    QCOMPARE(user_files ? paths::_dir_has_user_files(p) : paths::_looks_like_zelmo_data_dir(p), expected);
    // A missing path or a plain file is an ordinary "no" and causes no warning.
    QCOMPARE(log.take(), QStringList());
}

void TestPaths::unlistable_directory_is_no_source()
{
#ifdef Q_OS_UNIX
    // Permission bits do not bind root, so the folder below would be listed after all and the test
    // would prove nothing.
    if (::geteuid() == 0)
        QSKIP("every directory can be listed as root");
#else
    QSKIP("permission bits do not keep a folder from being listed on Windows");
#endif
    const QString p = tmp(QStringLiteral("locked"));
    make_tree(p, {"config.json"});
    // Without the read bit the entries cannot be listed, although config.json is there.
    QVERIFY(QFile::setPermissions(p, QFileDevice::WriteOwner));
    WarningLog log;
    QVERIFY(!paths::_looks_like_zelmo_data_dir(p));
    QVERIFY(!paths::_dir_has_user_files(p));
    // The folder is the destination here. As its content cannot be known, nothing may be copied
    // into it and no marker written.
    paths::_try_one_time_migrate_legacy_dirs(p);
    // Given back before the checks that follow: the marker could not be looked up inside a locked
    // folder, so its absence would mean nothing, and the temporary tree could not be cleared away.
    QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString warning = "zelmo_app.paths: failed to list directory " + QDir::toNativeSeparators(p);
    // One warning for each of the three calls above; this message is not held back after the first
    // time.
    QCOMPARE(log.take(), (QStringList{warning, warning, warning}));
    QVERIFY(!QFileInfo::exists(p + "/.migrated_from_legacy"));
}

void TestPaths::copy_tree_merges_and_follows_links()
{
#ifdef Q_OS_WIN
    QSKIP("QFile::link makes shortcut files on Windows, not links to follow");
#endif
    const QString src = tmp(QStringLiteral("src"));
    const QString dst = tmp(QStringLiteral("out/dst"));
    // Only the .DS_Store at the top is left out of the copy; the one in "sub" is copied like any
    // other file.
    make_tree(src, {".DS_Store", ".hidden", "a.txt", "sub/.DS_Store", "sub/b.txt", "sub/deep/c.txt", "file_link->a.txt",
                    "dir_link->sub"});
    QFile a(src + "/a.txt");
    // Group read access without read access for others is an unlikely default, so equal
    // permissions on the copy show that they were carried over.
    QVERIFY(a.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    // Some days and a fraction of a second back, so a copy stamped with the current time would
    // differ clearly.
    const QDateTime old_time = QDateTime::currentDateTime().addDays(-3).addMSecs(-250);
    // QFile can set a file time only while the file is open, hence the open and the close around
    // it.
    QVERIFY(a.open(QIODevice::ReadWrite));
    QVERIFY(a.setFileTime(old_time, QFileDevice::FileModificationTime));
    a.close();
    // The destination already has files: "a.txt" is to be replaced by the source's version, while
    // "sub/kept.txt", which the source lacks, has to survive the merge.
    make_tree(dst, {"a.txt", "sub/kept.txt"});
    write_file(dst + "/a.txt", "older content");

    paths::_safe_copy_tree(src, dst);

    QVERIFY(!QFileInfo::exists(dst + "/.DS_Store"));
    QCOMPARE(read_file(dst + "/.hidden"), QByteArray(".hidden"));
    QCOMPARE(read_file(dst + "/a.txt"), QByteArray("a.txt"));
    QCOMPARE(QFileInfo(dst + "/a.txt").permissions(), QFileInfo(src + "/a.txt").permissions());
    QCOMPARE(QFileInfo(dst + "/a.txt").lastModified(), QFileInfo(src + "/a.txt").lastModified());
    QCOMPARE(read_file(dst + "/sub/.DS_Store"), QByteArray("sub/.DS_Store"));
    QCOMPARE(read_file(dst + "/sub/deep/c.txt"), QByteArray("sub/deep/c.txt"));
    QCOMPARE(read_file(dst + "/sub/kept.txt"), QByteArray("sub/kept.txt"));
    // The copy holds a real file, not a link. Its content is "a.txt" because that is what the
    // link's target contains.
    QVERIFY(!QFileInfo(dst + "/file_link").isSymLink());
    QCOMPARE(read_file(dst + "/file_link"), QByteArray("a.txt"));
    QVERIFY(!QFileInfo(dst + "/dir_link").isSymLink());
    QCOMPARE(read_file(dst + "/dir_link/b.txt"), QByteArray("sub/b.txt"));
}

void TestPaths::copy_tree_stops_at_failures()
{
    const QString dst = tmp(QStringLiteral("dst"));

#ifndef Q_OS_WIN
    // Links: the fixtures cannot make them on Windows.
    const QString dangling = tmp(QStringLiteral("dangling"));
    make_tree(dangling, {"broken->nowhere"});
    QVERIFY_THROWS_EXCEPTION(FileError, paths::_safe_copy_tree(dangling, dst));

    const QString looped = tmp(QStringLiteral("looped"));
    // "up" points from "sub" back to the top of the tree, so following it gives sub/up/sub/up and
    // so on. The copy has to notice this and throw instead of descending for ever.
    make_tree(looped, {"sub/f", "sub/up->.."});
    QVERIFY_THROWS_EXCEPTION(FileError, paths::_safe_copy_tree(looped, dst));
#endif

    // The destination inside the source is not copied into itself.
    const QString outer = tmp(QStringLiteral("outer"));
    make_tree(outer, {"f", "inner/"});
    // "inner" is both an entry of the source and the destination. It has to be skipped, or the
    // copy would go on finding its own output: "inner/f" is expected, "inner/inner" is not.
    paths::_safe_copy_tree(outer, outer + "/inner");
    QCOMPARE(read_file(outer + "/inner/f"), QByteArray("f"));
    QVERIFY(!QFileInfo::exists(outer + "/inner/inner"));

    const QString blocked = tmp(QStringLiteral("blocked"));
    write_file(blocked, "a file where the destination should be");
    // A plain file in the destination's place is a failure, reported by the same exception type as
    // the broken links.
    QVERIFY_THROWS_EXCEPTION(FileError, paths::_safe_copy_tree(outer, blocked));
}

void TestPaths::migration_data()
{
    QTest::addColumn<QStringList>("xdg");
    QTest::addColumn<QStringList>("legacy");
    QTest::addColumn<QStringList>("dst");
    QTest::addColumn<QString>("source"); // "xdg", "legacy" or "" for nothing copied
    QTest::addColumn<bool>("marker_written");
    QTest::addColumn<QStringList>("warnings"); // {xdg}, {legacy} and {dst} stand for the paths

    const QStringList none;
    // Both places hold data, and only the first is used; the two are not merged.
    QTest::newRow("XDG location first") << QStringList{"config.json", "history.csv", "sub/x"}
                                        << QStringList{"config.json"} << none << "xdg" << true << none;
    QTest::newRow("XDG with only dot files, then legacy")
        << QStringList{".DS_Store"} << QStringList{"history.csv", ".DS_Store"} << none << "legacy" << true << none;
    // The legacy folder needs a real data file. Here "config.json" is a folder, and "notes.txt"
    // alone does not qualify.
    QTest::newRow("legacy without data files is no source")
        << none << QStringList{"notes.txt", "config.json/"} << none << "" << false << none;
    QTest::newRow("nothing to take") << none << none << none << "" << false << none;
    QTest::newRow("destination with marker")
        << QStringList{"config.json"} << none << QStringList{".migrated_from_legacy"} << "" << false << none;
    QTest::newRow("destination with a user file")
        << QStringList{"config.json"} << none << QStringList{"mine.txt"} << "" << false << none;
    // Even an empty folder in the destination counts as the user's, so nothing is copied over it.
    QTest::newRow("destination with an empty sub-directory")
        << QStringList{"config.json"} << none << QStringList{"x/"} << "" << false << none;
    // Dot entries do not make the destination occupied, with the exception of the marker itself
    // two rows up.
    QTest::newRow("destination with only dot entries")
        << QStringList{"config.json"} << none << QStringList{".DS_Store", ".cache/"} << "xdg" << true << none;
#ifndef Q_OS_WIN
    // A dangling link makes the copy fail; the fixtures cannot make links on Windows.
    QTest::newRow("failed copy, then the next source")
        << QStringList{"config.json", "broken->nowhere"} << QStringList{"config.json", "history.csv"} << none
        << "legacy" << true << QStringList{"failed to migrate data from {xdg} to {dst}"};
    QTest::newRow("every copy fails") << QStringList{"broken->nowhere"} << none << none << "" << false
                                      << QStringList{"failed to migrate data from {xdg} to {dst}"};
#endif
    // The source has a folder with the marker's name. It is copied along and then stands where the
    // marker file should go, so the data arrives but the marker cannot be written.
    QTest::newRow("marker cannot be written")
        << QStringList{"config.json", ".migrated_from_legacy/"} << none << none << "xdg" << false
        << QStringList{"failed to write migration marker in {dst}"};
}

void TestPaths::migration()
{
    QFETCH(QStringList, xdg);
    QFETCH(QStringList, legacy);
    QFETCH(QStringList, dst);
    QFETCH(QString, source);
    QFETCH(bool, marker_written);
    QFETCH(QStringList, warnings);

    // Has to come before _xdg_data_dir is asked, as its answer depends on this variable.
    qputenv("XDG_DATA_HOME", tmp(QStringLiteral("xdg")).toUtf8());
    const QString xdg_dir = paths::_xdg_data_dir();
    const QString legacy_dir = paths::legacy_data_dir();
    const QString dst_dir = tmp(QStringLiteral("root"));
    make_tree(xdg_dir, xdg);
    make_tree(legacy_dir, legacy);
    // An empty list means a destination that does not exist, not one that is empty.
    if (!dst.isEmpty())
        make_tree(dst_dir, dst);
    const QString marker = dst_dir + "/.migrated_from_legacy";
    // Read beforehand, so the runs that copy nothing can be shown to have left the marker as it
    // was.
    const QByteArray marker_before = read_file(marker);

    WarningLog log;
    paths::_try_one_time_migrate_legacy_dirs(dst_dir);

    QStringList expected_warnings;
    for (QString w : std::as_const(warnings)) {
        // The messages show paths with the system's own separators, so the placeholders are filled
        // in the same way.
        w.replace("{xdg}", QDir::toNativeSeparators(xdg_dir))
            .replace("{legacy}", QDir::toNativeSeparators(legacy_dir))
            .replace("{dst}", QDir::toNativeSeparators(dst_dir));
        expected_warnings.append("zelmo_app.paths: " + w);
    }
    QCOMPARE(log.take(), expected_warnings);

    if (source.isEmpty()) {
        QCOMPARE(read_file(marker), marker_before);
        // When no copy was even tried, the destination must not have been created. A failed copy
        // may have made it before it stopped, so rows with warnings are left out.
        if (dst.isEmpty() && warnings.isEmpty())
            QVERIFY(!QFileInfo::exists(dst_dir));
        return;
    }
    const QString source_dir = source == QLatin1String("xdg") ? xdg_dir : legacy_dir;
    const QStringList copied = source == QLatin1String("xdg") ? xdg : legacy;
    for (const QString &entry : copied) {
        // Only plain file entries have their own name as content, so folders and links cannot be
        // compared this way, and .DS_Store is not meant to arrive.
        if (entry.endsWith('/') || entry.contains("->") || entry == QLatin1String(".DS_Store"))
            continue;
        QCOMPARE(read_file(dst_dir + '/' + entry), entry.toUtf8());
        QCOMPARE(read_file(source_dir + '/' + entry), entry.toUtf8()); // the source stays
    }
    QVERIFY(!QFileInfo::exists(dst_dir + "/.DS_Store") || dst.contains(".DS_Store"));
    // The marker's content is the path of the folder the data came from.
    if (marker_written)
        QCOMPARE(QString::fromUtf8(read_file(marker)), source_dir);
}

void TestPaths::migration_at_start_per_platform_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("root"); // relative to the home directory
    QTest::addColumn<QString>("source");

    // On Linux the XDG location is the app root itself, so it cannot be a source and only the
    // legacy folder is left.
    QTest::newRow("linux: root is the XDG location, legacy only") << "linux"
                                                                  << ".local/share/zelmo-tray-timer"
                                                                  << "legacy";
    QTest::newRow("darwin: XDG location first") << "darwin"
                                                << "Library/Application Support/zelmo-tray-timer"
                                                << "xdg";
    // Both sources are filled for this row and still nothing may be copied, nor the root created.
    QTest::newRow("windows: never") << "windows"
                                    << "AppData/Roaming/zelmo-tray-timer"
                                    << "";
}

void TestPaths::migration_at_start_per_platform()
{
    QFETCH(QString, system);
    QFETCH(QString, root);
    QFETCH(QString, source);
    platform::set_system_name_for_testing(system);
    const QString xdg_dir = _home + "/.local/share/zelmo-tray-timer";
    const QString legacy_dir = paths::legacy_data_dir();
    make_tree(legacy_dir, {"config.json"});
    // On Linux this folder is the destination. A file in it would count as the user's and stop the
    // migration that the row expects.
    if (system != QLatin1String("linux"))
        make_tree(xdg_dir, {"history.csv"});

    WarningLog log;
    paths::run_one_time_migration();
    QCOMPARE(log.take(), QStringList());

    const QString root_dir = _home + '/' + root;
    QCOMPARE(paths::app_root_dir(), root_dir);
    if (source.isEmpty()) {
        QVERIFY(!QFileInfo::exists(root_dir));
        return;
    }
    const QString source_dir = source == QLatin1String("xdg") ? xdg_dir : legacy_dir;
    QCOMPARE(QString::fromUtf8(read_file(root_dir + "/.migrated_from_legacy")), source_dir);
    // The two sources hold different files, so the name that arrives shows which one was used.
    QCOMPARE(read_file(root_dir + (source == QLatin1String("xdg") ? "/history.csv" : "/config.json")),
             source == QLatin1String("xdg") ? QByteArray("history.csv") : QByteArray("config.json"));

    // The marker keeps a second start from copying again.
    QVERIFY(QFile::remove(root_dir + (source == QLatin1String("xdg") ? "/history.csv" : "/config.json")));
    paths::run_one_time_migration();
    QCOMPARE(QDir(root_dir).entryList(QDir::Files | QDir::Hidden), QStringList{".migrated_from_legacy"});
}

// Runs the tests under a QCoreApplication, with no display needed. An application object has to
// exist, as applicationDirPath is used for the legacy folder.
QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
