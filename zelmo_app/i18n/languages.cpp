#include "zelmo_app/i18n/languages.h"

#include <QLocale>

namespace zelmo::languages {

const std::vector<Language> &all()
{
    // Not translated: a user who cannot read the current language still finds their own.
    static const std::vector<Language> list = {
        {QStringLiteral("zh"), QStringLiteral("中文")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("ru"), QStringLiteral("Русский")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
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

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
namespace {
// The locale that messages follow on POSIX systems, by the precedence of LC_ALL,
// LC_MESSAGES and LANG; empty when none is set.
QString posix_messages_locale()
{
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!qEnvironmentVariableIsEmpty(variable))
            return qEnvironmentVariable(variable);
    }
    return {};
}

bool is_c_locale(const QString &name)
{
    return name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX")
           || name.startsWith(QLatin1String("C."));
}
} // namespace
#endif

QString desktop_language()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (is_c_locale(posix_messages_locale()))
        return QStringLiteral("zh");
#endif
    return pick(QLocale::system().uiLanguages());
}

} // namespace zelmo::languages
