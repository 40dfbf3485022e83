// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QString>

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

// Edits the four timer values, the interface language and the start at
// log-in. Save writes config.json and the platform's autostart record and
// applies everything to the running engine at once.
class SettingsWindow : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsWindow(TimerEngine *engine, QWidget *parent = nullptr);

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

    TimerEngine *_engine;
    QLabel *_hint = nullptr;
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
    QCheckBox *_check_autostart = nullptr;
    QPushButton *_btn_default = nullptr;
    QPushButton *_btn_cancel = nullptr;
    QPushButton *_btn_save = nullptr;
};

} // namespace zelmo
