// SPDX-License-Identifier: MIT
#include "zelmo_app/i18n/translator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QStringDecoder>
#include <QTranslator>

#include "zelmo_app/core/ascii_word.h"
#include "zelmo_app/i18n/translator_p.h"

#include <algorithm>

namespace zelmo {

std::unique_ptr<Translator> Translator::_inst;

namespace {
QString &dir_override()
{
    static QString dir;
    return dir;
}

// A file that is not a UTF-8 JSON object of texts gives nothing: the program
// then shows its source texts rather than half a language.
QHash<QString, QString> read_strings(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonObject object = doc.object();
    QHash<QString, QString> strings;
    strings.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return {};
        strings.insert(it.key(), it.value().toString());
    }
    return strings;
}
} // namespace

Translator::Translator(const QString &language)
    : _language(language)
{
    _load();
}

QString Translator::get(const QString &key) const
{
    return _strings.value(key, key);
}

void Translator::setup(const QString &language)
{
    _inst = std::make_unique<Translator>(language);
}

void Translator::switch_language(const QString &language)
{
    if (!_inst) {
        setup(language);
        return;
    }
    _inst->_language = language;
    _inst->_strings.clear();
    _inst->_load();
}

Translator &Translator::instance()
{
    if (!_inst)
        _inst = std::make_unique<Translator>(QStringLiteral("zh"));
    return *_inst;
}

QString Translator::translate(const QString &key)
{
    return instance().get(key);
}

QStringList Translator::translation_dirs()
{
    // The folder beside the executable comes first so a translator can try a
    // changed file without rebuilding; an installed program has only the
    // built-in copies.
    QStringList dirs;
    if (!dir_override().isEmpty())
        dirs << dir_override();
    else if (QCoreApplication::instance()) // the executable's folder is known only then
        dirs << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zelmo_app/i18n"));
    dirs << QStringLiteral(":/zelmo_app/i18n");
    return dirs;
}

void TranslatorInternals::set_translations_dir(const QString &dir)
{
    dir_override() = dir;
}

namespace {
// A code is joined into a file name, so only a plain token may be one:
// anything else is an unknown language, never a path.
bool is_language_code(const QString &code)
{
    return is_ascii_word(code, 16, u"-_");
}

// The translator of Qt's own texts (dialog buttons, calendars, context menus)
// now installed; it goes with the application object.
QPointer<QTranslator> &qt_translator()
{
    static QPointer<QTranslator> translator;
    return translator;
}

// Missing files change nothing: Qt then speaks its source language, English.
void install_qt_translations(const QString &language)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (QTranslator *old = qt_translator()) {
        QCoreApplication::removeTranslator(old);
        delete old;
    }
    if (!is_language_code(language))
        return;
    // The folder beside the program first: the Windows build ships the files
    // there, and Qt's own folder is where Qt was built, not on the user's disk.
    const QStringList dirs = {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    auto *translator = new QTranslator(app);
    for (const QString &dir : dirs) {
        if (translator->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"), dir)) {
            QCoreApplication::installTranslator(translator);
            qt_translator() = translator;
            return;
        }
    }
    delete translator;
}
} // namespace

void Translator::_load()
{
    install_qt_translations(_language);
    if (!is_language_code(_language))
        return;
    const QString name = _language + QStringLiteral(".json");
    for (const QString &dir : translation_dirs()) {
        const QString path = QDir(dir).filePath(name);
        // A broken file is not skipped for the next place: its author should
        // see that it does not load.
        if (QFile::exists(path)) {
            _strings = read_strings(path);
            return;
        }
    }
}

QString _(const QString &key)
{
    return Translator::translate(key);
}

QString fill(const QString &text, std::initializer_list<std::pair<const char *, QString>> values)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        bool replaced = false;
        if (text.at(i) == u'{') {
            const qsizetype close = text.indexOf(u'}', i + 1);
            if (close > i) {
                const QStringView name = QStringView(text).mid(i + 1, close - i - 1);
                for (const auto &[key, value] : values) {
                    if (name == QLatin1String(key)) {
                        out += value;
                        i = close + 1;
                        replaced = true;
                        break;
                    }
                }
            }
        }
        if (!replaced)
            out += text.at(i++);
    }
    return out;
}

QString _(const char *key)
{
    return Translator::translate(QString::fromUtf8(key));
}

QLocale interface_locale()
{
    return QLocale(Translator::instance().language());
}

QString format_minutes(qint64 minutes, const QLocale &locale)
{
    return fill(_(QStringLiteral("{m} 分钟")), {{"m", locale.toString(minutes)}});
}

QString format_duration(qint64 minutes, const QLocale &locale)
{
    if (minutes < 0)
        return locale.negativeSign() + format_duration(-minutes, locale);
    if (minutes < 60)
        return format_minutes(minutes, locale);
    return fill(_(QStringLiteral("{h} 小时 {m} 分钟")),
                {{"h", locale.toString(minutes / 60)}, {"m", locale.toString(minutes % 60)}});
}

} // namespace zelmo
