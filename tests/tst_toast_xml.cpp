// SPDX-License-Identifier: MIT
#include <QTest>
#include <QXmlStreamReader>

#include "zelmo_app/i18n/languages.h"
#include "zelmo_app/i18n/phase_texts.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/notify/toast_xml.h"

using namespace zelmo;

namespace {

// Builds toast documents with toast_xml and parses them again, so the checks compare what a reader
// gets and not how the text was escaped. One test pins the exact output; the others go through
// read(), which gathers elements, texts and attributes into a Read. The last test leaves XML aside
// and takes the start arguments from phase to text and back.
const QString SOUND = QStringLiteral("ms-winsoundevent:Notification.Default");

// What a toast document says, read back as the toast service reads it.
struct Read
{
    // Stays false until read() has gone through the document without an error, so check it before
    // trusting the other fields.
    bool well_formed = false;
    QStringList elements; // in document order
    QStringList texts;    // the <text> elements' contents
    QString launch;
    // Left null when the document has no such element or attribute. A null QString compares equal
    // to an empty one, so a test can expect "" for a missing button.
    QString action_content, action_arguments, action_activation;
    QString audio_src, audio_loop;
};

// Walks the tokens once and looks at start tags alone. If an element came up twice, its texts
// would add up, while attribute fields would keep the last one's values.
Read read(const QString &xml)
{
    Read r;
    QXmlStreamReader reader(xml);
    // atEnd() also turns true after a parse error, so a broken document ends the loop; hasError()
    // below tells the two apart.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = reader.name().toString();
        const QXmlStreamAttributes a = reader.attributes();
        r.elements << name;
        if (name == QLatin1String("toast")) {
            r.launch = a.value(QLatin1String("launch")).toString();
        } else if (name == QLatin1String("text")) {
            // Moves the reader on to the closing tag. A child element inside <text> raises an
            // error here, so markup that got through unescaped makes well_formed false.
            r.texts << reader.readElementText();
        } else if (name == QLatin1String("action")) {
            r.action_content = a.value(QLatin1String("content")).toString();
            r.action_arguments = a.value(QLatin1String("arguments")).toString();
            r.action_activation = a.value(QLatin1String("activationType")).toString();
        } else if (name == QLatin1String("audio")) {
            r.audio_src = a.value(QLatin1String("src")).toString();
            r.audio_loop = a.value(QLatin1String("loop")).toString();
        }
    }
    r.well_formed = !reader.hasError();
    return r;
}

} // namespace

class TestToastXml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plain_toast_is_the_generic_template();
    void texts_arrive_as_written_data();
    void texts_arrive_as_written();
    void button_label_and_arguments_data();
    void button_label_and_arguments();
    void same_in_every_language_data();
    void same_in_every_language();
    void start_arguments_name_the_phase();
};

void TestToastXml::plain_toast_is_the_generic_template()
{
    // With label and arguments both empty there is no launch attribute and no <actions> block. The
    // comparison is by character, so attribute order and the self-closing form count too.
    QCOMPARE(toast_xml({QStringLiteral("Done"), QStringLiteral("Next"), SOUND, false, {}, {}}),
             QStringLiteral("<toast><visual><binding template=\"ToastGeneric\"><text>Done</text><text>Next</text>"
                            "</binding></visual><audio src=\"ms-winsoundevent:Notification.Default\" "
                            "loop=\"false\"/></toast>"));
}

// Whatever the texts hold, the document stays well formed and reads back as
// the texts; only characters XML cannot carry at all are left out.
void TestToastXml::texts_arrive_as_written_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("read_back");
    QTest::newRow("markup") << "<b>Done</b> & <i>more</i>"
                            << "<b>Done</b> & <i>more</i>";
    QTest::newRow("quotes") << "say \"hi\" it's"
                            << "say \"hi\" it's";
    QTest::newRow("entity lookalike") << "&amp; &#60;"
                                      << "&amp; &#60;";
    // Unescaped, this would end the text and the toast and open a second toast; the element list
    // in the test would then differ.
    QTest::newRow("closing the document") << "]]></text></toast><toast>"
                                          << "]]></text></toast><toast>";
    // A parser turns a raw "\r\n" into "\n", and a raw line break in an attribute into a space.
    // Reading back unchanged therefore needs character references in the document.
    QTest::newRow("line breaks") << "one\ntwo\r\nthree"
                                 << "one\ntwo\r\nthree";
    // The literals are split because a \x escape takes every hex digit that follows: "\x01b" would
    // be the one character 0x1b. The tab stays, as XML allows it.
    QTest::newRow("control characters dropped") << QStringLiteral("a\x01"
                                                                  "b\x1f"
                                                                  "c\tok")
                                                << "abc\tok";
    // U+1F345 is the surrogate pair D83C DF45 in a QString. A filter that judged each half alone
    // as a character XML cannot carry would lose it.
    QTest::newRow("CJK and beyond the BMP")
        << QStringLiteral("集中精力 \U0001F345") << QStringLiteral("集中精力 \U0001F345");
    QTest::newRow("empty") << ""
                           << "";
}

void TestToastXml::texts_arrive_as_written()
{
    QFETCH(QString, text);
    QFETCH(QString, read_back);
    // The "L" in front keeps the label non-empty in the "empty" row as well, so every row has a
    // button and the same eight elements.
    const Read r = read(toast_xml({text, text, SOUND, false, QStringLiteral("L") + text, QStringLiteral("start")}));
    QVERIFY(r.well_formed);
    // One document: nothing in the texts opened another element.
    QCOMPARE(r.elements, (QStringList{"toast", "visual", "binding", "text", "text", "actions", "action", "audio"}));
    QCOMPARE(r.texts, (QStringList{read_back, read_back}));
    // Attribute values too, line breaks included.
    QCOMPARE(r.action_content, QStringLiteral("L") + read_back);
}

void TestToastXml::button_label_and_arguments_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<bool>("button");
    QTest::newRow("button") << "Start short break"
                            << "start" << true;
    QTest::newRow("label with quotes") << "Start \"long\" break"
                                       << "start" << true;
    // Both strings are empty, so the action fields of Read stay null and still match the row.
    QTest::newRow("no label, no button") << ""
                                         << "" << false;
}

void TestToastXml::button_label_and_arguments()
{
    QFETCH(QString, label);
    QFETCH(QString, arguments);
    QFETCH(bool, button);
    const Read r = read(toast_xml({QStringLiteral("t"), QStringLiteral("m"), SOUND, false, label, arguments}));
    QVERIFY(r.well_formed);
    QCOMPARE(r.elements.contains(QStringLiteral("action")), button);
    QCOMPARE(r.action_content, label);
    QCOMPARE(r.action_arguments, arguments);
    // A click on the toast itself reports the same as its button.
    QCOMPARE(r.launch, arguments);
    QCOMPARE(r.action_activation, button ? QStringLiteral("foreground") : QString());
    QCOMPARE(r.audio_src, SOUND);
    QCOMPARE(r.audio_loop, QStringLiteral("false"));
}

// The phase-end toast in each language: the same document, with the texts of
// that language, the button labelled as the menu entry that starts the phase.
void TestToastXml::same_in_every_language_data()
{
    QTest::addColumn<QString>("code");
    for (const languages::Language &language : languages::all())
        QTest::newRow(qPrintable(language.code)) << language.code;
}

void TestToastXml::same_in_every_language()
{
    // The translator's language is shared state. The texts are fetched under the row's language
    // first, then it is switched to zh for the comparison and stays there while the document is
    // built.
    QFETCH(QString, code);
    Translator::setup(code);
    const QString label = _start_phase_label(Phase::short_break);
    const QString message = next_phase_message(Phase::short_break);
    Translator::setup(QStringLiteral("zh"));
    const QString zh_label = _start_phase_label(Phase::short_break);
    // For zh both labels come from the same language and are equal, so this row has nothing to
    // compare.
    if (code != QLatin1String("zh"))
        QVERIFY2(label != zh_label, "the label is translated");

    const Read r = read(toast_xml({QStringLiteral("zelmo"), message, SOUND, false, label, QStringLiteral("start")}));
    QVERIFY(r.well_formed);
    QCOMPARE(r.elements, (QStringList{"toast", "visual", "binding", "text", "text", "actions", "action", "audio"}));
    QCOMPARE(r.texts, (QStringList{QStringLiteral("zelmo"), message}));
    QCOMPARE(r.action_content, label);
    QCOMPARE(r.action_arguments, QStringLiteral("start"));
}

// What the toast reports comes back to a later run, so it names the phase
// offered; idle is never offered and no other text names one.
void TestToastXml::start_arguments_name_the_phase()
{
    for (const Phase phase : {Phase::focus, Phase::short_break, Phase::long_break}) {
        const QString arguments = toast_start_arguments(phase);
        QVERIFY(!arguments.isEmpty());
        QCOMPARE(toast_start_phase(arguments), std::optional<Phase>(phase));
    }
    QCOMPARE(toast_start_arguments(Phase::focus), QStringLiteral("start-focus"));
    QVERIFY(toast_start_arguments(Phase::idle).isEmpty());
    // Near misses: no phase, idle, another case, a trailing space, the bare phase name. The match
    // has to be exact, or a stray argument could start a phase.
    for (const char *other : {"", "start", "start-idle", "Start-focus", "start-focus ", "focus"})
        QVERIFY2(!toast_start_phase(QString::fromLatin1(other)), other);
}

QTEST_GUILESS_MAIN(TestToastXml)
#include "tst_toast_xml.moc"
