// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

#include "zelmo_app/core/text_mark.h"

#include <initializer_list>
#include <memory>
#include <utility>

namespace zelmo {

// Looks up the user-interface texts of one language. The Chinese source text
// is the key; a missing entry answers with the key itself.
class Translator
{
public:
    explicit Translator(const QString &language);

    QString language() const { return _language; }
    QString get(const QString &key) const;

    // Replaces the process-wide instance with a new one.
    static void setup(const QString &language);
    // Switch translator to a new language at runtime (no restart needed).
    static void switch_language(const QString &language);
    // The process-wide instance, created for "zh" on first use.
    static Translator &instance();
    static QString translate(const QString &key);

    // Where <code>.json files are looked for, first match wins: zelmo_app/i18n
    // beside the executable, then the copies built into the program.
    static QStringList translation_dirs();

private:
    void _load();

    QString _language;
    QHash<QString, QString> _strings;
    static std::unique_ptr<Translator> _inst;
};

// The translation of a Chinese source text in the current language.
QString _(const QString &key);
// The same for a UTF-8 source text kept in a ZELMO_TR_NOOP constant.
QString _(const char *key);

// The locale of the interface language, for numbers and dates.
QLocale interface_locale();
// Translated "n min" text.
QString format_minutes(qint64 minutes, const QLocale &locale);
// Translated "h min" text for a number of minutes.
QString format_duration(qint64 minutes, const QLocale &locale);

// A template with its named placeholders ("{phase}") replaced by the values, in
// one pass: a value that looks like a placeholder stays as it is.
QString fill(const QString &text, std::initializer_list<std::pair<const char *, QString>> values);

} // namespace zelmo
