// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "zelmo_app/platform/system.h"
#include "zelmo_app/platform/system_p.h"
#include "zelmo_app/storage/config_store.h"
#include "zelmo_app/storage/config_store_p.h"
#include "zelmo_app/storage/ini_reader.h"
#include "zelmo_app/storage/paths.h"

#include "temp_home.h"
#include "test_files.h"
#include "warning_log.h"

#ifdef Q_OS_UNIX
#include <sys/resource.h>

#include <csignal>
#endif

using namespace zelmo;

// Checks loading and saving config.json: which content is accepted, what falls back to defaults
// with which warning, and what a save may touch on disk. Each test or data row runs in its own
// temporary home, made by init and removed by cleanup, so the default, legacy and settings paths
// all resolve inside it. Most tests write bytes to a path, call load_config or save_config, then
// compare the record, the bytes left on disk and the full list of warnings. Rows carry AppConfig
// and optional byte arrays as column types, which QtTest needs declared as metatypes.
Q_DECLARE_METATYPE(zelmo::AppConfig)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// For text that is valid JSON but not a usable configuration. Unlike the two warnings below it
// does not name the file.
const QString INVALID = QStringLiteral("zelmo_app.config_store: invalid config data, using defaults");

// The path appears with the platform's separators, so the expected text has to convert it as well.
QString parse_warning(const QString &path)
{
    return "zelmo_app.config_store: failed to parse config JSON from " + QDir::toNativeSeparators(path)
           + ", using defaults";
}

QString too_large_warning(const QString &path)
{
    return "zelmo_app.config_store: config JSON in " + QDir::toNativeSeparators(path) + " is too large, using defaults";
}

// A config.json whose durations are given as written, and whose language member
// is added when not empty.
QByteArray config_json(const QByteArray &focus, const QByteArray &language = "\"en\"")
{
    // The text is put together without checking the values, so rows can insert anything: "+30"
    // gives a broken number, "\"030\"" a string of digits. An empty language leaves the whole
    // member out.
    QByteArray json = "{\"focus_minutes\": " + focus
                      + ", \"short_break_minutes\": 6, \"long_break_minutes\": 16, "
                        "\"long_break_every_focus\": 3";
    if (!language.isEmpty())
        json += ", \"language\": " + language;
    return json + "}";
}

// The defaults of this helper are the values in config_json("30"), which makes the two a matching
// pair of file and record.
AppConfig custom(int focus = 30, const QString &language = QStringLiteral("en"))
{
    return AppConfig(focus, 6, 16, 3, language);
}

} // namespace

class TestConfigStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void records();
    void load_data();
    void load();
    void load_missing_or_unreadable_file();
    void default_language_fills_in_data();
    void default_language_fills_in();
    void pos_int_messages_data();
    void pos_int_messages();
    void save_layout_data();
    void save_layout();
    void save_drops_unknown_members();
    void cut_off_file_loads_defaults();
    void save_errors();
    void failed_write_keeps_old_file();
    void default_path_follows_data_dir();
    void legacy_takeover_data();
    void legacy_takeover();
    void legacy_takeover_failures();
    void cut_inside_a_character_data();
    void cut_inside_a_character();
    void huge_files_cost_no_memory();
    void save_keeps_unreadable_file_data();
    void save_keeps_unreadable_file();
    void save_touches_only_its_own_files();
    void save_keeps_mode_replaces_link();

private:
    // Gives a path in the current row's home; valid only between init and cleanup.
    QString tmp(const QString &name) const { return _home->filePath(name); }

    std::optional<TempHome> _home;
};

void TestConfigStore::init()
{
    _home.emplace();
}

void TestConfigStore::cleanup()
{
    _home.reset();
}

// AppConfig itself accepts any numbers. The check comes with the conversion to a TimerConfig,
// which throws for the 0 in the last line.
void TestConfigStore::records()
{
    QCOMPARE(default_config(), AppConfig(25, 5, 15, 4, QStringLiteral("zh")));
    // Leaving the language out on both sides must give equal records, so both use the same default
    // for it.
    QCOMPARE(AppConfig::from_timer_config(TimerConfig(1, 2, 3, 4)), AppConfig(1, 2, 3, 4));
    QCOMPARE(AppConfig::from_timer_config(TimerConfig(), QStringLiteral("xx")).language(), QStringLiteral("xx"));
    QCOMPARE(custom().to_timer_config(), TimerConfig(30, 6, 16, 3));
    QVERIFY(custom() != custom(31));
    QVERIFY(custom() != custom(30, QStringLiteral("de")));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, AppConfig(25, 5, 15, 0).to_timer_config());
}

// The warning column names a kind of message, which load turns into the full text with the row's
// path. An empty one means that nothing may be logged at all.
void TestConfigStore::load_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<AppConfig>("expected");
    QTest::addColumn<QString>("warning"); // "", "invalid", "parse" or "too large"

    const AppConfig defaults = default_config();
    QTest::newRow("all members") << config_json("30") << custom() << "";
    // The three durations are required, while the other two members fall back one by one: 4 for
    // the cycle, and the default language.
    QTest::newRow("only the three durations")
        << QByteArray("{\"focus_minutes\": 30, \"short_break_minutes\": 6, \"long_break_minutes\": 16}")
        << AppConfig(30, 6, 16, 4) << "";
    // One required member is absent, so the whole record falls back: the "en" in the file is
    // dropped too, and the expected language is that of the defaults.
    QTest::newRow("no focus_minutes")
        << QByteArray("{\"short_break_minutes\": 6, \"long_break_minutes\": 16, \"language\": \"en\"}") << defaults
        << "invalid";
    QTest::newRow("digits padded with spaces") << config_json("\"  30 \"") << custom() << "";
    QTest::newRow("digits with leading zeros") << config_json("\"030\"") << custom() << "";
    // The upper end of a 32-bit int. The next number, 2147483648, is among the refused ones below.
    QTest::newRow("largest int") << config_json("2147483647") << custom(2147483647) << "";

    // All of these are valid JSON, so they must end in "invalid" and not in "parse". A fraction or
    // exponent is refused even when the value is whole, as in 30.0 and 3e1, and digits in a string
    // may carry no sign.
    const QList<QByteArray> bad_durations = {"30.0",          "3e1",        "true",        "false",
                                             "null",          "0",          "-0",          "-5",
                                             "\"-5\"",        "\"+5\"",     "\"3.0\"",     "\"\"",
                                             "\" \"",         "\"0\"",      "\"thirty\"",  "[30]",
                                             "{\"v\": 30}",   "2147483648", "-2147483649", "99999999999999999999999999",
                                             "\"2147483648\""};
    for (const QByteArray &bad : bad_durations)
        QTest::newRow(("focus " + bad).constData()) << config_json(bad) << defaults << "invalid";
    QTest::newRow("long_break_every_focus invalid")
        << QByteArray("{\"focus_minutes\": 30, \"short_break_minutes\": 6, \"long_break_minutes\": 16, "
                      "\"long_break_every_focus\": \"x\", \"language\": \"en\"}")
        << defaults << "invalid";
    // mid(1) drops the opening brace of the second text, leaving one object with focus_minutes
    // twice, 10 and then 30; the expected record has 30.
    QTest::newRow("later duplicate counts")
        << QByteArray("{\"focus_minutes\": 10, ") + config_json("30").mid(1) << custom() << "";
    // The last value also counts when it is the bad one: the good 30 before it does not rescue the
    // file.
    QTest::newRow("later invalid duplicate counts")
        << config_json("30").chopped(1) + ", \"focus_minutes\": \"x\"}" << defaults << "invalid";

    // Language.
    QTest::newRow("language EN kept") << config_json("30", "\"EN\"") << custom(30, "EN") << "";
    // The blank stays: a language is neither trimmed nor looked up in a list, only its type and
    // length matter.
    QTest::newRow("language kept as written") << config_json("30", "\" e\"") << custom(30, " e") << "";
    QTest::newRow("language two CJK characters") << config_json("30", "\"日本\"") << custom(30, "日本") << "";
    QTest::newRow("language escaped") << config_json("30", "\"\\u0064\\u0065\"") << custom(30, "de") << "";
    // Length is counted in code points and has to be two. The escaped pair is one code point and x
    // the second, although the string has three UTF-16 units.
    QTest::newRow("language two code points beyond the BMP")
        << config_json("30", "\"\\ud83d\\ude00x\"") << custom(30, QString::fromUtf8("😀x")) << "";
    // One code point but two UTF-16 units, so a check by QString::size() would wrongly accept it.
    QTest::newRow("language one code point beyond the BMP") << config_json("30", "\"😀\"") << custom(30, "zh") << "";
    QTest::newRow("language en-US") << config_json("30", "\"en-US\"") << custom(30, "zh") << "";
    // A language that cannot be used is replaced by itself, without a warning and without losing
    // the durations, unlike a bad duration.
    QTest::newRow("language number") << config_json("30", "7") << custom(30, "zh") << "";
    QTest::newRow("language empty") << config_json("30", "\"\"") << custom(30, "zh") << "";
    QTest::newRow("language null") << config_json("30", "null") << custom(30, "zh") << "";
    QTest::newRow("language missing") << config_json("30", "") << custom(30, "zh") << "";
    QTest::newRow("good language, bad duration") << config_json("0", "\"de\"") << defaults << "invalid";
    QTest::newRow("unknown member ignored")
        << config_json("30").chopped(1) + ", \"theme\": {\"deep\": [1, 2.5, null]}}" << custom() << "";

    // Not an object.
    QTest::newRow("top-level array") << QByteArray("[1, 2]") << defaults << "invalid";
    QTest::newRow("top-level number") << QByteArray("30") << defaults << "invalid";
    QTest::newRow("top-level string") << QByteArray("\"config\"") << defaults << "invalid";
    QTest::newRow("top-level null") << QByteArray(" null\n") << defaults << "invalid";

    // Not JSON.
    const QByteArray good = config_json("30");
    QTest::newRow("trailing comma") << good.chopped(1) + ",}" << defaults << "parse";
    QTest::newRow("empty file") << QByteArray() << defaults << "parse";
    QTest::newRow("only whitespace") << QByteArray(" \r\n\t") << defaults << "parse";
    // The mark is not skipped, so a file saved with one counts as not being JSON.
    QTest::newRow("byte-order mark") << "\xef\xbb\xbf" + good << defaults << "parse";
    // The byte 0xff occurs nowhere in UTF-8. The file is refused as a whole rather than read with
    // a replacement character.
    QTest::newRow("not UTF-8") << config_json("30", "\"e\xff\"") << defaults << "parse";
    // These three bytes would be U+D800, a surrogate, which UTF-8 does not allow even though the
    // byte pattern looks regular.
    QTest::newRow("encoded surrogate") << config_json("30", "\"\xed\xa0\x80\"") << defaults << "parse";
    QTest::newRow("two values") << good + good << defaults << "parse";
    QTest::newRow("leading zero number") << config_json("030") << defaults << "parse";
    QTest::newRow("plus sign") << config_json("+30") << defaults << "parse";
    QTest::newRow("bare fraction") << config_json(".5") << defaults << "parse";
    QTest::newRow("NaN") << config_json("NaN") << defaults << "parse";
    QTest::newRow("single quotes") << QByteArray("{'focus_minutes': 30}") << defaults << "parse";
    QTest::newRow("comment") << "// settings\n" + good << defaults << "parse";
    QTest::newRow("raw control character") << config_json("30", "\"e\tn\"") << defaults << "parse";
    QTest::newRow("bad escape") << config_json("30", "\"\\x41\"") << defaults << "parse";
    QTest::newRow("short unicode escape") << config_json("30", "\"\\u41\"") << defaults << "parse";
    QTest::newRow("missing colon") << QByteArray("{\"focus_minutes\" 30}") << defaults << "parse";
    QTest::newRow("unquoted key") << QByteArray("{focus_minutes: 30}") << defaults << "parse";
    // At 200000 bytes this is well under the size limit, so it has to be the depth that gets it
    // refused, and without running out of stack.
    QTest::newRow("nested too deep") << QByteArray(100000, '[') + QByteArray(100000, ']') << defaults << "parse";
    constexpr int MiB = 1024 * 1024;
    // Blanks after the closing brace are valid JSON, so the padding changes only the size: a file
    // of 1048576 bytes still loads.
    QTest::newRow("exactly 1 MiB") << good + QByteArray(MiB - good.size(), ' ') << custom() << "";
    // One byte over the limit gives the size warning, although the content is the same valid
    // object.
    QTest::newRow("1 MiB and one byte") << good + QByteArray(MiB + 1 - good.size(), ' ') << defaults << "too large";
    QTest::newRow("whitespace and newlines")
        << QByteArray("\r\n {\r\n\t\"focus_minutes\" :30 ,\"short_break_minutes\":6,\n\"long_break_minutes\":16,"
                      "\"long_break_every_focus\":3,\"language\":\"en\"}\n")
        << custom() << "";
}

// The language a first start takes from the desktop stands in only where the
// file names none; a language in the file always wins, and nothing is written.
void TestConfigStore::default_language_fills_in_data()
{
    // An empty optional means that no file is created, which differs from a file with empty
    // content.
    QTest::addColumn<std::optional<QByteArray>>("json");
    QTest::addColumn<QString>("language");
    const QByteArray values = R"("focus_minutes": 30, "short_break_minutes": 6, "long_break_minutes": 16)";
    QTest::newRow("no file") << std::optional<QByteArray>() << "de";
    QTest::newRow("no language key") << std::optional<QByteArray>("{" + values + "}") << "de";
    QTest::newRow("language zh") << std::optional<QByteArray>("{" + values + R"(, "language": "zh"})") << "zh";
    QTest::newRow("language fr") << std::optional<QByteArray>("{" + values + R"(, "language": "fr"})") << "fr";
    // A language of the wrong type counts as none, so the caller's language takes its place here
    // too.
    QTest::newRow("language not a code") << std::optional<QByteArray>("{" + values + R"(, "language": 7})") << "de";
    // When the file is unusable, the fallback record still carries the caller's language instead
    // of the built-in one.
    QTest::newRow("not JSON") << std::optional<QByteArray>("{,}") << "de";
}

void TestConfigStore::default_language_fills_in()
{
    QFETCH(std::optional<QByteArray>, json);
    QFETCH(QString, language);
    const QString path = tmp(QStringLiteral("config.json"));
    if (json)
        write_file(path, *json);
    // Catches the warning of the row that is not JSON. What it says is not compared here; load
    // covers that.
    WarningLog log;
    QCOMPARE(load_config(path, QStringLiteral("de")).language(), language);
    // Must still match the row after loading: where no file was, none has appeared.
    QCOMPARE(QFileInfo::exists(path), json.has_value());
    if (json)
        QCOMPARE(read_file(path), *json);
}

void TestConfigStore::load()
{
    QFETCH(QByteArray, json);
    QFETCH(AppConfig, expected);
    QFETCH(QString, warning);
    const QString path = tmp(QStringLiteral("config.json"));
    write_file(path, json);

    WarningLog log;
    QCOMPARE(load_config(path), expected);
    QStringList expected_log;
    if (warning == QLatin1String("invalid"))
        expected_log = {INVALID};
    else if (warning == QLatin1String("parse"))
        expected_log = {parse_warning(path)};
    else if (warning == QLatin1String("too large"))
        expected_log = {too_large_warning(path)};
    // The list is compared whole, so a second warning or an unexpected one fails as well.
    QCOMPARE(log.take(), expected_log);
    QCOMPARE(read_file(path), json); // loading never repairs the file
}

// No file at all is the normal first start and stays silent; something that is there but cannot be
// read is worth a warning.
void TestConfigStore::load_missing_or_unreadable_file()
{
    WarningLog log;
    const QString missing = tmp(QStringLiteral("data/config.json"));
    QCOMPARE(load_config(missing), default_config());
    QCOMPARE(log.take(), QStringList());
    QVERIFY(!QFileInfo::exists(tmp(QStringLiteral("data")))); // nothing is written

    // mkpath makes config.json itself a directory, which cannot be read as a file even by root,
    // where taking away permissions would have no effect.
    const QString directory = tmp(QStringLiteral("dir/config.json"));
    QVERIFY(QDir().mkpath(directory));
    QCOMPARE(load_config(directory), default_config());
    QCOMPARE(log.take(), QStringList{parse_warning(directory)});
}

// Pins the exact wording of the exceptions. The refused value is shown as JSON text, so the string
// keeps its quotes and 7.0 its fraction.
void TestConfigStore::pos_int_messages_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message"); // empty: accepted as 7

    QTest::newRow("int") << QByteArray("7") << "";
    // The tab is written as a JSON escape and becomes a real one in parsing; blanks around the
    // digits are ignored.
    QTest::newRow("digit string") << QByteArray("\"\\t7 \"") << "";
    QTest::newRow("bool") << QByteArray("true") << "value must be int, not bool";
    QTest::newRow("null") << QByteArray("null") << "invalid int: null";
    QTest::newRow("fraction") << QByteArray("7.0") << "invalid int: 7.0";
    QTest::newRow("text") << QByteArray("\"7 days\"") << "invalid int: \"7 days\"";
    QTest::newRow("array") << QByteArray("[7, \"a\"]") << "invalid int: [7, \"a\"]";
    QTest::newRow("object") << QByteArray("{\"a\": 7}") << "invalid int: {\"a\": 7}";
    QTest::newRow("zero") << QByteArray("0") << "value must be positive: 0";
    QTest::newRow("negative") << QByteArray("-5") << "value must be positive: -5";
    // The string is converted before the sign check, so the message shows the number 0 and not
    // "00".
    QTest::newRow("zero string") << QByteArray("\"00\"") << "value must be positive: 0";
    // Does not fit an int, so it is reported as no int at all rather than as a value out of range.
    QTest::newRow("too large") << QByteArray("2147483648") << "invalid int: 2147483648";
}

void TestConfigStore::pos_int_messages()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    // A member, as load_config meets it: only an object at the top is built.
    const std::optional<JsonValue> document = parse_json("{\"v\": " + json + "}");
    QVERIFY(document);
    const JsonValue *value = document->member(QStringLiteral("v"));
    QVERIFY(value);
    // For an accepted value the test ends here, so the check for a dict further down runs on the
    // refused values only.
    if (message.isEmpty()) {
        QCOMPARE(_as_pos_int(*value), 7);
        return;
    }
    try {
        // Has to throw; the QFAIL after it is reached only if the value was accepted.
        _as_pos_int(*value);
        QFAIL("accepted");
    } catch (const std::invalid_argument &e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
    // An object is handed back by reference, not as a copy, hence the comparison of addresses.
    if (value->type == JsonValue::Type::object) {
        QCOMPARE(&_coerce_dict(*value), value);
        return;
    }
    try {
        _coerce_dict(*value);
        QFAIL("accepted as a dict");
    } catch (const std::invalid_argument &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("config must be a dict"));
    }
}

// Pins the bytes of a saved file: two blanks of indent, a fixed order of members and no line break
// after the last brace. Every language used here is two code points long, so that save_layout can
// load the file again and get the same record.
void TestConfigStore::save_layout_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<AppConfig>("config");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("defaults") << "linux" << default_config()
                              << QByteArray("{\n"
                                            "  \"focus_minutes\": 25,\n"
                                            "  \"short_break_minutes\": 5,\n"
                                            "  \"long_break_minutes\": 15,\n"
                                            "  \"long_break_every_focus\": 4,\n"
                                            "  \"language\": \"zh\"\n"
                                            "}");
    // Here the line breaks follow the system name set for the test, not the host it runs on.
    QTest::newRow("windows line breaks") << "windows" << custom()
                                         << QByteArray("{\r\n"
                                                       "  \"focus_minutes\": 30,\r\n"
                                                       "  \"short_break_minutes\": 6,\r\n"
                                                       "  \"long_break_minutes\": 16,\r\n"
                                                       "  \"long_break_every_focus\": 3,\r\n"
                                                       "  \"language\": \"en\"\r\n"
                                                       "}");
    QTest::newRow("darwin line breaks, UTF-8 as itself")
        << "darwin" << AppConfig(2147483647, 1, 1, 1, QString::fromUtf8("日本"))
        << QByteArray("{\n"
                      "  \"focus_minutes\": 2147483647,\n"
                      "  \"short_break_minutes\": 1,\n"
                      "  \"long_break_minutes\": 1,\n"
                      "  \"long_break_every_focus\": 1,\n"
                      "  \"language\": \"日本\"\n"
                      "}");
    const QByteArray head = "{\n"
                            "  \"focus_minutes\": 30,\n"
                            "  \"short_break_minutes\": 6,\n"
                            "  \"long_break_minutes\": 16,\n"
                            "  \"long_break_every_focus\": 3,\n"
                            "  \"language\": ";
    // The language is a quote and a backslash; each gets one backslash in front, so the file holds
    // "\"\\".
    QTest::newRow("quote and backslash escaped")
        << "linux" << custom(30, QStringLiteral("\"\\")) << head + "\"\\\"\\\\\"\n}";
    // DEL is not among the characters JSON requires to be escaped, so the byte 0x7f is written as
    // it is.
    QTest::newRow("line break escaped, DEL as itself")
        << "linux" << custom(30, QStringLiteral("\n\x7f")) << head + "\"\\n\x7f\"\n}";
    QTest::newRow("control character and lone surrogate escaped")
        << "linux" << custom(30, QString(QChar(0x01)) + QChar(0xdc00)) << head + "\"\\u0001\\udc00\"\n}";
}

void TestConfigStore::save_layout()
{
    QFETCH(QString, system);
    QFETCH(AppConfig, config);
    QFETCH(QByteArray, expected);
    platform::set_system_name_for_testing(system);
    // Neither directory exists yet, so the save has to create both.
    const QString path = tmp(QStringLiteral("new/dir/config.json"));

    save_config(config, path);
    QCOMPARE(read_file(path), expected);
    // What was written loads back equal.
    WarningLog log;
    // Proves that reading undoes the escapes and line breaks that writing put in, for each row.
    QCOMPARE(load_config(path), config);
    QCOMPARE(log.take(), QStringList());
}

// Loading keeps only the known members and saving writes a whole new object, so an extra member is
// gone after one round.
void TestConfigStore::save_drops_unknown_members()
{
    const QString path = tmp(QStringLiteral("config.json"));
    write_file(path, config_json("30").chopped(1) + ", \"theme\": \"dark\"}");
    save_config(load_config(path), path);
    QVERIFY(!read_file(path).contains("theme"));
    QCOMPARE(load_config(path), custom());
}

// Tries every possible cut of a saved file, from 0 bytes up to all but the last. Even the longest
// lacks the closing brace, because nothing is written after it; some cuts also fall inside the
// bytes of the two CJK characters. None may load as a half-filled record.
void TestConfigStore::cut_off_file_loads_defaults()
{
    const QString path = tmp(QStringLiteral("config.json"));
    save_config(AppConfig(50, 10, 20, 3, QString::fromUtf8("日本")), path);
    const QByteArray whole = read_file(path);
    WarningLog log;
    for (qsizetype n = 0; n < whole.size(); ++n) {
        write_file(path, whole.left(n));
        QCOMPARE(load_config(path), default_config());
        QCOMPARE(log.take(), QStringList{parse_warning(path)});
    }
}

void TestConfigStore::save_errors()
{
    // A parent that is a plain file cannot become a directory.
    const QString blocker = tmp(QStringLiteral("blocker"));
    write_file(blocker, "x");
    try {
        save_config(default_config(), blocker + "/config.json");
        QFAIL("no error");
    } catch (const FileError &e) {
        // The error names the part of the path that got in the way, not the file that was to be
        // saved.
        QCOMPARE(e.path(), blocker);
    }

    // The path itself being a directory fails the write.
    const QString directory = tmp(QStringLiteral("taken/config.json"));
    QVERIFY(QDir().mkpath(directory));
    try {
        save_config(default_config(), directory);
        QFAIL("no error");
    } catch (const FileError &e) {
        QCOMPARE(e.path(), directory);
    }

    // An invalid record writes nothing, but its directory is made first.
    const QString fresh = tmp(QStringLiteral("fresh/config.json"));
    // The order shows here: the directory is made, then the record is checked and refused for its
    // 0, and only after that would a file be written.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, save_config(AppConfig(25, 0, 15, 4), fresh));
    QVERIFY(QFileInfo(tmp(QStringLiteral("fresh"))).isDir());
    QVERIFY(!QFileInfo::exists(fresh));
    const QString old = tmp(QStringLiteral("config.json"));
    save_config(custom(), old);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, save_config(AppConfig(-1, 5, 15, 4), old));
    // The refused save must leave the earlier file complete, not emptied or half written.
    QCOMPARE(load_config(old), custom());

    // An unreadable file that cannot be kept stops the save and stays as it was.
    const QString broken = tmp(QStringLiteral("broken/config.json"));
    write_file(broken, "{,}");
    // A directory with something in it takes the name of the kept copy, so the broken file cannot
    // be moved there by replacing it. The save must then give up instead of overwriting the only
    // copy of the user's text.
    QVERIFY(QDir().mkpath(broken + ".unreadable/x"));
    QVERIFY_THROWS_EXCEPTION(FileError, save_config(custom(), broken));
    QCOMPARE(read_file(broken), QByteArray("{,}"));
}

void TestConfigStore::failed_write_keeps_old_file()
{
#ifdef Q_OS_UNIX
    // A file size limit makes the write fail part-way, the way a full disk would;
    // it holds for root as for anyone.
    const QString path = tmp(QStringLiteral("data/config.json"));
    save_config(custom(), path);
    const QByteArray before = read_file(path);

    struct rlimit saved
    {
    };
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Once it is ignored, the write returns an error, which
    // is the path to be tested.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Less than the JSON needs, so the write begins and then fails. Only the soft limit is
    // lowered, which may be raised again up to the hard one without privileges.
    small.rlim_cur = 40;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is only noted here, since a check that returned early would leave the limit and
    // the ignored signal in place.
    bool failed = false;
    try {
        save_config(AppConfig(99, 98, 97, 96, QStringLiteral("de")), path);
    } catch (const FileError &e) {
        failed = e.path() == path;
    }
    // Restored before the first check, because 40 bytes would also be the limit for test output
    // going to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    QVERIFY(failed);
    QCOMPARE(read_file(path), before);
    // Hidden files are listed too, so a temporary file left by the failed save would show up.
    QCOMPARE(QDir(tmp(QStringLiteral("data"))).entryList(QDir::Files | QDir::Hidden), QStringList{"config.json"});
#else
    QSKIP("needs a file size limit");
#endif
}

// Without a path argument both functions use config_path(), which settings.ini can redirect. The
// test saves in the default place, redirects, and shows that the two places do not mix.
void TestConfigStore::default_path_follows_data_dir()
{
    const QString root = tmp(QStringLiteral("xdg/zelmo-tray-timer"));
    QCOMPARE(config_path(), root + "/config.json");
    save_config(custom());
    QVERIFY(QFileInfo::exists(root + "/config.json"));
    QCOMPARE(load_config(), custom());

    const QString elsewhere = tmp(QStringLiteral("elsewhere"));
    write_file(root + "/settings.ini", "[app]\nDataDir = " + elsewhere.toUtf8() + "\n");
    // The setting takes effect on the next call in the same process, so an earlier result of
    // config_path() does not stick.
    QCOMPARE(config_path(), elsewhere + "/config.json");
    // The new directory has no file, so defaults come back: the one in the default place is not
    // carried over.
    QCOMPARE(load_config(), default_config());
    save_config(custom(40));
    QCOMPARE(load_config(elsewhere + "/config.json"), custom(40));
    // The save of 40 went to the new place only.
    QCOMPARE(load_config(root + "/config.json"), custom());
}

void TestConfigStore::legacy_takeover_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QByteArray>("legacy");
    QTest::addColumn<QByteArray>("target"); // "<none>": no target file
    QTest::addColumn<QByteArray>("expected_target");
    QTest::addColumn<AppConfig>("expected");

    const QByteArray json = config_json("30");
    // Mixes the three kinds of line break on purpose: LF after the brace, CR LF after the first
    // member and a lone CR after the second.
    const QByteArray lines = "{\n\"focus_minutes\": 30,\r\n\"short_break_minutes\": 6,\r"
                             "\"long_break_minutes\": 16, \"long_break_every_focus\": 3, \"language\": \"en\"}";
    QTest::newRow("taken over") << "linux" << json << QByteArray("<none>") << json << custom();
    QTest::newRow("line breaks become LF") << "linux" << lines << QByteArray("<none>")
                                           << QByteArray(lines).replace("\r\n", "\n").replace('\r', '\n') << custom();
    // Everything is brought to LF first and only then to CR LF. Replacing LF directly would turn
    // an existing CR LF into CR CR LF.
    QTest::newRow("line breaks become CR LF on windows")
        << "windows" << lines << QByteArray("<none>")
        << QByteArray(lines).replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n") << custom();
    // The takeover copies text without judging it; the load that follows finds the array and falls
    // back to defaults.
    QTest::newRow("invalid content is copied as it is")
        << "linux" << QByteArray("[1]") << QByteArray("<none>") << QByteArray("[1]") << default_config();
    // With a file already at the target, the legacy one is not looked at, and the target keeps its
    // bytes.
    QTest::newRow("existing target wins") << "linux" << json << config_json("40") << config_json("40") << custom(40);
}

void TestConfigStore::legacy_takeover()
{
    QFETCH(QString, system);
    QFETCH(QByteArray, legacy);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, expected_target);
    QFETCH(AppConfig, expected);
    platform::set_system_name_for_testing(system);
    const QString legacy_path = paths::legacy_config_path();
    const QString target_path = tmp(QStringLiteral("data/config.json"));
    write_file(legacy_path, legacy);
    if (target != "<none>")
        write_file(target_path, target);

    WarningLog log;
    const AppConfig loaded = load_config(target_path);
    // Empties the log without a comparison: the row with invalid content warns, the others are
    // judged by their files and records.
    log.take();
    QCOMPARE(loaded, expected);
    QCOMPARE(read_file(target_path), expected_target);
    QCOMPARE(read_file(legacy_path), legacy); // the legacy file stays

    // Once the target exists, the legacy file is never read again.
    write_file(legacy_path, config_json("50"));
    // The changed legacy file holds 50, so a second takeover would show in the record.
    QCOMPARE(load_config(target_path), expected);
}

// Three takeovers that cannot succeed. Each must log one warning with both paths and still return
// a usable record instead of throwing.
void TestConfigStore::legacy_takeover_failures()
{
    const QString legacy_path = paths::legacy_config_path();
    auto warning = [&](const QString &target) {
        return "zelmo_app.config_store: failed to migrate legacy config from " + QDir::toNativeSeparators(legacy_path)
               + " to " + QDir::toNativeSeparators(target);
    };
    WarningLog log;

    // Not UTF-8: nothing is written.
    write_file(legacy_path, config_json("30", "\"\xff\xfe\""));
    const QString target = tmp(QStringLiteral("data/config.json"));
    QCOMPARE(load_config(target), default_config());
    QCOMPARE(log.take(), QStringList{warning(target)});
    QVERIFY(!QFileInfo::exists(target));

    // The data directory cannot be made: loading goes on with the defaults.
    write_file(legacy_path, config_json("30"));
    write_file(tmp(QStringLiteral("blocker")), "x");
    const QString blocked = tmp(QStringLiteral("blocker/config.json"));
    // A plain file sits where the directory should be, so there is nowhere to copy to. The legacy
    // file holds 30, yet defaults come back: its values are not used without a copy.
    QCOMPARE(load_config(blocked), default_config());
    QCOMPARE(log.take(), QStringList{warning(blocked)});

    // The legacy path is a directory: it cannot be read.
    QVERIFY(QFile::remove(legacy_path));
    QVERIFY(QDir().mkpath(legacy_path));
    // The first case left no target behind, so the takeover is tried again here for the same path.
    QCOMPARE(load_config(target), default_config());
    QCOMPARE(log.take(), QStringList{warning(target)});
}

// The characters take 2, 3 and 4 bytes, so the inner loop gives 1, 2 and 3 cuts for them, six in
// all, each once at the end of a file and once in the middle.
void TestConfigStore::cut_inside_a_character_data()
{
    QTest::addColumn<QByteArray>("cut"); // the first bytes of one character
    QTest::addColumn<bool>("at_end");

    for (const char *character : {"é", "数", "😀"}) {
        const QByteArray whole(character);
        for (int kept = 1; kept < whole.size(); ++kept) {
            for (const bool at_end : {true, false}) {
                const QByteArray name = QByteArray::number(kept) + " of " + QByteArray::number(whole.size()) + " bytes "
                                        + (at_end ? "at the end" : "in the middle");
                QTest::newRow(name.constData()) << whole.left(kept) << at_end;
            }
        }
    }
}

// Every reader of our text files takes a file cut inside a character as not
// UTF-8: the character is never dropped silently.
void TestConfigStore::cut_inside_a_character()
{
    QFETCH(QByteArray, cut);
    QFETCH(bool, at_end);
    const QByteArray ini = at_end ? "[app]\nDataDir = /数据/计时器" + cut
                                  : "[app]\nDataDir = /数据/" + cut + "计时器\n";
    // Giving the value up is the point: with the broken bytes dropped, DataDir would name a
    // different directory that might well exist.
    QCOMPARE(ini::read_value(ini, QStringLiteral("app"), QStringLiteral("DataDir")), std::nullopt);

    // At the end the cut follows a complete object, so a reader that stopped at the closing brace
    // would miss it.
    const QByteArray json = at_end ? config_json("30") + cut : config_json("30", "\"e" + cut + "\"");
    const QString path = tmp(QStringLiteral("config.json"));
    write_file(path, json);
    WarningLog log;
    QCOMPARE(load_config(path), default_config());
    QCOMPARE(log.take(), QStringList{parse_warning(path)});

    const QString legacy_path = paths::legacy_config_path();
    write_file(legacy_path, json);
    const QString target = tmp(QStringLiteral("data/config.json"));
    // The legacy file has the same bytes, but here the takeover refuses them, so the warning is
    // the one about migration and no target appears.
    QCOMPARE(load_config(target), default_config());
    QCOMPARE(log.take(),
             QStringList{"zelmo_app.config_store: failed to migrate legacy config from "
                         + QDir::toNativeSeparators(legacy_path) + " to " + QDir::toNativeSeparators(target)});
    QVERIFY(!QFileInfo::exists(target));
}

#ifdef Q_OS_UNIX
namespace {
// A high-water mark that never falls. Only a new peak shows as growth, so memory used and freed
// below an earlier peak stays unseen.
long peak_rss_kib()
{
    struct rusage usage
    {
    };
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A file of `size` bytes that begins with `head`, the rest a hole that takes no disk.
void write_sparse(const QString &path, const QByteArray &head, qint64 size)
{
    write_file(path, head);
    QVERIFY(QFile::resize(path, size));
}
} // namespace
#endif

// The size limit and the early refusal of a top-level non-object keep hostile
// files from costing memory; the figures are printed, not judged.
void TestConfigStore::huge_files_cost_no_memory()
{
#ifdef Q_OS_UNIX
    constexpr qint64 SIZE = 100 * 1024 * 1024;
    const QString root = tmp(QStringLiteral("xdg/zelmo-tray-timer"));
    const QString config = root + QStringLiteral("/config.json");
    const QString ini = root + QStringLiteral("/settings.ini");
    write_file(config, config_json("30"));
    // A normal load runs before the first measurement, so that what any load costs counts toward
    // the base figure.
    QCOMPARE(load_config(), custom());
    const long base = peak_rss_kib();
    WarningLog log;

    // The text begins like an array, but the warning has to be the one about size: the length
    // alone decides before any parsing.
    write_sparse(config, "[1,", SIZE);
    QCOMPARE(load_config(), default_config());
    QCOMPARE(log.take(), QStringList{too_large_warning(config)});
    QCOMPARE(QFileInfo(config).size(), SIZE);
    const long after_json = peak_rss_kib();

    write_sparse(ini, "[app]\nDataDir = /x", SIZE);
    // An oversized settings.ini is treated as if it set nothing, so the default directory still
    // applies and /x is not used.
    QCOMPARE(config_path(), config);
    QCOMPARE(log.take(), QStringList{"zelmo_app.paths: settings.ini is too large to read DataDir from"});
    QCOMPARE(QFileInfo(ini).size(), SIZE);
    // Removed so that the next load does not log the settings warning again.
    QVERIFY(QFile::remove(ini));
    const long after_ini = peak_rss_kib();

    // The worst a file within the limit can hold: an array of a small value per two bytes.
    QByteArray array = "[" + QByteArray(1024 * 1024 - 2, '1');
    // Every second character from index 2 on becomes a comma, giving [1,1,1 and so on. The bound
    // leaves the final digit alone, as a comma before the bracket would not be valid JSON. With
    // that bracket the file is exactly 1048576 bytes and just passes the size limit.
    for (qsizetype i = 2; i + 1 < array.size(); i += 2)
        array[i] = ',';
    write_file(config, array + "]");
    QCOMPARE(load_config(), default_config());
    // The warning is "invalid" and not "parse": the text is correct JSON and is turned down for
    // being an array.
    QCOMPARE(log.take(), QStringList{INVALID});
    const long after_array = peak_rss_kib();

    qInfo("peak RSS %ld KiB with a normal config.json; growth: +%ld KiB for a 100 MiB config.json,"
          " +%ld KiB for a 100 MiB settings.ini, +%ld KiB for a 1 MiB top-level array",
          base, after_json - base, after_ini - after_json, after_array - after_ini);
#else
    QSKIP("needs getrusage and sparse files");
#endif
}

// What counts is whether the old text could be read as JSON at all. If it could, even with invalid
// values or as an array, it is simply replaced; if not, or if it was too large to be read, it is
// kept.
void TestConfigStore::save_keeps_unreadable_file_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<bool>("kept");

    const QByteArray good = config_json("30");
    QTest::newRow("trailing comma") << good.chopped(1) + ",}" << true;
    QTest::newRow("not UTF-8") << config_json("30", "\"e\xff\"") << true;
    // Even an empty file is kept, since it does not parse either; the copy is then empty too.
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("larger than 1 MiB") << good + QByteArray(1024 * 1024, ' ') << true;
    QTest::newRow("loaded") << good << false;
    QTest::newRow("loaded as defaults for an invalid value") << config_json("0") << false;
    QTest::newRow("not an object") << QByteArray("[1]") << false;
}

// Saving over a file that could not be read as JSON keeps it beside itself,
// replacing an older copy, and says where.
void TestConfigStore::save_keeps_unreadable_file()
{
    QFETCH(QByteArray, old);
    QFETCH(bool, kept);
    const QString path = tmp(QStringLiteral("data/config.json"));
    const QString keep = path + QStringLiteral(".unreadable");
    write_file(path, old);
    // An older copy is already in place, so the rows show both outcomes: replaced when the current
    // file is kept, left alone when it is not.
    write_file(keep, "an older one");

    WarningLog log;
    save_config(custom(40), path);
    QCOMPARE(load_config(path), custom(40));
    QCOMPARE(read_file(keep), kept ? old : QByteArray("an older one"));
    // The warning has to come from the save, since the load in between reads a good file and adds
    // nothing.
    QCOMPARE(log.take(), kept ? QStringList{"zelmo_app.config_store: kept the unreadable config file as "
                                            + QDir::toNativeSeparators(keep)}
                              : QStringList());

    save_config(custom(41), path); // the file now loads: replaced as any other
    QCOMPARE(load_config(path), custom(41));
    // The second save finds a readable file, so the copy from the first one must not be pushed out
    // by it.
    QCOMPARE(read_file(keep), kept ? old : QByteArray("an older one"));
    QCOMPARE(log.take(), QStringList());
}

// A save writes through a marked temporary file beside the target and touches
// nothing else: names that only look like a leftover are a user's own files.
void TestConfigStore::save_touches_only_its_own_files()
{
    const QString dir = tmp(QStringLiteral("data"));
    // Several names end in a dot and six characters, the usual look of a generated temporary name,
    // and one is a hidden file of the kind editors leave.
    const QStringList others = {"config.json.unreadable", "config.json.xQLQzt", "config.json.000000",
                                "config.json.backup",     "config.json.AbC123", "history.csv.abcdef",
                                ".config.json.swp"};
    for (const QString &name : others)
        write_file(dir + "/" + name, name.toUtf8());
    // A directory that follows the same naming pattern must stay as well.
    QVERIFY(QDir().mkpath(dir + "/config.json.Dir123"));
    // What a killed save left: the next one writes over it and leaves nothing.
    write_file(dir + "/.zelmo-tmp-config.json", "{\"focus_minutes\": 1");

    save_config(custom(), dir + "/config.json");
    save_config(custom(31), dir + "/config.json");
    QCOMPARE(load_config(dir + "/config.json"), custom(31));
    // The leftover .zelmo-tmp-config.json is not on the list: the save has to use it up, not just
    // ignore it.
    QStringList expected = others + QStringList{"config.json", "config.json.Dir123"};
    expected.sort();
    // Hidden entries are included, otherwise a remaining temporary file would go unnoticed.
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), expected);
    for (const QString &name : others)
        QCOMPARE(read_file(dir + "/" + name), name.toUtf8());
}

// A mode the user gave config.json stays. A link at its name is replaced by
// the saved file, never written through: a peer can sync in a link to any of
// the user's files, and what it named keeps its bytes and mode.
void TestConfigStore::save_keeps_mode_replaces_link()
{
#ifdef Q_OS_WIN
    QSKIP("QFile::link makes a shortcut on Windows, not a link that writes could go through; modes are Unix ones");
#endif
    const QString dir = tmp(QStringLiteral("data"));
    // Read and write for the owner only, a mode that would visibly widen if a save created its
    // file with the usual permissions.
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
    // On Unix Qt also reports what the current user may do, in the bits 0x0700. They were not part
    // of the mode that was set, so they are masked out before comparing.
    const auto user_bits = [](const QString &path) {
        return QFileInfo(path).permissions() & ~QFile::Permissions(0x0700) /* the "user" bits */;
    };
    write_file(dir + "/config.json", config_json("30"));
    QVERIFY(QFile::setPermissions(dir + "/config.json", mode));
    save_config(custom(41), dir + "/config.json");
    QCOMPARE(load_config(dir + "/config.json"), custom(41));
    QCOMPARE(user_bits(dir + "/config.json"), mode);

    // The name has to be free before a link can be created there.
    QVERIFY(QFile::remove(dir + "/config.json"));
    const QString real = tmp(QStringLiteral("sync/zelmo.json"));
    write_file(real, config_json("30"));
    QVERIFY(QFile::setPermissions(real, mode));
    QVERIFY(QFile::link(real, dir + "/config.json"));

    WarningLog log;
    save_config(custom(42), dir + "/config.json");
    const QFileInfo saved(dir + "/config.json");
    // isFile follows a link and would be true for one to a regular file, so isSymLink has to rule
    // that out.
    QVERIFY(saved.isFile() && !saved.isSymLink());
    QCOMPARE(load_config(dir + "/config.json"), custom(42));
    // Still 30 and not 42: the save did not reach through the link.
    QCOMPARE(read_file(real), config_json("30"));
    QCOMPARE(user_bits(real), mode);
    // The old content, read through the link, was good JSON, so nothing is kept aside and nothing
    // is logged.
    QCOMPARE(log.take(), QStringList());
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"config.json"});
    // The temporary file must not turn up in the directory the link pointed to either.
    QCOMPARE(QDir(tmp("sync")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"zelmo.json"});
}

QTEST_GUILESS_MAIN(TestConfigStore)
#include "tst_config_store.moc"
