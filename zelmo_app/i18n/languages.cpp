// SPDX-License-Identifier: MIT
#include "zelmo_app/i18n/languages.h"

#include <QLocale>

#include "zelmo_app/platform/messages_locale.h"

namespace zelmo::languages {

const std::vector<Language> &all()
{
    // Not translated: a user who cannot read the current language still finds their own.
    static const std::vector<Language> list = {
        {QStringLiteral("zh"), QStringLiteral("中文")},     {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},   {QStringLiteral("ru"), QStringLiteral("Русский")},
        {QStringLiteral("fr"), QStringLiteral("Français")}, {QStringLiteral("de"), QStringLiteral("Deutsch")},
    };
    return list;
}

QString pick(const QStringList &ui_languages)
{
    for (const QString &name : ui_languages) {
        // "de-AT", "de_AT.UTF-8", "zh-Hant-TW": the language is the first subtag.
        const QString code = name.section(QLatin1Char('-'), 0, 0)
                                 .section(QLatin1Char('_'), 0, 0)
                                 .section(QLatin1Char('.'), 0, 0)
                                 .section(QLatin1Char('@'), 0, 0)
                                 .toLower();
        for (const Language &language : all()) {
            if (language.code == code)
                return code;
        }
    }
    return QStringLiteral("zh");
}

namespace {
bool is_c_locale(const QString &name)
{
    return name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX")
           || name.startsWith(QLatin1String("C."));
}
} // namespace

QString desktop_language()
{
    // The C locale sets no language: the program's own, Chinese, then.
    if (const std::optional<QString> locale = platform::messages_locale(); locale && is_c_locale(*locale))
        return QStringLiteral("zh");
    return pick(QLocale::system().uiLanguages());
}

} // namespace zelmo::languages
