// SPDX-License-Identifier: MIT
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "zelmo_app/i18n/languages.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/i18n/translator_p.h"

#include <cstdio>
#include <memory>

using zelmo::Translator;

// Each test row gets its own empty folder from init(), fills it through write_file() and then
// calls Translator::setup() or switch_language() to have the files read. The Translator behind
// zelmo::_() belongs to the process, so a language chosen in one test is still there in the next;
// tests therefore choose their own before they compare. The binary has a second role:
// desktop_language() starts it again as a child process, and main() then prints one language code
// instead of running tests.
class TstTranslator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Must stay the first test: it needs a process that has set up no language yet.
    void without_setup_answers_keys();

    void lookup_data();
    void lookup();
    void switching_to_code_without_file_gives_keys();
    void switch_keeps_instance_setup_replaces_it();
    void unreadable_file_leaves_source_texts_data();
    void unreadable_file_leaves_source_texts();
    void file_beside_the_executable_comes_first();
    void real_files_beside_and_built_in_data();
    void real_files_beside_and_built_in();
    void qt_texts_follow_the_language_data();
    void qt_texts_follow_the_language();
    void only_plain_codes_name_a_file_data();
    void only_plain_codes_name_a_file();
    void desktop_language_data();
    void desktop_language();
    void fill_replaces_named_placeholders_data();
    void fill_replaces_named_placeholders();

private:
    void write_file(const QString &name, const QByteArray &bytes);

    // Holds a folder only between init() and cleanup(). QTemporaryDir deletes its folder when
    // destroyed, so no file of one row reaches the next.
    std::unique_ptr<QTemporaryDir> _dir;
};

// One ordinary entry, one with an empty translation and one whose key differs from "zelmo" only in
// case. It has no entry for "退出", which the tests use to tell this file from the built-in one.
static const QByteArray EN_FIXTURE = R"({
  "短暂休息结束": "Short break over",
  "空译文": "",
  "Zelmo": "Capitalised"
})";

// Needs a folder from init(). WriteOnly truncates, so writing the same name twice replaces the
// content. A failed check returns from this helper only; the calling test runs on but is marked as
// failed.
void TstTranslator::write_file(const QString &name, const QByteArray &bytes)
{
    QFile file(QDir(_dir->path()).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file closes as the helper returns, so the translator finds the whole content on disk.
    QCOMPARE(file.write(bytes), bytes.size());
}

void TstTranslator::without_setup_answers_keys()
{
    // An en.json next to it must not matter: the default language is "zh".
    write_file(QStringLiteral("en.json"), EN_FIXTURE);
    QCOMPARE(zelmo::_(QStringLiteral("短暂休息结束")), QStringLiteral("短暂休息结束"));
    QCOMPARE(Translator::instance().language(), QStringLiteral("zh"));
}

void TstTranslator::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    // Puts the fresh folder in front of the built-in translations, which remain the last place
    // searched.
    zelmo::TranslatorInternals::set_translations_dir(_dir->path());
}

void TstTranslator::cleanup()
{
    // An empty path brings back the default folder beside the executable. This comes before the
    // folder is deleted, so the translator is not left pointing at a removed one.
    zelmo::TranslatorInternals::set_translations_dir(QString());
    _dir.reset();
}

void TstTranslator::lookup_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("present") << QStringLiteral("短暂休息结束") << QStringLiteral("Short break over");
    QTest::newRow("absent answers key") << QStringLiteral("长休息结束") << QStringLiteral("长休息结束");
    QTest::newRow("trailing blank is another key")
        << QStringLiteral("短暂休息结束 ") << QStringLiteral("短暂休息结束 ");
    QTest::newRow("case counts") << QStringLiteral("zelmo") << QStringLiteral("zelmo");
    // An empty translation is a hit and must not fall back to the key. QString treats null and
    // empty as equal, so QString() matches either.
    QTest::newRow("empty translation stays empty") << QStringLiteral("空译文") << QString();
}

void TstTranslator::lookup()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    write_file(QStringLiteral("en.json"), EN_FIXTURE);
    Translator::setup(QStringLiteral("en"));
    QCOMPARE(zelmo::_(key), expected);
}

void TstTranslator::switching_to_code_without_file_gives_keys()
{
    write_file(QStringLiteral("en.json"), EN_FIXTURE);
    Translator::setup(QStringLiteral("en"));
    QCOMPARE(zelmo::_(QStringLiteral("短暂休息结束")), QStringLiteral("Short break over"));

    Translator::switch_language(QStringLiteral("xx"));
    // A code without a file is still taken as the current language; only its lookups fall back to
    // the keys.
    QCOMPARE(Translator::instance().language(), QStringLiteral("xx"));
    QCOMPARE(zelmo::_(QStringLiteral("短暂休息结束")), QStringLiteral("短暂休息结束"));

    Translator::switch_language(QStringLiteral("en"));
    QCOMPARE(zelmo::_(QStringLiteral("短暂休息结束")), QStringLiteral("Short break over"));
}

void TstTranslator::switch_keeps_instance_setup_replaces_it()
{
    write_file(QStringLiteral("en.json"), EN_FIXTURE);
    write_file(QStringLiteral("de.json"), R"({"短暂休息结束": "Kurze Pause beendet"})");
    Translator::setup(QStringLiteral("en"));
    // Dereferenced only up to the next setup(), which replaces the instance; after that the
    // address alone is compared.
    const Translator *before = &Translator::instance();

    Translator::switch_language(QStringLiteral("de"));
    QCOMPARE(&Translator::instance(), before);
    QCOMPARE(before->get(QStringLiteral("短暂休息结束")), QStringLiteral("Kurze Pause beendet"));
    // Nothing of the previous language survives the switch.
    QCOMPARE(before->get(QStringLiteral("空译文")), QStringLiteral("空译文"));

    Translator::setup(QStringLiteral("en"));
    QVERIFY(&Translator::instance() != before);
    QCOMPARE(zelmo::_(QStringLiteral("短暂休息结束")), QStringLiteral("Short break over"));
}

void TstTranslator::unreadable_file_leaves_source_texts_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // The bytes FF and FE never occur in UTF-8. The blank after \xfe also ends the escape; a "b"
    // directly behind it would be read as one more hex digit.
    QTest::newRow("not UTF-8") << QByteArray("{\"短暂休息结束\": \"Short \xff\xfe break\"}");
    QTest::newRow("broken JSON") << QByteArray("{\"短暂休息结束\": \"Short break over\",");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("top level array") << QByteArray("[\"短暂休息结束\", \"Short break over\"]");
    QTest::newRow("top level string") << QByteArray("\"Short break over\"");
    // In this row and the next two the first entry is fine, yet it must not be used: one value
    // that is not a string rejects the whole file.
    QTest::newRow("one value a number") << QByteArray("{\"短暂休息结束\": \"Short break over\", \"长休息结束\": 5}");
    QTest::newRow("one value an object") << QByteArray("{\"短暂休息结束\": \"Short break over\", \"长休息结束\": {}}");
    QTest::newRow("one value null") << QByteArray("{\"短暂休息结束\": \"Short break over\", \"长休息结束\": null}");
}

void TstTranslator::unreadable_file_leaves_source_texts()
{
    QFETCH(QByteArray, bytes);
    // Start from a working language so a half-loaded switch would show.
    write_file(QStringLiteral("de.json"), R"({"短暂休息结束": "Kurze Pause beendet"})");
    write_file(QStringLiteral("en.json"), bytes);
    Translator::setup(QStringLiteral("de"));

    // The same broken file is read by both routes: first by a switch inside a working instance,
    // then by a new instance from setup(). If the German table survived the failed switch, the
    // answer would be "Kurze Pause beendet".
    Translator::switch_language(QStringLiteral("en"));
    QCOMPARE(zelmo::_(QStringLiteral("短暂休息结束")), QStringLiteral("短暂休息结束"));
    Translator::setup(QStringLiteral("en"));
    QCOMPARE(zelmo::_(QStringLiteral("短暂休息结束")), QStringLiteral("短暂休息结束"));
    QCOMPARE(zelmo::_(QStringLiteral("长休息结束")), QStringLiteral("长休息结束"));
}

void TstTranslator::file_beside_the_executable_comes_first()
{
    // The fixture shadows the built-in en.json as a whole: no entry is merged in.
    write_file(QStringLiteral("en.json"), EN_FIXTURE);
    Translator::setup(QStringLiteral("en"));
    QCOMPARE(zelmo::_(QStringLiteral("短暂休息结束")), QStringLiteral("Short break over"));
    // The built-in file translates this key as "Quit" and the fixture lacks it, so the bare key
    // proves that the search ended at the first file found.
    QCOMPARE(zelmo::_(QStringLiteral("退出")), QStringLiteral("退出"));

    // A broken file there is not passed over for the built-in one.
    write_file(QStringLiteral("en.json"), "{");
    Translator::switch_language(QStringLiteral("en"));
    QCOMPARE(zelmo::_(QStringLiteral("退出")), QStringLiteral("退出"));

    QVERIFY(QFile::remove(QDir(_dir->path()).filePath(QStringLiteral("en.json"))));
    // The language is "en" already, and the switch still reads the files again. With the file
    // beside the executable gone, the built-in one answers.
    Translator::switch_language(QStringLiteral("en"));
    QCOMPARE(zelmo::_(QStringLiteral("退出")), QStringLiteral("Quit"));

    // A language that only the folder has is found there.
    write_file(QStringLiteral("xx.json"), R"({"退出": "Exit xx"})");
    Translator::switch_language(QStringLiteral("xx"));
    QCOMPARE(zelmo::_(QStringLiteral("退出")), QStringLiteral("Exit xx"));
}

void TstTranslator::real_files_beside_and_built_in_data()
{
    QTest::addColumn<QString>("code");
    // "zh" is left out because its texts are the keys themselves, so the check for a differing
    // translation could not hold.
    for (const char *code : {"en", "ja", "ru", "fr", "de"})
        QTest::newRow(code) << QString::fromLatin1(code);
}

void TstTranslator::real_files_beside_and_built_in()
{
    QFETCH(QString, code);
    const QString file = code + QStringLiteral(".json");

    // The build tree keeps copies beside the executable.
    zelmo::TranslatorInternals::set_translations_dir(QString());
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zelmo_app/i18n"));
    QCOMPARE(Translator::translation_dirs().first(), beside);
    QVERIFY(QFile::exists(QDir(beside).filePath(file)));
    Translator::setup(code);
    // Read from the copy beside the executable and kept as the reference for the built-in copy
    // below.
    const QString quit = zelmo::_(QStringLiteral("退出"));
    QVERIFY(!quit.isEmpty());
    QVERIFY2(quit != QStringLiteral("退出"), qPrintable(code));

    // An installed program has nothing beside it and reads the built-in copy.
    zelmo::TranslatorInternals::set_translations_dir(_dir->path());
    // The last folder in the list is the built-in one; the test folder set just above is empty.
    QVERIFY(QFile::exists(QDir(Translator::translation_dirs().last()).filePath(file)));
    // Switching to the same code forces a new read, which passes the empty test folder and ends at
    // the built-in file.
    Translator::switch_language(code);
    QCOMPARE(zelmo::_(QStringLiteral("退出")), quit);

    Translator::switch_language(QStringLiteral("zh"));
    QCOMPARE(zelmo::_(QStringLiteral("退出")), QStringLiteral("退出"));
}

// A language code is a short token of letters, digits, '-' and '_'; anything
// else reads no file at all, wherever it would point.
// Qt's own texts (a line edit's context menu) come in the interface language:
// on Windows from the translations shipped beside the program.
void TstTranslator::qt_texts_follow_the_language_data()
{
    // The second column is Qt's own translation of "&Undo" in the context "QLineEdit", not an
    // entry of the JSON files. "zh" needs a real translation here, since Qt's source texts are
    // English.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("undo");
    QTest::newRow("zh") << QStringLiteral("zh") << QStringLiteral("撤消(&U)");
    QTest::newRow("ja") << QStringLiteral("ja") << QStringLiteral("元に戻す(&U)");
    QTest::newRow("ru") << QStringLiteral("ru") << QStringLiteral("&Отменить действие");
    QTest::newRow("fr") << QStringLiteral("fr") << QStringLiteral("&Annuler");
    QTest::newRow("de") << QStringLiteral("de") << QStringLiteral("&Rückgängig");
    QTest::newRow("en, Qt's own") << QStringLiteral("en") << QStringLiteral("&Undo");
}

void TstTranslator::qt_texts_follow_the_language()
{
    QFETCH(QString, code);
    QFETCH(QString, undo);
    Translator::switch_language(code);
    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), undo);
    // Going back to English must take the earlier Qt translation out again; if it stayed
    // installed, French for example would still answer "&Annuler".
    Translator::switch_language(QStringLiteral("en"));
    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Undo"));
}

void TstTranslator::only_plain_codes_name_a_file_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("translated");

    QTest::newRow("plain") << QStringLiteral("en") << true;
    QTest::newRow("region with underscore") << QStringLiteral("pt_BR") << true;
    QTest::newRow("script with hyphen") << QStringLiteral("zh-Hant") << true;
    // Sixteen characters is the longest code accepted; the next row has one more and is refused.
    QTest::newRow("sixteen characters") << QStringLiteral("abcdefghijklmnop") << true;
    QTest::newRow("seventeen characters") << QStringLiteral("abcdefghijklmnopq") << false;
    QTest::newRow("parent directory") << QStringLiteral("../outside") << false;
    // The _data function runs before init(), when no folder exists yet, so %1 stands for its path
    // and the test fills it in.
    QTest::newRow("absolute path") << QStringLiteral("%1/outside") << false;
    QTest::newRow("subdirectory") << QStringLiteral("sub/en") << false;
    QTest::newRow("dot") << QStringLiteral("en.x") << false;
    QTest::newRow("space") << QStringLiteral("en ") << false;
    QTest::newRow("non-ascii letter") << QStringLiteral("é") << false;
}

void TstTranslator::only_plain_codes_name_a_file()
{
    QFETCH(QString, code);
    QFETCH(bool, translated);
    code.replace(QLatin1String("%1"), _dir->path());

    const QDir root(_dir->path());
    // The translations folder is one level below the temporary one, so "../outside" names a real
    // file outside it that is still removed with the test.
    QVERIFY(root.mkpath(QStringLiteral("i18n/sub")));
    const QString i18n = root.filePath(QStringLiteral("i18n"));
    zelmo::TranslatorInternals::set_translations_dir(i18n);
    // A translation file wherever the code could point, inside the folder or out of it.
    const QString bare = QFileInfo(code).fileName();
    for (const QString &path :
         {root.filePath(QStringLiteral("outside.json")), QDir(i18n).filePath(code + QStringLiteral(".json")),
          QDir(i18n).filePath(QStringLiteral("sub/en.json")), QDir(i18n).filePath(bare + QStringLiteral(".json"))}) {
        QFile file(path);
        // A name the file system refuses is skipped, since a lookup could not find it either.
        if (file.open(QIODevice::WriteOnly))
            file.write(EN_FIXTURE);
    }

    Translator::setup(code);
    // Since matching files were laid out, a refused code shows the source text because of its
    // form, not for want of a file.
    const QString expected = translated ? QStringLiteral("Short break over") : QStringLiteral("短暂休息结束");
    QCOMPARE(zelmo::_(QStringLiteral("短暂休息结束")), expected);
}

// The environment a desktop session hands to zelmo at its first start, read by
// a fresh process: Qt reads the system locale once per process.
void TstTranslator::desktop_language_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("language");
#ifdef Q_OS_WIN
    // Windows takes the display language from the user's settings, not from
    // these variables; there is nothing here to set per process.
    QSKIP("the POSIX locale variables do not apply on Windows");
#endif
    QTest::newRow("nothing set") << QStringList{} << "zh";
    QTest::newRow("LANG=C") << QStringList{"LANG=C"} << "zh";
    QTest::newRow("LC_ALL=C.UTF-8") << QStringList{"LC_ALL=C.UTF-8"} << "zh";
    QTest::newRow("German") << QStringList{"LANG=de_DE.UTF-8"} << "de";
    // The region is dropped: de_AT leads to "de", as zh_TW leads to "zh" below.
    QTest::newRow("Austrian German") << QStringList{"LANG=de_AT.UTF-8"} << "de";
    QTest::newRow("English") << QStringList{"LANG=en_US.UTF-8"} << "en";
    QTest::newRow("Russian") << QStringList{"LANG=ru_RU.UTF-8"} << "ru";
    QTest::newRow("Japanese") << QStringList{"LANG=ja_JP.UTF-8"} << "ja";
    QTest::newRow("Canadian French") << QStringList{"LANG=fr_CA.UTF-8"} << "fr";
    QTest::newRow("Taiwanese Chinese") << QStringList{"LANG=zh_TW.UTF-8"} << "zh";
    // Portuguese is not among the shipped languages, so the default "zh" is expected.
    QTest::newRow("Brazilian Portuguese") << QStringList{"LANG=pt_BR.UTF-8"} << "zh";
    // LANGUAGE is a colon-separated list that goes before LANG; its first shipped language wins.
    // In the next row pt_BR and pt are passed over and fr is taken.
    QTest::newRow("LANGUAGE list") << QStringList{"LANG=en_GB.UTF-8", "LANGUAGE=ru:en"} << "ru";
    QTest::newRow("LANGUAGE skips others") << QStringList{"LANG=pt_BR.UTF-8", "LANGUAGE=pt_BR:pt:fr"} << "fr";
    // Under the C locale LANGUAGE has no effect, as in gettext.
    QTest::newRow("LANGUAGE ignored under C") << QStringList{"LANG=C", "LANGUAGE=de"} << "zh";
    QTest::newRow("LANGUAGE ignored under C.UTF-8") << QStringList{"LC_ALL=C.UTF-8", "LANGUAGE=en"} << "zh";
    QTest::newRow("LC_ALL wins") << QStringList{"LC_ALL=ja_JP.UTF-8", "LANG=de_DE.UTF-8"} << "ja";
    QTest::newRow("LC_MESSAGES over LANG") << QStringList{"LANG=ja_JP.UTF-8", "LC_MESSAGES=fr_FR.UTF-8"} << "fr";
}

void TstTranslator::desktop_language()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, language);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child inherits the rest of the environment, but these four must go first, or the locale
    // of the machine running the tests would decide the rows.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
        env.remove(QString::fromLatin1(name));
    // Splits at the first "=": "LANG=de_DE.UTF-8" becomes the name LANG and the value de_DE.UTF-8.
    for (const QString &pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    env.insert(QStringLiteral("ZELMO_TEST_PRINT_DESKTOP_LANGUAGE"), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    // False if the child could not start or did not finish within ten seconds.
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitCode(), 0);
    // An exact comparison: the child writes the bare code without a line break.
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), language);
}

void TstTranslator::fill_replaces_named_placeholders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("order of the language") << "{next} nach {phase}"
                                           << "B nach A";
    QTest::newRow("repeated") << "{phase}/{phase}"
                              << "A/A";
    QTest::newRow("unknown kept") << "{phase} {other}"
                                  << "A {other}";
    // An inserted value is not searched again. {time} becomes the text "{next}" and stays so,
    // giving "{next}: B"; replacing one name after another could give "B: B".
    QTest::newRow("value that looks like one") << "{time}: {next}"
                                               << "{next}: B";
    // Without the closing brace it is no placeholder, and the text passes through unchanged.
    QTest::newRow("unclosed") << "{phase"
                              << "{phase";
}

void TstTranslator::fill_replaces_named_placeholders()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(zelmo::fill(text, {{"phase", "A"}, {"next", "B"}, {"time", "{next}"}}), expected);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Asked before any test runs, so the child's output holds nothing but the code. fputs(),
    // unlike puts(), adds no line break.
    if (qEnvironmentVariableIsSet("ZELMO_TEST_PRINT_DESKTOP_LANGUAGE")) {
        std::fputs(qPrintable(zelmo::languages::desktop_language()), stdout);
        return 0;
    }
    TstTranslator test;
    // qExec() returns the number of failed tests, so zero means success to the caller.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_translator.moc"
