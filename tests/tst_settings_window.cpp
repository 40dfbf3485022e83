// SPDX-License-Identifier: MIT
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/i18n/translator_p.h"
#include "zelmo_app/storage/autostart.h"
#include "zelmo_app/storage/config_store.h"
#include "zelmo_app/storage/preferences.h"
#include "zelmo_app/ui/settings_window.h"

#include "temp_home.h"
#include "test_files.h"
#include "warning_log.h"

#include <memory>

using namespace zelmo;

namespace {

// The stored config.json, or an empty object when there is none.
QJsonObject stored_config()
{
    QFile file(config_path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Text that is no JSON object also gives an empty one. A missing key then reads as 0 or as an
    // empty string, so a save that did not happen fails the comparison of its values.
    return QJsonDocument::fromJson(file.readAll()).object();
}

// In the order of the box's entries: zh, en, ja, ru, fr, de. The tests compare whole lists, so the
// order counts as much as the names.
const QStringList NATIVE_NAMES = {"中文", "English", "日本語", "Русский", "Français", "Deutsch"};

// The first three are minutes; every is the number of focus phases from one long break to the
// next.
struct Values
{
    int focus, short_break, long_break, every;
};

} // namespace

// Lets Values be a column of a data table. The macro has to stand at global scope, after the type
// is complete, hence outside the namespace above.
Q_DECLARE_METATYPE(Values)

class TestSettingsWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void shows_engine_values_and_saves_them_data();
    void shows_engine_values_and_saves_them();
    void save_switches_language_only_when_changed_data();
    void save_switches_language_only_when_changed();
    void save_writes_file_before_anything_changes_in_memory();
    void restore_default_and_cancel_touch_nothing_outside();
    void enter_saves_data();
    void enter_saves();
    void failed_save_keeps_engine_language_and_edits();
    void retranslate_rebuilds_language_box_keeping_selection();
    void close_hides_and_keeps_window();
    void restoring_from_minimised_keeps_edits();
    void switched_language_fits_every_text();
    void size_is_fixed_to_contents();
    void languages_are_named_in_their_own_language_data();
    void languages_are_named_in_their_own_language();
    void qt_texts_follow_the_language();
    void start_at_log_in_follows_the_record();
    void sound_box_shows_and_saves_the_preference_data();
    void sound_box_shows_and_saves_the_preference();
    void unwritable_preferences_change_nothing();
    void ranges_are_shown_data();
    void ranges_are_shown();

private:
    // Borrowed pointers into one window, valid as long as that window lives. A retranslation
    // refills the language box but keeps the object, so they can still be used after it.
    struct Ui
    {
        QSpinBox *focus, *short_break, *long_break, *every;
        QComboBox *language;
        QPushButton *restore, *cancel, *save;
    };
    static Ui ui(SettingsWindow &window);
    static Values shown(const Ui &ui);
    static void select(QComboBox *box, const QString &code);

    // Holds the one small translation file the tests compare with. The directory in use is a
    // static setting of the translator, so a test that points it elsewhere has to put this path
    // back for the tests after it.
    QTemporaryDir _translations;
    std::optional<TempHome> _home;
    // There is no cleanup between tests here: init replaces both this log and the home, and
    // cleanupTestCase drops the last pair.
    std::optional<WarningLog> _warnings;
};

// The widgets are found by object name, so these names are a contract with the settings window:
// renaming one there means changing it here.
TestSettingsWindow::Ui TestSettingsWindow::ui(SettingsWindow &window)
{
    Ui u{
        window.findChild<QSpinBox *>(QStringLiteral("spin_focus")),
        window.findChild<QSpinBox *>(QStringLiteral("spin_short")),
        window.findChild<QSpinBox *>(QStringLiteral("spin_long")),
        window.findChild<QSpinBox *>(QStringLiteral("spin_long_every")),
        window.findChild<QComboBox *>(QStringLiteral("combo_lang")),
        window.findChild<QPushButton *>(QStringLiteral("btn_default")),
        window.findChild<QPushButton *>(QStringLiteral("btn_cancel")),
        window.findChild<QPushButton *>(QStringLiteral("btn_save")),
    };
    // findChild gives null for an unknown name. In a debug build this stops at once, before a test
    // uses the pointer.
    Q_ASSERT(u.focus && u.short_break && u.long_break && u.every && u.language && u.restore && u.cancel && u.save);
    return u;
}

Values TestSettingsWindow::shown(const Ui &u)
{
    return {u.focus->value(), u.short_break->value(), u.long_break->value(), u.every->value()};
}

// Looks the entry up by the language code kept as its data, since the visible text is the
// language's own name. A failed QVERIFY returns from this helper only; the calling test is marked
// as failed but runs on.
void TestSettingsWindow::select(QComboBox *box, const QString &code)
{
    const int index = box->findData(code);
    QVERIFY(index >= 0);
    box->setCurrentIndex(index);
}

void TestSettingsWindow::initTestCase()
{
    QVERIFY(_translations.isValid());
    // The keys are the source texts, which are Chinese, so zh needs no file: under it the tests
    // expect the keys themselves. A source text changed in the window must be changed here too, or
    // its English comparison fails.
    write_file(_translations.filePath(QStringLiteral("en.json")), R"json({
  "设置": "Settings",
  "修改后点击“保存”即可立即生效。": "Changes take effect as soon as you press Save.",
  "集中精力（分钟）": "Focus (minutes)",
  "短暂休息（分钟）": "Short break (minutes)",
  "长休息（分钟）": "Long break (minutes)",
  "长休息频率（每完成 n 次专注）": "Long break after every n focus phases",
  "语言": "Language",
  "恢复默认": "Restore defaults",
  "取消": "Cancel",
  "保存": "Save",
  "已有你自己的登录启动项（{path}），zelmo 不会改动它。": "A log-in entry of your own is in place ({path}); zelmo leaves it as it is."
})json");
    TranslatorInternals::set_translations_dir(_translations.path());
}

void TestSettingsWindow::init()
{
    // A new home for each test and row, so no config.json, zelmo.conf or log-in entry is carried
    // over from the one before.
    _home.emplace();
    // The translator is shared by the whole process and many tests switch it, so each starts again
    // from zh.
    Translator::setup(QStringLiteral("zh"));
    _warnings.emplace("zelmo_app.config_store");
}

void TestSettingsWindow::cleanupTestCase()
{
    // Both go here and not with the fixture object, so the temporary home is gone as soon as the
    // last test has run.
    _warnings.reset();
    _home.reset();
    TranslatorInternals::set_translations_dir(QString());
}

void TestSettingsWindow::shows_engine_values_and_saves_them_data()
{
    QTest::addColumn<Values>("engine");
    QTest::addColumn<QString>("language");
    QTest::addColumn<Values>("expected");

    QTest::newRow("defaults") << Values{25, 5, 15, 4} << "zh" << Values{25, 5, 15, 4};
    QTest::newRow("custom, English") << Values{50, 10, 30, 2} << "en" << Values{50, 10, 30, 2};
    // 300 becomes 240, and so does 241, just one above the limit. 1 is the minimum and stays, and
    // 30 becomes 20. Save then stores the clamped values, although no one edited a field.
    QTest::newRow("above the maxima are clamped") << Values{300, 241, 1, 30} << "de" << Values{240, 240, 1, 20};
}

void TestSettingsWindow::shows_engine_values_and_saves_them()
{
    QFETCH(Values, engine);
    QFETCH(QString, language);
    QFETCH(Values, expected);

    // Comes before the window is made, so the window is built in that language and selects it in
    // its box.
    Translator::setup(language);
    TimerEngine timer(TimerConfig(engine.focus, engine.short_break, engine.long_break, engine.every));
    SettingsWindow window(&timer);
    window.show();
    const Ui u = ui(window);

    // Compared field by field: Values has no comparison of its own, and this way a failure names
    // the field that differs.
    const Values values = shown(u);
    QCOMPARE(values.focus, expected.focus);
    QCOMPARE(values.short_break, expected.short_break);
    QCOMPARE(values.long_break, expected.long_break);
    QCOMPARE(values.every, expected.every);
    QCOMPARE(u.language->currentData().toString(), language);

    u.save->click();
    const QJsonObject stored = stored_config();
    QCOMPARE(stored.value(QStringLiteral("focus_minutes")).toInt(), expected.focus);
    QCOMPARE(stored.value(QStringLiteral("short_break_minutes")).toInt(), expected.short_break);
    QCOMPARE(stored.value(QStringLiteral("long_break_minutes")).toInt(), expected.long_break);
    QCOMPARE(stored.value(QStringLiteral("long_break_every_focus")).toInt(), expected.every);
    QCOMPARE(stored.value(QStringLiteral("language")).toString(), language);
    // The engine has to end up with the same clamped values as the file, so that both agree after
    // a restart.
    QCOMPARE(timer.config(), TimerConfig(expected.focus, expected.short_break, expected.long_break, expected.every));
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), int(QDialog::Accepted));
}

// The announced column says whether Save must emit language_changed. The language is stored in
// either case.
void TestSettingsWindow::save_switches_language_only_when_changed_data()
{
    QTest::addColumn<QString>("active");
    QTest::addColumn<QString>("pick"); // empty: leave the box as the window showed it
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("announced");

    QTest::newRow("unchanged") << "zh"
                               << ""
                               << "zh" << false;
    QTest::newRow("changed") << "zh"
                             << "ja"
                             << "ja" << true;
    // An active code outside the list leaves the first entry selected; saving
    // stores it and, as it differs, switches to it.
    QTest::newRow("unknown active code") << "xx"
                                         << ""
                                         << "zh" << true;
}

void TestSettingsWindow::save_switches_language_only_when_changed()
{
    QFETCH(QString, active);
    QFETCH(QString, pick);
    QFETCH(QString, expected);
    QFETCH(bool, announced);

    Translator::setup(active);
    TimerEngine timer;
    SettingsWindow window(&timer);
    window.show();
    const Ui u = ui(window);
    if (!pick.isEmpty())
        select(u.language, pick);
    // Made after the pick, so it counts only what Save itself emits.
    QSignalSpy changed(&timer, &TimerEngine::language_changed);

    u.save->click();

    QCOMPARE(stored_config().value(QStringLiteral("language")).toString(), expected);
    QCOMPARE(Translator::instance().language(), announced ? expected : active);
    if (announced) {
        // Exactly one signal: a second would retranslate every listener twice for one save.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), expected);
    } else {
        QCOMPARE(changed.count(), 0);
    }
    QVERIFY(!window.isVisible());
}

void TestSettingsWindow::save_writes_file_before_anything_changes_in_memory()
{
    TimerEngine timer;
    // A phase has to be running, so that the new focus length shows at once as a tick.
    timer.start_focus();
    SettingsWindow window(&timer);
    // What the application's wiring does on a language change.
    connect(&timer, &TimerEngine::language_changed, &window, &SettingsWindow::retranslate_ui);
    // The window's slot was connected first and Qt calls slots in the order of connection, so the
    // window is already retranslated when the handler below records the change.
    window.show();
    const Ui u = ui(window);
    u.focus->setValue(40);
    u.every->setValue(6);
    select(u.language, QStringLiteral("en"));

    QStringList events;
    // Both handlers run inside the click on Save, as direct calls, so they see the state halfway
    // through. At the tick the file already holds the new values while the language is still the
    // old one.
    connect(&timer, &TimerEngine::tick, this, [&](const PhaseRun &run) {
        events << QStringLiteral("tick");
        // 40 minutes are 2400 seconds: the running phase takes the new length instead of finishing
        // with the old 25 minutes.
        QCOMPARE(run.total_seconds(), qint64(40 * 60));
        QCOMPARE(stored_config().value(QStringLiteral("focus_minutes")).toInt(), 40);
        QCOMPARE(Translator::instance().language(), QStringLiteral("zh"));
    });
    connect(&timer, &TimerEngine::language_changed, this, [&](const QString &code) {
        events << QStringLiteral("language_changed:") + code;
        // By now the translator has switched and the engine holds the whole new config, so a
        // listener can read either. The window closes only after this.
        QCOMPARE(Translator::instance().language(), QStringLiteral("en"));
        QCOMPARE(timer.config(), TimerConfig(40, 5, 15, 6));
        QVERIFY(window.isVisible());
    });

    u.save->click();

    // Each signal comes once and in this order: engine first, language last.
    QCOMPARE(events, QStringList({"tick", "language_changed:en"}));
    QCOMPARE(stored_config().value(QStringLiteral("long_break_every_focus")).toInt(), 6);
    // Retranslated before it closed, and the rebuilt box still holds the choice.
    QCOMPARE(window.windowTitle(), QStringLiteral("Settings"));
    QCOMPARE(u.language->currentData().toString(), QStringLiteral("en"));
    QCOMPARE(u.language->currentText(), QStringLiteral("English"));
    QVERIFY(!window.isVisible());
}

void TestSettingsWindow::restore_default_and_cancel_touch_nothing_outside()
{
    // Each value differs from its default, so restoring the defaults visibly changes all four
    // fields.
    const TimerConfig custom(30, 10, 20, 3);
    TimerEngine timer(custom);
    SettingsWindow window(&timer);
    window.show();
    const Ui u = ui(window);
    QSignalSpy changed(&timer, &TimerEngine::language_changed);
    // Picked before the restore to show that the restore resets the numbers alone and leaves the
    // language choice.
    select(u.language, QStringLiteral("fr"));

    u.restore->click();
    const Values values = shown(u);
    QCOMPARE(values.focus, 25);
    QCOMPARE(values.short_break, 5);
    QCOMPARE(values.long_break, 15);
    QCOMPARE(values.every, 4);
    QCOMPARE(u.language->currentData().toString(), QStringLiteral("fr"));
    QVERIFY(window.isVisible());

    u.cancel->click();
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), int(QDialog::Rejected));
    // Neither button may write: the home was new, so the mere presence of the file would give a
    // write away.
    QVERIFY(!QFile::exists(config_path()));
    QCOMPARE(timer.config(), custom);
    QCOMPARE(Translator::instance().language(), QStringLiteral("zh"));
    QCOMPARE(changed.count(), 0);

    // The abandoned edits are gone when it opens again.
    window.show();
    // Showing the window loads the fields from the engine again, hence 30 and not the restored 25
    // that was cancelled.
    const Values reopened = shown(u);
    QCOMPARE(reopened.focus, 30);
    QCOMPARE(reopened.short_break, 10);
    QCOMPARE(reopened.long_break, 20);
    QCOMPARE(reopened.every, 3);
    QCOMPARE(u.language->currentData().toString(), QStringLiteral("zh"));
}

void TestSettingsWindow::enter_saves_data()
{
    QTest::addColumn<QString>("widget");
    QTest::newRow("spin box") << "spin_short";
    QTest::newRow("language box") << "combo_lang";
}

void TestSettingsWindow::enter_saves()
{
    QFETCH(QString, widget);

    TimerEngine timer;
    SettingsWindow window(&timer);
    window.show();
    // The keyboard focus set below needs a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Differs from the default 5, so the 7 found later can only come from this edit being saved.
    ui(window).short_break->setValue(7);
    auto *target = window.findChild<QWidget *>(widget);
    QVERIFY(target);
    target->setFocus();

    // The key goes to the field and not to the button: the field has to let it through to the
    // dialog for Save to be pressed.
    QTest::keyClick(target, Qt::Key_Return);

    QCOMPARE(stored_config().value(QStringLiteral("short_break_minutes")).toInt(), 7);
    QCOMPARE(timer.config().short_break_minutes(), 7);
    QVERIFY(!window.isVisible());
}

void TestSettingsWindow::failed_save_keeps_engine_language_and_edits()
{
    // A data directory below a plain file cannot be created, whoever runs the test.
    const QString blocker = _home->filePath(QStringLiteral("not-a-directory"));
    write_file(blocker, "x");
    // config.json lies under the data home, whereas zelmo.conf lies under the config home, so this
    // blocks the one file and leaves the other writable.
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));

    TimerEngine timer;
    // With a phase running, a config that was applied in spite of the failure would show as a
    // tick.
    timer.start_focus();
    SettingsWindow window(&timer);
    window.show();
    const Ui u = ui(window);
    u.focus->setValue(40);
    select(u.language, QStringLiteral("en"));
    QSignalSpy ticks(&timer, &TimerEngine::tick);
    QSignalSpy changed(&timer, &TimerEngine::language_changed);
    // Drops what was logged during the set-up, so the list compared below holds only what Save
    // reports.
    _warnings->take();

    u.save->click();

    QCOMPARE(timer.config(), TimerConfig());
    QCOMPARE(ticks.count(), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(Translator::instance().language(), QStringLiteral("zh"));
    QVERIFY(window.isVisible());
    QCOMPARE(u.focus->value(), 40);
    QCOMPARE(u.language->currentData().toString(), QStringLiteral("en"));

    // Makes sure the path really lies below the plain file; otherwise the failure would have some
    // other cause than the one set up.
    QVERIFY(config_path().startsWith(blocker));
    QCOMPARE(_warnings->take(), QStringList{"zelmo_app.config_store: failed to save config to " + config_path()});

    // The user is told, in the interface language, which file could not be written.
    auto *box = window.findChild<QMessageBox *>(QStringLiteral("save_failed"));
    // The click has returned and the box is still open, so the message does not block the caller.
    // A box run with its own event loop would hang the test at the click.
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->text(), QStringLiteral("设置未保存：无法写入 ") + QDir::toNativeSeparators(config_path()));
    // Dismissing the message closes the message alone: the edits stay in the window, ready for
    // another try.
    box->accept();
    QVERIFY(window.isVisible());
    QCOMPARE(u.focus->value(), 40);
}

void TestSettingsWindow::retranslate_rebuilds_language_box_keeping_selection()
{
    TimerEngine timer;
    SettingsWindow window(&timer);
    const Ui u = ui(window);
    u.long_break->setValue(33);
    // The box holds fr while the program switches to en below. A retranslation has to keep this
    // unsaved choice and not jump to the active language.
    select(u.language, QStringLiteral("fr"));
    QSignalSpy index_changed(u.language, &QComboBox::currentIndexChanged);

    Translator::switch_language(QStringLiteral("en"));
    window.retranslate_ui();

    // Clearing and refilling a combo box normally emits this signal. None may come out, or a
    // listener would take the rebuild for a choice by the user.
    QCOMPARE(index_changed.count(), 0);
    QCOMPARE(u.language->count(), 6);
    QCOMPARE(u.language->currentData().toString(), QStringLiteral("fr"));
    QCOMPARE(u.language->currentText(), QStringLiteral("Français"));
    QStringList codes, names;
    for (int i = 0; i < u.language->count(); ++i) {
        codes << u.language->itemData(i).toString();
        names << u.language->itemText(i);
    }
    QCOMPARE(codes, QStringList({"zh", "en", "ja", "ru", "fr", "de"}));
    QCOMPARE(names, NATIVE_NAMES);
    QCOMPARE(u.long_break->value(), 33);

    QCOMPARE(window.windowTitle(), QStringLiteral("Settings"));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("hint"))->text(),
             QStringLiteral("Changes take effect as soon as you press Save."));
    // The labels are looked up through the fields they belong to, which also checks that each text
    // stands beside the right field.
    auto *form = window.findChild<QFormLayout *>();
    QVERIFY(form);
    const QList<std::pair<QWidget *, QString>> rows = {
        {u.focus, "Focus (minutes)"},
        {u.short_break, "Short break (minutes)"},
        {u.long_break, "Long break (minutes)"},
        {u.every, "Long break after every n focus phases"},
        {u.language, "Language"},
    };
    for (const auto &[field, text] : rows)
        QCOMPARE(qobject_cast<QLabel *>(form->labelForField(field))->text(), text);
    QCOMPARE(u.restore->text(), QStringLiteral("Restore defaults"));
    QCOMPARE(u.cancel->text(), QStringLiteral("Cancel"));
    QCOMPARE(u.save->text(), QStringLiteral("Save"));
}

void TestSettingsWindow::close_hides_and_keeps_window()
{
    TimerEngine timer;
    // Made on the heap and held by a QPointer, which turns null if closing the window deletes it.
    QPointer<SettingsWindow> window = new SettingsWindow(&timer);
    QVERIFY(!window->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(window->minimumWidth() >= 420);
    window->show();
    window->close();
    // A deleteLater takes effect only when the event loop delivers it. Sending such events by hand
    // carries out a pending deletion now, so the check below would notice it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window);
    QVERIFY(!window->isVisible());
    window->show();
    QVERIFY(window->isVisible());
    delete window;
}

void TestSettingsWindow::restoring_from_minimised_keeps_edits()
{
    TimerEngine timer;
    SettingsWindow window(&timer);
    const Ui u = ui(window);
    window.show();
    u.focus->setValue(42);
    auto *autostart = window.findChild<QCheckBox *>(QStringLiteral("check_autostart"));
    autostart->setFocus();

    // The window system shows a restored window again: the edit and the focus stay.
    QShowEvent restored;
    // Marks the event as coming from the window system, which is what tells a restored window from
    // one the program shows.
    QSpontaneKeyEvent::setSpontaneous(&restored);
    QApplication::instance()->notify(&window, &restored); // sendEvent would clear the flag
    QCOMPARE(u.focus->value(), 42);
    QCOMPARE(window.focusWidget(), autostart);

    // Closed and opened again from the menu: back to the engine's values, from the first field.
    window.hide();
    // This show comes from the program and lacks that flag, so the window loads its values anew
    // and puts the focus back on the first field.
    window.show();
    QCOMPARE(u.focus->value(), timer.config().focus_minutes());
    QCOMPARE(window.focusWidget(), u.focus);
}

// After a switch in the open window every text fits as in a window opened in
// that language: no label, box or list entry is cut.
void TestSettingsWindow::switched_language_fits_every_text()
{
    TranslatorInternals::set_translations_dir(QString()); // the real translations
    TimerEngine timer;
    SettingsWindow window(&timer);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // ru stands in the list twice: it is reached once from en and once from zh, so a size left
    // over from the language before would show in either case.
    for (const char *code : {"en", "ru", "fr", "de", "ja", "zh", "ru"}) {
        Translator::switch_language(QString::fromLatin1(code));
        window.retranslate_ui();
        // Layouts are recalculated through posted events; without this the sizes measured below
        // would still be those of the last language.
        QApplication::processEvents();
        const QString where = QString::fromLatin1(code) + QLatin1Char(' ');
        for (QLabel *label : window.findChildren<QLabel *>()) {
            // A wrapped label may be narrow but needs the height that its width calls for; a label
            // on one line needs its full width.
            if (label->wordWrap()) {
                QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(where + label->text()));
            } else {
                QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(where + label->text()));
            }
        }
        // The search returns every child widget, inner parts of the fields included, so only the
        // three kinds that carry a text or value of their own are measured. The message gives the
        // sizes, as the cause is often the window's width.
        for (QWidget *field : window.findChildren<QWidget *>()) {
            if (qobject_cast<QSpinBox *>(field) || qobject_cast<QComboBox *>(field)
                || qobject_cast<QPushButton *>(field))
                QVERIFY2(field->width() >= field->sizeHint().width(),
                         qPrintable(where + field->objectName()
                                    + QStringLiteral(" %1<%2 window %3 hint %4")
                                          .arg(field->width())
                                          .arg(field->sizeHint().width())
                                          .arg(window.width())
                                          .arg(window.sizeHint().width())));
        }
        auto *box = ui(window).language;
        const QFontMetrics metrics(box->font());
        // The size hint of the list's column has to cover each entry, so the widest name decides.
        for (int i = 0; i < box->count(); ++i)
            QVERIFY2(box->view()->sizeHintForColumn(0) >= metrics.horizontalAdvance(box->itemText(i)),
                     qPrintable(where + box->itemText(i)));
        // The list gets its real width only when it opens, so it has to be shown before the
        // viewport can be measured.
        box->showPopup();
        QVERIFY2(box->view()->viewport()->width() >= box->view()->sizeHintForColumn(0),
                 qPrintable(where + QString::number(box->view()->viewport()->width())));
        // Closed again before the next switch refills the box.
        box->hidePopup();
    }
    TranslatorInternals::set_translations_dir(_translations.path());
}

// Tiling compositors float a window whose minimum and maximum sizes are
// equal; in every language that size holds all of the window's texts.
void TestSettingsWindow::size_is_fixed_to_contents()
{
    TranslatorInternals::set_translations_dir(QString());
    TimerEngine timer;
    SettingsWindow window(&timer);
    // The window is never shown here: the fixed size has to be right after each retranslation
    // alone, before any show event.
    for (const char *code : {"zh", "en", "ja", "ru", "fr", "de"}) {
        Translator::switch_language(QString::fromLatin1(code));
        window.retranslate_ui();
        // Equal limits only prove that the size is fixed. The checks below prove that it is also
        // large enough, at least 420 wide and no smaller than the layout needs.
        QCOMPARE(window.minimumSize(), window.maximumSize());
        QVERIFY2(window.width() >= 420, code);
        QVERIFY2(window.width() >= window.minimumSizeHint().width(), code);
        QVERIFY2(window.height() >= window.minimumSizeHint().height(), code);
    }
    TranslatorInternals::set_translations_dir(_translations.path());
}

void TestSettingsWindow::languages_are_named_in_their_own_language_data()
{
    QTest::addColumn<QString>("code");
    // The code serves both as the row's name, so that a failure names the language, and as its
    // value.
    for (const char *code : {"zh", "en", "ja", "ru", "fr", "de"})
        QTest::newRow(code) << QString::fromLatin1(code);
}

void TestSettingsWindow::languages_are_named_in_their_own_language()
{
    QFETCH(QString, code);
    TranslatorInternals::set_translations_dir(QString());
    // Comes before the window is made: this test covers the names as first built, while the
    // retranslation test covers the rebuilt ones.
    Translator::switch_language(code);
    TimerEngine timer;
    SettingsWindow window(&timer);
    const Ui u = ui(window);
    QStringList names;
    for (int i = 0; i < u.language->count(); ++i)
        names << u.language->itemText(i);
    // The same list is expected under all six languages, so a name that went through the
    // translator would fail in some row.
    QCOMPARE(names, NATIVE_NAMES);
    QCOMPARE(u.language->currentData().toString(), code);
    TranslatorInternals::set_translations_dir(_translations.path());
}

// Qt's own buttons speak zelmo's language, and switch with it.
void TestSettingsWindow::qt_texts_follow_the_language()
{
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Looks at the German file alone and takes it as a sign that the French one is installed too.
    if (!QFile::exists(dir + QStringLiteral("/qtbase_de.qm")))
        QSKIP("Qt's translations are not installed (Debian: qt6-translations-l10n)");
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    // Qt's widgets retranslate on the LanguageChange event that the switch posts.
    const auto cancel_text = [&box] {
        QCoreApplication::sendPostedEvents();
        return box.button(QDialogButtonBox::Cancel)->text();
    };
    Translator::switch_language(QStringLiteral("de"));
    QCOMPARE(cancel_text(), QStringLiteral("Abbrechen"));
    Translator::switch_language(QStringLiteral("en"));
    // Qt's source texts are English, so this word comes back only if the German texts have really
    // been removed.
    QCOMPARE(cancel_text(), QStringLiteral("Cancel"));
    Translator::switch_language(QStringLiteral("fr"));
    QCOMPARE(cancel_text(), QStringLiteral("Annuler"));
    Translator::setup(QStringLiteral("xx")); // no such file: Qt's source texts
    QCOMPARE(cancel_text(), QStringLiteral("Cancel"));
}

// The box shows the platform's record as it is now and changes it on Save
// only; config.json gains nothing. A record of the user's own stays theirs.
void TestSettingsWindow::start_at_log_in_follows_the_record()
{
    TimerEngine timer;
    SettingsWindow window(&timer);
    window.show();
    auto *box = window.findChild<QCheckBox *>(QStringLiteral("check_autostart"));
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("登录时启动"));
    QVERIFY(!box->isChecked());
    QVERIFY(box->isEnabled());
    QCOMPARE(box->toolTip(), QString());
    // The desktop entry in the autostart folder is the record itself. The box has to follow this
    // file, not a copy kept elsewhere.
    const QString entry = _home->config_home() + QStringLiteral("/autostart/zelmo.desktop");

    box->setChecked(true);
    // Ticking the box is only an edit; the entry appears with Save.
    QVERIFY(!QFileInfo::exists(entry));
    ui(window).save->click();
    // The cast lets a failed comparison print the values, which it cannot do for a scoped enum it
    // knows no text for.
    QCOMPARE(int(autostart::state()), int(autostart::State::ours));
    // The line breaks on both sides make this match the whole Exec line, so an extra argument
    // would fail.
    QVERIFY2(read_file(entry).contains(
                 "\nExec=" + QFile::encodeName(autostart::desktop_exec(autostart::program_to_start())) + "\n"),
             read_file(entry).constData());
    // QJsonObject gives its keys in alphabetical order, so the list must be kept sorted. A key for
    // the log-in start would make it longer and fail.
    QCOMPARE(stored_config().keys(), (QStringList{"focus_minutes", "language", "long_break_every_focus",
                                                  "long_break_minutes", "short_break_minutes"}));

    window.show();
    QVERIFY(box->isChecked());
    box->setChecked(false);
    ui(window).cancel->click();
    // Cancel must leave the entry in place although the box was cleared.
    QVERIFY(QFileInfo::exists(entry));
    window.show();
    QVERIFY(box->isChecked());
    box->setChecked(false);
    ui(window).save->click();
    // Saving with the box cleared removes the file altogether instead of leaving a disabled entry
    // behind.
    QVERIFY(!QFileInfo::exists(entry));

    // The entry starts zelmo with arguments of its own, so it counts as the user's: the box shows
    // it as on but cannot be changed.
    write_file(entry, "[Desktop Entry]\nType=Application\nExec=/usr/local/bin/zelmo -style fusion\n");
    window.show();
    QVERIFY(box->isChecked());
    QVERIFY(!box->isEnabled());
    // Greyed, it says why, in the interface language.
    const QString own_entry =
        QStringLiteral("已有你自己的登录启动项（%1），zelmo 不会改动它。").arg(autostart::location());
    QCOMPARE(box->toolTip(), own_entry);
    Translator::switch_language(QStringLiteral("en"));
    window.retranslate_ui();
    // The window stays open during the switch, so the retranslation has to renew the tooltip too,
    // with the path filled in again.
    QCOMPARE(box->toolTip(), QStringLiteral("A log-in entry of your own is in place (%1); zelmo leaves it as it is.")
                                 .arg(autostart::location()));
    ui(window).save->click();
    // Compared byte for byte: a Save with the greyed box must not even rewrite the entry in
    // another form.
    QCOMPARE(read_file(entry),
             QByteArray("[Desktop Entry]\nType=Application\nExec=/usr/local/bin/zelmo -style fusion\n"));
}

void TestSettingsWindow::sound_box_shows_and_saves_the_preference_data()
{
    QTest::addColumn<QByteArray>("stored"); // zelmo.conf; null: none
    QTest::addColumn<bool>("given");        // constructed with the running program's preferences
    QTest::addColumn<bool>("shown");

    QTest::newRow("nothing stored: on") << QByteArray() << false << true;
    QTest::newRow("stored off") << QByteArray("[notify]\nsound=false\n") << false << false;
    QTest::newRow("stored maybe: on") << QByteArray("[notify]\nsound=maybe\n") << false << true;
    // What the running program uses wins over the file.
    QTest::newRow("running program's off") << QByteArray("[notify]\nsound=true\n") << true << false;
}

// The box shows the preference; Cancel forgets an edit, Save stores it beside
// config.json (which gains no key of it) and hands it on once.
void TestSettingsWindow::sound_box_shows_and_saves_the_preference()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, given);
    QFETCH(bool, shown);
    const QString conf = _home->config_home() + QStringLiteral("/zelmo/zelmo.conf");
    // A null array means no file at all, which is a different case from an empty file.
    if (!stored.isNull())
        write_file(conf, stored);
    _warnings.reset(); // one log at a time
    WarningLog warnings("zelmo_app.preferences");

    TimerEngine timer;
    // Collects what the window hands on, so the test can tell no call, one call and repeated calls
    // apart.
    QList<Preferences> saved;
    Preferences running;
    running.notify.sound = false;
    // With preferences given, the window shows those and reports each save through the callback.
    // Without them it has to read the stored ones itself and has no one to tell.
    std::unique_ptr<SettingsWindow> window =
        given ? std::make_unique<SettingsWindow>(&timer, running, [&saved](const Preferences &p) { saved << p; })
              : std::make_unique<SettingsWindow>(&timer);
    window->show();
    auto *box = window->findChild<QCheckBox *>(QStringLiteral("check_sound"));
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("阶段结束时播放声音"));
    QCOMPARE(box->isChecked(), shown);
    // The row with maybe logs a warning while it is read. It is dropped here, so the last check
    // sees only what comes later.
    warnings.take();

    // Always the opposite of what is shown, so each row makes a real edit whichever way it starts.
    box->setChecked(!shown);
    ui(*window).cancel->click();
    window->show();
    QCOMPARE(box->isChecked(), shown);
    // A cancelled edit must not reach the running program either.
    QVERIFY(saved.isEmpty());

    box->setChecked(!shown);
    ui(*window).save->click();
    QVERIFY(!window->isVisible());
    // Read back from the file by a fresh load, apart from what the window itself remembers.
    QCOMPARE(preferences::load().notify.sound, !shown);
    QCOMPARE(saved.size(), given ? 1 : 0);
    if (given)
        QCOMPARE(saved.first().notify.sound, !shown);
    QCOMPARE(stored_config().keys(), (QStringList{"focus_minutes", "language", "long_break_every_focus",
                                                  "long_break_minutes", "short_break_minutes"}));
    window->show();
    QCOMPARE(box->isChecked(), !shown);
    // Also covers the row with maybe: the save replaced the bad value, so nothing warns any more.
    QCOMPARE(warnings.take(), QStringList());
}

// A store that cannot be written is told as config.json is, before anything
// else is written or changes.
void TestSettingsWindow::unwritable_preferences_change_nothing()
{
    // Its folder cannot be made below a plain file, whoever runs the test.
    write_file(_home->config_home() + QStringLiteral("/zelmo"), "not a folder");
    _warnings.reset(); // one log at a time
    WarningLog warnings("zelmo_app.preferences");
    TimerEngine timer;
    QList<Preferences> saved;
    // The callback is given so that a call made in spite of the failure would be recorded.
    SettingsWindow window(&timer, Preferences(), [&saved](const Preferences &p) { saved << p; });
    window.show();
    const Ui u = ui(window);
    u.focus->setValue(40);
    select(u.language, QStringLiteral("en"));
    auto *sound = window.findChild<QCheckBox *>(QStringLiteral("check_sound"));
    sound->setChecked(false);

    u.save->click();

    const QString where = preferences::location();
    QCOMPARE(warnings.take(), QStringList{"zelmo_app.preferences: failed to save the preferences to " + where});
    auto *box = window.findChild<QMessageBox *>(QStringLiteral("save_failed"));
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->text(), QStringLiteral("设置未保存：无法写入 ") + where);
    // config.json could have been written in this home, so its absence shows that the preferences
    // are stored first and that their failure ends the save.
    QVERIFY(!QFile::exists(config_path()));
    QCOMPARE(timer.config(), TimerConfig());
    QCOMPARE(Translator::instance().language(), QStringLiteral("zh"));
    QVERIFY(saved.isEmpty());
    QVERIFY(window.isVisible());
    // The edits stay in the open window: sound off and 40 minutes, although neither was stored or
    // applied.
    QVERIFY(!sound->isChecked());
    QCOMPARE(u.focus->value(), 40);
}

void TestSettingsWindow::ranges_are_shown_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("zh") << "zh" << QStringLiteral("时长可设为 1–240 分钟，长休息频率可设为 1–20。");
    QTest::newRow("en") << "en"
                        << QStringLiteral("Durations can be 1–240 minutes, and a long break can come after 1–20 focus "
                                          "sessions.");
}

// What the boxes take is said beside them, as the boxes have it.
void TestSettingsWindow::ranges_are_shown()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    TranslatorInternals::set_translations_dir(QString());
    TimerEngine timer;
    SettingsWindow window(&timer);
    const Ui u = ui(window);
    // Ties the numbers in the expected sentences to the real limits: a changed maximum fails here,
    // and the sentences in the table then have to follow.
    QCOMPARE(u.focus->maximum(), 240);
    QCOMPARE(u.every->maximum(), 20);
    for (QSpinBox *spin : {u.focus, u.short_break, u.long_break, u.every})
        QCOMPARE(spin->minimum(), 1);
    Translator::switch_language(code);
    window.retranslate_ui();
    // Put back before the comparison, which leaves the test at once when it fails.
    TranslatorInternals::set_translations_dir(_translations.path());
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("ranges"))->text(), text);
}

// Widgets need a full QApplication, which this macro makes; the variant without a GUI would not
// do.
QTEST_MAIN(TestSettingsWindow)
#include "tst_settings_window.moc"
