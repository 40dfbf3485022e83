// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QString>

#include "zelmo_app/storage/preferences.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QShowEvent;
class QSpinBox;

namespace zelmo {

class TimerConfig;
class TimerEngine;

// Edits the four timer values, the interface language, zelmo's own
// preferences and the start at log-in. Save writes zelmo's preferences,
// config.json and the platform's autostart record and applies everything to
// the running program at once.
class SettingsWindow : public QDialog
{
    Q_OBJECT

public:
    // What Save does with new preferences once they are stored.
    using PreferencesSaved = std::function<void(const Preferences &)>;

    // Shows the stored preferences.
    explicit SettingsWindow(TimerEngine *engine, QWidget *parent = nullptr);
    // Shows `preferences`, those the running program uses.
    SettingsWindow(TimerEngine *engine, const Preferences &preferences, PreferencesSaved on_preferences_saved,
                   QWidget *parent = nullptr);

    // Resets every visible text to the current language; keeps values and selection.
    void retranslate_ui();

protected:
    // Reloads the values from the engine when opened, so abandoned edits never
    // reappear; a restore from minimised keeps what is being edited.
    void showEvent(QShowEvent *event) override;

private:
    QSpinBox *_make_spinbox();
    QSpinBox *_make_every_spinbox();
    void _fill_languages();
    void _select_language(const QString &code);
    void _sync_from_engine();
    void _fit_to_texts();
    QString _current_language() const;
    TimerConfig _values_to_timer_config() const;
    void _on_restore_default();
    void _on_save();
    // A warning box naming the file; the dialog stays open with the user's values.
    void _tell_save_failed(const QString &path);
    // The log-in start as the box asks; false (and the user told) when it cannot be changed.
    bool _apply_autostart();
    void _tell(const QString &text);
    void _retranslate_ranges();
    // Why the box is greyed when it is: the user's own entry.
    void _retranslate_autostart_tip();

    TimerEngine *_engine;
    Preferences _preferences;
    PreferencesSaved _on_preferences_saved;
    QLabel *_hint = nullptr;
    QLabel *_ranges = nullptr;
    QFormLayout *_form = nullptr;
    QSpinBox *_spin_focus = nullptr;
    QSpinBox *_spin_short = nullptr;
    QSpinBox *_spin_long = nullptr;
    QSpinBox *_spin_long_every = nullptr;
    QLabel *_lbl_focus = nullptr;
    QLabel *_lbl_short = nullptr;
    QLabel *_lbl_long = nullptr;
    QLabel *_lbl_long_every = nullptr;
    QLabel *_lbl_lang = nullptr;
    QComboBox *_combo_lang = nullptr;
    QCheckBox *_check_sound = nullptr;
    QCheckBox *_check_autostart = nullptr;
    QPushButton *_btn_default = nullptr;
    QPushButton *_btn_cancel = nullptr;
    QPushButton *_btn_save = nullptr;
};

} // namespace zelmo
