// SPDX-License-Identifier: MIT
// Checks the shipped translation files against the texts the program shows.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTest>

#include <algorithm>
#include <cctype>

#ifndef ZELMO_SOURCE_DIR
#error "ZELMO_SOURCE_DIR must name the source tree"
#endif

namespace {

// Scans the C++ sources for texts handed to _ or marked with ZELMO_TR_NOOP and compares them with
// the JSON file of each language. initTestCase fills _code_texts once, and later tests look there
// in both directions: a text without a key fails, and so does a key without a text. Other tests
// check the files' encoding, values and placeholders. The scanner is hand-written and has its own
// table of snippets, since the comparisons are worth no more than what it finds.
const QStringList TRANSLATED_CODES = {"en", "ja", "ru", "fr", "de"};

// Plain ASCII ranges, independent of the locale. Bytes of a multi-byte UTF-8 character fall
// outside them, so they end a word.
bool is_ident_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Source and result are UTF-8 bytes, so one code point may add several: U+9000 adds E9 80 80.
void append_utf8(QByteArray &out, char32_t code_point)
{
    out += QString::fromUcs4(&code_point, 1).toUtf8();
}

// Reads the C++ string literal whose opening quote is at src[i]; leaves i after
// the closing quote. Escapes become the characters they stand for.
QByteArray read_literal(const QByteArray &src, qsizetype &i)
{
    QByteArray out;
    ++i;
    while (i < src.size() && src[i] != '"') {
        const char c = src[i++];
        // A backslash as the very last byte has nothing to escape and is kept as it is.
        if (c != '\\' || i >= src.size()) {
            out += c;
            continue;
        }
        const char e = src[i++];
        switch (e) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'a':
            out += '\a';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'v':
            out += '\v';
            break;
        // Takes as many hex digits as follow, as C++ does, and adds one byte. A character written
        // as several \x escapes comes together when the whole text is decoded.
        case 'x': {
            int value = 0;
            while (i < src.size() && isxdigit(uchar(src[i])))
                value = value * 16 + QByteArray(1, src[i++]).toInt(nullptr, 16);
            out += char(value);
            break;
        }
        case 'u':
        case 'U': {
            const int digits = e == 'u' ? 4 : 8;
            append_utf8(out, char32_t(src.mid(i, digits).toUInt(nullptr, 16)));
            i += digits;
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                int value = e - '0';
                // An octal escape has at most three digits, the first already in e: \101 goes 1,
                // 8, 65 and gives 'A'.
                for (int n = 0; n < 2 && i < src.size() && src[i] >= '0' && src[i] <= '7'; ++n)
                    value = value * 8 + (src[i++] - '0');
                out += char(value);
            } else {
                out += e; // \" \' \\ \?
            }
        }
    }
    // Steps over the closing quote. If there was none, i ends one past src.size(), so callers must
    // test i < src.size() and not equality.
    ++i;
    return out;
}

// Line breaks count as blanks too, which lets literals on several lines join into one text.
void skip_blanks(const QByteArray &src, qsizetype &i)
{
    while (i < src.size() && QChar::isSpace(uchar(src[i])))
        ++i;
}

// Skips an encoding prefix (u8, u, U, L) when a quote follows it.
bool at_literal(const QByteArray &src, qsizetype &i)
{
    // On a match i is left on the quote itself, where read_literal starts: for u8" it moves by 2,
    // for a bare quote by 0. Without a match i is unchanged.
    for (const char *prefix : {"u8\"", "u\"", "U\"", "L\"", "\""}) {
        const QByteArray p(prefix);
        if (src.mid(i, p.size()) == p) {
            i += p.size() - 1;
            return true;
        }
    }
    return false;
}

// Source texts handed to _ as string literals, or marked with ZELMO_TR_NOOP where a
// constant keeps them for _; outside comments and other literals; several adjacent
// literals count as one text.
QStringList scan_source_texts(const QByteArray &src)
{
    QStringList texts;
    qsizetype i = 0;
    // Each branch takes a whole token and leaves i behind it. That keeps a _ inside a comment, a
    // literal or a longer name from being seen as a call.
    while (i < src.size()) {
        const char c = src[i];
        if (src.mid(i, 2) == "//") {
            while (i < src.size() && src[i] != '\n')
                ++i;
        } else if (src.mid(i, 2) == "/*") {
            const qsizetype end = src.indexOf("*/", i + 2);
            i = end < 0 ? src.size() : end + 2;
        } else if (c == 'R' && i + 1 < src.size() && src[i + 1] == '"') {
            // A raw literal has no escapes and ends at its own delimiter: R"x( runs to )x". Read
            // as a plain string, it would end at the first quote inside. This branch must come
            // before the one for names, which would take the R as a word.
            const qsizetype open = src.indexOf('(', i + 2);
            if (open < 0)
                break;
            const QByteArray close = ')' + src.mid(i + 2, open - i - 2) + '"';
            const qsizetype end = src.indexOf(close, open);
            i = end < 0 ? src.size() : end + close.size();
        } else if (c == '"') {
            // The text is dropped; the call is made to move i past the literal, escaped quotes
            // included.
            read_literal(src, i);
        } else if (c == '\'') {
            // A character literal may hold a quote, as '"' does, which would otherwise open a
            // string. A backslash skips two bytes, so the middle quote of '\'' does not end it.
            ++i;
            while (i < src.size() && src[i] != '\'')
                i += src[i] == '\\' ? 2 : 1;
            ++i;
        } else if (is_ident_char(c)) {
            // The whole run of name characters is taken, so my_ and _x are compared as they stand
            // and do not pass for _.
            const qsizetype start = i;
            while (i < src.size() && is_ident_char(src[i]))
                ++i;
            const QByteArray name = src.mid(start, i - start);
            if (name != "_" && name != "ZELMO_TR_NOOP")
                continue;
            // j looks ahead while i stays behind the name. If this is no call with a literal,
            // scanning goes on from i and the argument is read like other code, so nested calls
            // are still found.
            qsizetype j = i;
            skip_blanks(src, j);
            if (j >= src.size() || src[j] != '(')
                continue;
            ++j;
            skip_blanks(src, j);
            // j moves into the wrapper only when its parenthesis follows; the literal is then
            // looked for at the same place as without a wrapper.
            for (const char *wrapper : {"QStringLiteral", "QString::fromUtf8"}) {
                const QByteArray w(wrapper);
                if (src.mid(j, w.size()) != w)
                    continue;
                qsizetype k = j + w.size();
                skip_blanks(src, k);
                if (k < src.size() && src[k] == '(') {
                    j = k + 1;
                    skip_blanks(src, j);
                }
                break;
            }
            if (!at_literal(src, j))
                continue;
            QByteArray text;
            // "第{n}/" followed by "{total}次" gives one key, 第{n}/{total}次, as the compiler joins
            // them. Decoding waits until all bytes are together.
            do {
                text += read_literal(src, j);
                skip_blanks(src, j);
            } while (at_literal(src, j));
            texts << QString::fromUtf8(text);
            i = j;
        } else {
            ++i;
        }
    }
    return texts;
}

// Sorted and without repeats, so a translation may reorder or repeat them: "{total}/{n}/{n}" gives
// {n}, {total}. A name has to start with a letter or underscore, so {0} does not count.
QStringList placeholders(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(\{[A-Za-z_][A-Za-z0-9_]*\})"));
    QStringList names;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        names << it.next().captured();
    names.sort();
    names.removeDuplicates();
    return names;
}

// ZELMO_SOURCE_DIR must be a string literal, as it is joined to the path at compile time.
QString i18n_dir()
{
    return QStringLiteral(ZELMO_SOURCE_DIR "/zelmo_app/i18n");
}

// A file that cannot be opened or parsed gives an empty object, the same as a file without
// entries. Tests for which that matters check isEmpty() first.
QJsonObject read_object(const QString &code)
{
    QFile file(QDir(i18n_dir()).filePath(code + QStringLiteral(".json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Covers CJK punctuation, the main block of Han characters and the full-width forms, such as the
// colon ： at U+FF1A. Kana lie outside these ranges.
bool has_han_or_full_width(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar ch) {
        const ushort u = ch.unicode();
        return (u >= 0x3000 && u <= 0x303F) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF);
    });
}

} // namespace

class TstTranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void scanner_reads_literals_data();
    void scanner_reads_literals();
    void scan_finds_program_texts();
    void files_are_json_objects_of_texts_data();
    void files_are_json_objects_of_texts();
    void every_text_is_translated_data();
    void every_text_is_translated();
    void placeholders_are_kept_data();
    void placeholders_are_kept();
    void stale_keys_are_reported_data();
    void stale_keys_are_reported();

private:
    void add_language_rows();

    // A set, as the same text may be shown from several places. Filled before the first test runs
    // and just read after that.
    QSet<QString> _code_texts;
};

void TstTranslations::initTestCase()
{
    const QString root = QStringLiteral(ZELMO_SOURCE_DIR "/zelmo_app");
    QDirIterator it(root, {"*.h", "*.cpp", "*.mm"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A failure in initTestCase keeps the other tests from running, so none of them works on a
        // partial set of texts.
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        for (const QString &text : scan_source_texts(file.readAll()))
            _code_texts.insert(text);
    }
}

void TstTranslations::add_language_rows()
{
    QTest::addColumn<QString>("code");
    for (const QString &code : TRANSLATED_CODES)
        QTest::newRow(qPrintable(code)) << code;
}

void TstTranslations::scanner_reads_literals_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("plain") << QByteArray(R"(x = _("退出");)") << QStringList{"退出"};
    QTest::newRow("qualified, blanks") << QByteArray(R"(zelmo::_ ( "退出" ))") << QStringList{"退出"};
    QTest::newRow("wrapped") << QByteArray(R"(_(QStringLiteral("退出")))") << QStringList{"退出"};
    QTest::newRow("escaped quote and backslash")
        << QByteArray(R"(_("说\"好\" \\ 了"))") << QStringList{"说\"好\" \\ 了"};
    QTest::newRow("escaped code point") << QByteArray(R"(_("\u9000出\n"))") << QStringList{"退出\n"};
    QTest::newRow("adjacent literals") << QByteArray("_(\"第{n}/\"\n  \"{total}次\")")
                                       << QStringList{"第{n}/{total}次"};
    QTest::newRow("other names") << QByteArray(R"(tr_("a"); _x("b"); my_ ("c"); __("d");)") << QStringList{};
    QTest::newRow("variable argument") << QByteArray("_(label); _(LABELS[i])") << QStringList{};
    QTest::newRow("marked constants")
        << QByteArray(R"(const char *const T = ZELMO_TR_NOOP("设置"); L[] = {{"zh", ZELMO_TR_NOOP ( "中文" )}};
                         const QStringList H = {ZELMO_TR_NOOP(QStringLiteral("日期"))};)")
        << QStringList{"设置", "中文", "日期"};
    // A constant without the marker is passed over, so a text kept in one must carry ZELMO_TR_NOOP
    // to be checked at all.
    QTest::newRow("unmarked constant") << QByteArray(R"(L[] = {{"zh", "中文"}};)") << QStringList{};
    QTest::newRow("the marker's definition") << QByteArray("#define ZELMO_TR_NOOP(text) text") << QStringList{};
    QTest::newRow("comments") << QByteArray("// _(\"a\")\n/* _(\"b\") */ _(\"c\")") << QStringList{"c"};
    // Three traps before the real call: an escaped quote in a string, a raw literal and a quote in
    // a character literal. Mistaking one would add a or b, or lose c. The outer delimiter x is
    // needed because the snippet itself contains )".
    QTest::newRow("inside other literals")
        << QByteArray(R"x(s = "_(\"a\")"; r = R"(_("b"))"; c = '"'; _("c");)x") << QStringList{"c"};
}

void TstTranslations::scanner_reads_literals()
{
    QFETCH(QByteArray, source);
    QFETCH(QStringList, expected);
    QCOMPARE(scan_source_texts(source), expected);
}

void TstTranslations::scan_finds_program_texts()
{
    // Guards against a scan that silently sees nothing (wrong folder, broken scanner):
    // one text handed to _ directly, one kept in a marked constant.
    for (const QString &text : {QStringLiteral("zelmo：无法显示菜单栏图标"), QStringLiteral("设置")})
        QVERIFY2(_code_texts.contains(text),
                 qPrintable(text + QStringLiteral(" not in: ")
                            + QStringList(_code_texts.values()).join(QStringLiteral(" | "))));
}

void TstTranslations::files_are_json_objects_of_texts_data()
{
    add_language_rows();
    // zh is the source language. Its file must exist and be valid too, but as an empty object.
    QTest::newRow("zh") << QStringLiteral("zh");
}

void TstTranslations::files_are_json_objects_of_texts()
{
    QFETCH(QString, code);
    QFile file(QDir(i18n_dir()).filePath(code + QStringLiteral(".json")));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray bytes = file.readAll();

    // Tested on the bytes, because the decoder may drop the mark without reporting an error.
    QVERIFY2(!bytes.startsWith("\xEF\xBB\xBF"), "byte-order mark");
    // Stateless, so that a character cut off at the end counts as an error and is not kept for a
    // next piece of input.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes); // decoding happens here, before hasError()
    Q_UNUSED(text)
    QVERIFY2(!decoder.hasError(), "not UTF-8");

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QVERIFY(doc.isObject());
    const QJsonObject object = doc.object();

    if (code == QLatin1String("zh")) {
        QVERIFY2(object.isEmpty(), "the source language needs no entries");
        return;
    }
    // Japanese uses Han characters and full-width forms itself, so their presence does not show an
    // untranslated text there.
    const bool latin_or_cyrillic = code != QLatin1String("ja");
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString where = code + QStringLiteral(": ") + it.key();
        QVERIFY2(it.value().isString(), qPrintable(where));
        const QString value = it.value().toString();
        QVERIFY2(!value.trimmed().isEmpty(), qPrintable(where + QStringLiteral(" is empty")));
        if (latin_or_cyrillic)
            QVERIFY2(!has_han_or_full_width(value),
                     qPrintable(where + QStringLiteral(" is left in Chinese: ") + value));
    }
}

void TstTranslations::every_text_is_translated_data()
{
    add_language_rows();
}

void TstTranslations::every_text_is_translated()
{
    QFETCH(QString, code);
    const QJsonObject object = read_object(code);
    QVERIFY(!object.isEmpty());
    QStringList missing;
    for (const QString &text : _code_texts) {
        if (!object.contains(text))
            missing << text;
    }
    // A QSet has no fixed order; sorting makes the message the same from run to run.
    missing.sort();
    QVERIFY2(missing.isEmpty(), qPrintable(code + QStringLiteral(" lacks: ") + missing.join(QStringLiteral(" | "))));
}

void TstTranslations::placeholders_are_kept_data()
{
    add_language_rows();
}

void TstTranslations::placeholders_are_kept()
{
    QFETCH(QString, code);
    const QJsonObject object = read_object(code);
    QStringList changed;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Key and translation must name the same set: for 第{n}/{total}次 a translation without
        // {total}, or with it misspelt, is listed.
        if (placeholders(it.key()) != placeholders(it.value().toString()))
            changed << it.key() + QStringLiteral(" → ") + it.value().toString();
    }
    QVERIFY2(changed.isEmpty(), qPrintable(code + QStringLiteral(": ") + changed.join(" | ")));
}

void TstTranslations::stale_keys_are_reported_data()
{
    add_language_rows();
}

void TstTranslations::stale_keys_are_reported()
{
    // An entry no code shows is left behind by a changed text: its new form is
    // then untranslated, or the file carries dead weight.
    QFETCH(QString, code);
    const QJsonObject object = read_object(code);
    QVERIFY(!object.isEmpty());
    QStringList stale;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Keys are compared exactly, so a change of one punctuation mark in the source makes the
        // old key stale in every language.
        if (!_code_texts.contains(it.key()))
            stale << it.key();
    }
    QVERIFY2(stale.isEmpty(),
             qPrintable(code + QStringLiteral(".json: no code shows ") + stale.join(QStringLiteral(" | "))));
}

QTEST_GUILESS_MAIN(TstTranslations)
#include "tst_translations.moc"
