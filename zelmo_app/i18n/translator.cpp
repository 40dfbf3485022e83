#include "zelmo_app/i18n/translator.h"
#include "zelmo_app/i18n/translator_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include "zelmo_app/ascii_word.h"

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
    const QString beside = !dir_override().isEmpty()
        ? dir_override()
        : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zelmo_app/i18n"));
    return {beside, QStringLiteral(":/zelmo_app/i18n")};
}

void TranslatorInternals::set_translations_dir(const QString &dir)
{
    dir_override() = dir;
}

void Translator::_load()
{
    // A code is joined into a file name, so only a plain token may be one:
    // anything else is an unknown language, never a path.
    if (!is_ascii_word(_language, 16, u"-_"))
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
    return _(QStringLiteral("{m} 分钟")).replace(QStringLiteral("{m}"), locale.toString(minutes));
}

QString format_duration(qint64 minutes, const QLocale &locale)
{
    if (minutes < 0)
        return locale.negativeSign() + format_duration(-minutes, locale);
    if (minutes < 60)
        return format_minutes(minutes, locale);
    return _(QStringLiteral("{h} 小时 {m} 分钟"))
        .replace(QStringLiteral("{h}"), locale.toString(minutes / 60))
        .replace(QStringLiteral("{m}"), locale.toString(minutes % 60));
}

} // namespace zelmo
