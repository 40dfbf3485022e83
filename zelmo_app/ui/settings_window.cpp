// SPDX-License-Identifier: MIT
#include "zelmo_app/ui/settings_window.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "zelmo_app/core/logging.h"
#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/i18n/languages.h"
#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/storage/autostart.h"
#include "zelmo_app/storage/config_store.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace zelmo {

namespace {

// Shows a dialog for the timer's durations, the language, the sound and the start at login, and
// writes them out on Save. The fields are loaded from the engine, the translator, the kept
// preferences and the platform's autostart record, at construction and again at each show the
// program asks for. Edits live in the widgets alone until _on_save collects them, writes the
// preferences and then the config, and only after that updates the engine, the language and the
// autostart record. A language change rewrites the texts in place through retranslate_ui, which
// keeps the edits and sizes the window anew.
constexpr int MINIMUM_WIDTH = 420;

// These constants hold the source texts, not translations: each use passes them through _(), so
// the same constant gives the right text after a language change.
const char *const TITLE = ZELMO_TR_NOOP("设置");
const char *const HINT = ZELMO_TR_NOOP("修改后点击“保存”即可立即生效。");
const char *const LABEL_FOCUS = ZELMO_TR_NOOP("集中精力（分钟）");
const char *const LABEL_SHORT = ZELMO_TR_NOOP("短暂休息（分钟）");
const char *const LABEL_LONG = ZELMO_TR_NOOP("长休息（分钟）");
const char *const LABEL_LONG_EVERY = ZELMO_TR_NOOP("长休息频率（每完成 n 次专注）");
const char *const LABEL_LANG = ZELMO_TR_NOOP("语言");
const char *const CHECK_AUTOSTART = ZELMO_TR_NOOP("登录时启动");
const char *const AUTOSTART_FAILED = ZELMO_TR_NOOP("无法写入登录启动项：{path}");
const char *const BUTTON_DEFAULT = ZELMO_TR_NOOP("恢复默认");
const char *const BUTTON_CANCEL = ZELMO_TR_NOOP("取消");
const char *const BUTTON_SAVE = ZELMO_TR_NOOP("保存");
const char *const SAVE_FAILED = ZELMO_TR_NOOP("设置未保存：无法写入 {path}");
// The braces are filled from the spin boxes' own limits, so the sentence follows a changed range
// without being edited.
const char *const RANGES = ZELMO_TR_NOOP("时长可设为 {min}–{max} 分钟，长休息频率可设为 {every_min}–{every_max}。");
const char *const CHECK_SOUND = ZELMO_TR_NOOP("阶段结束时播放声音");
const char *const AUTOSTART_OWN_ENTRY = ZELMO_TR_NOOP("已有你自己的登录启动项（{path}），zelmo 不会改动它。");

// addRow() with a string creates the label itself and does not return it, so it is fetched back
// here for later retranslation. The result is null when the field has no label that is a QLabel.
QLabel *label_for(QFormLayout *form, QWidget *field)
{
    return qobject_cast<QLabel *>(form->labelForField(field));
}

} // namespace

// Loads the preferences itself and passes an empty callback, so saving then notifies nobody about
// them.
SettingsWindow::SettingsWindow(TimerEngine *engine, QWidget *parent)
    : SettingsWindow(engine, preferences::load(), {}, parent)
{
}

// The engine is kept as a plain pointer and is used again at each show and save, so it must
// outlive the window. The form is built first, then filled with values, then measured.
SettingsWindow::SettingsWindow(TimerEngine *engine, const Preferences &preferences,
                               PreferencesSaved on_preferences_saved, QWidget *parent)
    : QDialog(parent)
    , _engine(engine)
    , _preferences(preferences)
    , _on_preferences_saved(std::move(on_preferences_saved))
{
    setWindowTitle(_(TITLE));
    setMinimumWidth(MINIMUM_WIDTH);

    _hint = new QLabel(_(HINT), this);
    _hint->setObjectName(QStringLiteral("hint"));
    _hint->setWordWrap(true);
    _hint->setTextInteractionFlags(Qt::NoTextInteraction);

    _form = new QFormLayout;
    _form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    _spin_focus = _make_spinbox();
    _spin_focus->setObjectName(QStringLiteral("spin_focus"));
    _spin_short = _make_spinbox();
    _spin_short->setObjectName(QStringLiteral("spin_short"));
    _spin_long = _make_spinbox();
    _spin_long->setObjectName(QStringLiteral("spin_long"));
    _spin_long_every = _make_every_spinbox();
    _spin_long_every->setObjectName(QStringLiteral("spin_long_every"));

    _form->addRow(_(LABEL_FOCUS), _spin_focus);
    _lbl_focus = label_for(_form, _spin_focus);
    _form->addRow(_(LABEL_SHORT), _spin_short);
    _lbl_short = label_for(_form, _spin_short);
    _form->addRow(_(LABEL_LONG), _spin_long);
    _lbl_long = label_for(_form, _spin_long);
    _form->addRow(_(LABEL_LONG_EVERY), _spin_long_every);
    _lbl_long_every = label_for(_form, _spin_long_every);
    _ranges = new QLabel(this);
    _ranges->setObjectName(QStringLiteral("ranges"));
    _ranges->setWordWrap(true);
    _ranges->setTextInteractionFlags(Qt::NoTextInteraction);
    // Reads the limits of the focus and frequency boxes, so both must exist by now.
    _retranslate_ranges();
    _form->addRow(_ranges);

    _combo_lang = new QComboBox(this);
    _combo_lang->setObjectName(QStringLiteral("combo_lang"));
    // Wide enough for its longest entry in every language, and so is its list.
    _combo_lang->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    _fill_languages();
    _form->addRow(_(LABEL_LANG), _combo_lang);
    _lbl_lang = label_for(_form, _combo_lang);

    _check_sound = new QCheckBox(_(CHECK_SOUND), this);
    _check_sound->setObjectName(QStringLiteral("check_sound"));
    // The empty label puts the check box in the field column, in line with the boxes above.
    _form->addRow(QString(), _check_sound);

    _check_autostart = new QCheckBox(_(CHECK_AUTOSTART), this);
    _check_autostart->setObjectName(QStringLiteral("check_autostart"));
    _form->addRow(QString(), _check_autostart);

    _btn_default = new QPushButton(_(BUTTON_DEFAULT), this);
    _btn_default->setObjectName(QStringLiteral("btn_default"));
    _btn_cancel = new QPushButton(_(BUTTON_CANCEL), this);
    _btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    _btn_save = new QPushButton(_(BUTTON_SAVE), this);
    _btn_save->setObjectName(QStringLiteral("btn_save"));
    _btn_save->setDefault(true);
    connect(_btn_default, &QPushButton::clicked, this, &SettingsWindow::_on_restore_default);
    // Cancel restores nothing: the edits stay in the hidden widgets until the next show overwrites
    // them.
    connect(_btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_btn_save, &QPushButton::clicked, this, &SettingsWindow::_on_save);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(_btn_default);
    buttons->addStretch(1);
    buttons->addWidget(_btn_cancel);
    buttons->addWidget(_btn_save);

    auto *root = new QVBoxLayout(this);
    root->addWidget(_hint);
    root->addLayout(_form);
    root->addStretch(1);
    root->addLayout(buttons);

    // Writes to nearly every field, including the check boxes, so it has to run after all of them
    // are made.
    _sync_from_engine();
    _fit_to_texts();
}

void SettingsWindow::retranslate_ui()
{
    setWindowTitle(_(TITLE));
    _hint->setText(_(HINT));
    const std::pair<QLabel *, const char *> labels[] = {
        {_lbl_focus, LABEL_FOCUS},           {_lbl_short, LABEL_SHORT}, {_lbl_long, LABEL_LONG},
        {_lbl_long_every, LABEL_LONG_EVERY}, {_lbl_lang, LABEL_LANG},
    };
    // Labels come from label_for, which may return null.
    for (const auto &[label, source] : labels) {
        if (label)
            label->setText(_(source));
    }
    _retranslate_ranges();
    _check_sound->setText(_(CHECK_SOUND));
    _check_autostart->setText(_(CHECK_AUTOSTART));
    _retranslate_autostart_tip();
    _btn_default->setText(_(BUTTON_DEFAULT));
    _btn_cancel->setText(_(BUTTON_CANCEL));
    _btn_save->setText(_(BUTTON_SAVE));

    // Read before clear(), which drops the items and the selection with them. This is the choice
    // in the box, perhaps not saved yet, and not necessarily the translator's language.
    const QString selected = _current_language();
    // Rebuilding the items must not look like a choice made by the user.
    const QSignalBlocker blocker(_combo_lang);
    _combo_lang->clear();
    _fill_languages();
    _select_language(selected);

    // Texts of another length need another size: refit as a fresh window would be.
    _fit_to_texts();
}

// With the ranges set in this file the numbers are 1–240 minutes and 1–20 for the frequency. The
// focus box speaks for all three durations, which share _make_spinbox.
void SettingsWindow::_retranslate_ranges()
{
    _ranges->setText(fill(_(RANGES), {{"min", QString::number(_spin_focus->minimum())},
                                      {"max", QString::number(_spin_focus->maximum())},
                                      {"every_min", QString::number(_spin_long_every->minimum())},
                                      {"every_max", QString::number(_spin_long_every->maximum())}}));
}

// The tip explains why the box is greyed out, so it is empty while the box is enabled. The enabled
// state must be set before this is called.
void SettingsWindow::_retranslate_autostart_tip()
{
    _check_autostart->setToolTip(
        _check_autostart->isEnabled() ? QString() : fill(_(AUTOSTART_OWN_ENTRY), {{"path", autostart::location()}}));
}

void SettingsWindow::_fit_to_texts()
{
    // Drops the size hints cached for the old texts, so that sizeHint() below measures the current
    // ones.
    layout()->invalidate();
    layout()->activate();
    // Not adjustSize(): with a wrapping label it caps the width at two thirds
    // of the screen, which cuts the longer languages on small screens.
    QSize size = sizeHint().expandedTo(QSize(MINIMUM_WIDTH, 0));
    // The wrapping labels need more lines the narrower the window is, so the height is asked for
    // at the width just chosen.
    if (hasHeightForWidth())
        size.setHeight(std::max(size.height(), heightForWidth(size.width())));
    if (const QScreen *screen = this->screen())
        size = size.boundedTo(screen->availableSize());
    // Equal minimum and maximum sizes are what tiling compositors (sway,
    // Hyprland) float at their own size; a window without a parent is tiled
    // over the whole screen otherwise.
    setFixedSize(size);
}

void SettingsWindow::showEvent(QShowEvent *event)
{
    // Opening from the menu starts from the engine's values, in the first
    // field as a new window would; the window system's own show events
    // (restored from minimised) keep the edits and the focus.
    if (!event->spontaneous()) {
        // Edits left from an earlier cancelled opening are overwritten here.
        _sync_from_engine();
        _spin_focus->setFocus(Qt::OtherFocusReason);
    }
    QDialog::showEvent(event);
}

QSpinBox *SettingsWindow::_make_spinbox()
{
    auto *spin = new QSpinBox(this);
    // QSpinBox clamps to this range: a stored value of 300 would show as 240, and would be saved
    // as 240.
    spin->setRange(1, 240);
    spin->setSingleStep(1);
    spin->setAccelerated(true);
    return spin;
}

QSpinBox *SettingsWindow::_make_every_spinbox()
{
    auto *spin = new QSpinBox(this);
    // The lower limit of 1 means a long break after every focus; 0 cannot be entered.
    spin->setRange(1, 20);
    spin->setSingleStep(1);
    spin->setAccelerated(true);
    return spin;
}

// Each item shows the language's native name and carries its code as data, which is what selecting
// and saving go by. Items are appended, so a refill must clear the box first.
void SettingsWindow::_fill_languages()
{
    for (const languages::Language &language : languages::all())
        _combo_lang->addItem(language.native_name, language.code);
    // The drop-down list is otherwise only as wide as the box's own text area.
    QAbstractItemView *list = _combo_lang->view();
    // The frame takes room on both sides of the column, hence twice its width.
    list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth());
}

// A code that is not in the list leaves the current selection as it was.
void SettingsWindow::_select_language(const QString &code)
{
    for (int i = 0; i < _combo_lang->count(); ++i) {
        if (_combo_lang->itemData(i).toString() == code) {
            _combo_lang->setCurrentIndex(i);
            return;
        }
    }
}

void SettingsWindow::_sync_from_engine()
{
    const TimerConfig config = _engine->config();
    _spin_focus->setValue(config.focus_minutes());
    _spin_short->setValue(config.short_break_minutes());
    _spin_long->setValue(config.long_break_minutes());
    _spin_long_every->setValue(config.long_break_every_focus());
    _select_language(Translator::instance().language());
    _check_sound->setChecked(_preferences.notify.sound);
    // The platform's record, read afresh: the user may have changed it meanwhile.
    // One of their own is shown as it is and left to them.
    const autostart::State start = autostart::state();
    // No record gives an unticked box, zelmo's own a ticked one, and a foreign one a ticked box
    // that cannot be changed.
    _check_autostart->setChecked(start != autostart::State::none);
    _check_autostart->setEnabled(start != autostart::State::foreign);
    // Goes by the enabled state, so it follows setEnabled().
    _retranslate_autostart_tip();
}

// Empty when the box has no current item.
QString SettingsWindow::_current_language() const
{
    return _combo_lang->currentData().toString();
}

TimerConfig SettingsWindow::_values_to_timer_config() const
{
    const TimerConfig config(_spin_focus->value(), _spin_short->value(), _spin_long->value(),
                             _spin_long_every->value());
    // Called inside the try block of _on_save, so an exception from here ends in the save-failed
    // message with the engine untouched.
    config.validate();
    return config;
}

// Resets the four numbers only; language, sound and autostart keep their choices. Nothing is
// stored or applied until Save.
void SettingsWindow::_on_restore_default()
{
    const AppConfig defaults = default_config();
    _spin_focus->setValue(defaults.focus_minutes());
    _spin_short->setValue(defaults.short_break_minutes());
    _spin_long->setValue(defaults.long_break_minutes());
    _spin_long_every->setValue(defaults.long_break_every_focus());
}

void SettingsWindow::_on_save()
{
    // Nothing changes in memory before both stores are written; a failure
    // leaves the engine, the language, the sound and the open window with its
    // edits as they are (a config.json that fails after the preferences were
    // written leaves those for the next start).
    Preferences new_preferences = _preferences;
    // Changing a copy carries the other preferences over unchanged and leaves _preferences as it
    // was if the write fails.
    new_preferences.notify.sound = _check_sound->isChecked();
    if (!preferences::save(new_preferences)) {
        _tell_save_failed(preferences::location());
        return;
    }
    // Declared outside the try block because the handler names the path and the steps after it use
    // the config and the language.
    QString path;
    TimerConfig config;
    QString new_language;
    try {
        path = config_path();
        config = _values_to_timer_config();
        new_language = _current_language();
        save_config(AppConfig::from_timer_config(config, new_language), path);
    } catch (const std::exception &) {
        qCWarning(lcConfigStore, "failed to save config to %s", qUtf8Printable(path));
        _tell_save_failed(path);
        return;
    }

    TimerConfigOverrides overrides;
    overrides.focus_minutes = config.focus_minutes();
    overrides.short_break_minutes = config.short_break_minutes();
    overrides.long_break_minutes = config.long_break_minutes();
    overrides.long_break_every_focus = config.long_break_every_focus();
    _engine->update_config(overrides);
    // Replaced before the callback runs, and the next show takes the sound box's state from it.
    _preferences = new_preferences;
    if (_on_preferences_saved)
        _on_preferences_saved(_preferences);

    if (new_language != Translator::instance().language()) {
        // The translator switches before the signal goes out, so a slot that looks up texts gets
        // the new language.
        Translator::switch_language(new_language);
        Q_EMIT _engine->language_changed(new_language);
    }
    // On failure the window stays open under the message, but the settings above are already saved
    // and in effect; only the login entry is not.
    if (!_apply_autostart())
        return;
    accept();
}

// Returns true when the record already matches, belongs to the user or was changed as wanted, and
// false only after telling the user of a failure.
bool SettingsWindow::_apply_autostart()
{
    const autostart::State start = autostart::state();
    const bool wanted = _check_autostart->isChecked();
    // The state is read again because it may have changed since the window was shown. Ticked with
    // zelmo's own record compares true with true, unticked with none false with false, and neither
    // writes anything; ticked with none goes on to enable, unticked with zelmo's own to disable.
    if (start == autostart::State::foreign || wanted == (start == autostart::State::ours))
        return true;
    if (wanted ? autostart::enable(autostart::program_to_start()) : autostart::disable())
        return true;
    const QString where = autostart::location();
    qCWarning(lcApp, "failed to change the autostart record %s", qUtf8Printable(where));
    _tell(fill(_(AUTOSTART_FAILED), {{"path", where}}));
    return false;
}

void SettingsWindow::_tell_save_failed(const QString &path)
{
    // Opened, not exec'd: the dialog and its edits stay as they are behind the box.
    _tell(fill(_(SAVE_FAILED), {{"path", QDir::toNativeSeparators(path)}}));
}

void SettingsWindow::_tell(const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("save_failed"));
    // open() returns at once, so the box must live on the heap past this function; it deletes
    // itself when closed, or goes with its parent window.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace zelmo
