/*
 * Loads and saves the timer lengths and the language as a JSON file, using a strict JSON parser of
 * its own. load_config first lets an old file be copied into place, then takes the bytes through
 * UTF-8 decoding, parsing and number checks to an AppConfig; a file that fails on the way is
 * logged and replaced by the defaults as a whole. save_config goes the other way and reports
 * failure by throwing. Numbers stay text in the parsed tree until _as_pos_int converts them, so
 * range checks see every digit.
 */
#include "zelmo_app/config_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringDecoder>

#include "zelmo_app/paths.h"
#include "zelmo_app/platform/system.h"

#include <climits>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcConfigStore, "zelmo_app.config_store", QtWarningMsg)

namespace zelmo {

namespace {

// Deeper nesting is refused rather than risking the stack on hostile input.
constexpr int MAX_JSON_DEPTH = 512;

// Gives no value for bytes that are not valid UTF-8, so a damaged file is refused instead of being
// read with replacement characters.
std::optional<QString> decode_utf8(const QByteArray &bytes)
{
    // A byte-order mark is kept as a character, so JSON parsing refuses it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Recursive descent over UTF-16 units, with _i at the next unread one. It keeps only a reference
// to the text, which must outlive the parser. After a false return, _i and the output are left
// half-way, so callers pass the failure up and parse_document drops the value.
class JsonParser
{
public:
    explicit JsonParser(const QString &text)
        : _s(text)
    {
    }

    std::optional<JsonValue> parse_document()
    {
        JsonValue value;
        if (!parse_value(value, 0))
            return std::nullopt;
        skip_space();
        // Only white space may follow the value: "{} x" is refused although the object itself was
        // read.
        if (_i != _s.size())
            return std::nullopt;
        return value;
    }

private:
    bool at_end() const { return _i >= _s.size(); }
    // A NUL can mean the end or a real U+0000 in the text, which is why comparisons are paired
    // with at_end().
    char16_t peek() const { return at_end() ? u'\0' : _s.at(_i).unicode(); }

    void skip_space()
    {
        while (!at_end()) {
            const char16_t c = peek();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                return;
            ++_i;
        }
    }

    // Consumes leading white space even when the character then does not match.
    bool expect(char16_t c)
    {
        skip_space();
        if (peek() != c || at_end())
            return false;
        ++_i;
        return true;
    }

    bool parse_word(QLatin1String word)
    {
        // mid() stops at the end of the text, so a cut-off "tru" compares unequal. What follows
        // the word is left to the caller: in "truex" the x is refused there.
        if (QStringView(_s).mid(_i, word.size()) != word)
            return false;
        _i += word.size();
        return true;
    }

    // `depth` is the number of arrays and objects around this value. `out` must be freshly made,
    // because strings and items are appended to it.
    bool parse_value(JsonValue &out, int depth)
    {
        skip_space();
        if (at_end())
            return false;
        switch (peek()) {
        case u'{':
            return parse_object(out, depth);
        case u'[':
            return parse_array(out, depth);
        case u'"':
            out.type = JsonValue::Type::string;
            return parse_string(out.text);
        case u't':
            out.type = JsonValue::Type::boolean;
            out.boolean = true;
            return parse_word(QLatin1String("true"));
        case u'f':
            out.type = JsonValue::Type::boolean;
            out.boolean = false;
            return parse_word(QLatin1String("false"));
        case u'n':
            out.type = JsonValue::Type::null;
            return parse_word(QLatin1String("null"));
        default:
            // Any other character ends up here too; parse_number refuses it when it finds no
            // digit.
            return parse_number(out);
        }
    }

    bool parse_object(JsonValue &out, int depth)
    {
        // The outermost container has depth 0, so 512 nested levels pass and the 513th is refused.
        if (depth >= MAX_JSON_DEPTH)
            return false;
        out.type = JsonValue::Type::object;
        ++_i;
        skip_space();
        if (peek() == u'}' && !at_end()) {
            ++_i;
            return true;
        }
        for (;;) {
            skip_space();
            // After a comma this demands another key, which is what refuses the trailing comma in
            // {"a":1,}.
            if (peek() != u'"' || at_end())
                return false;
            QString key;
            if (!parse_string(key) || !expect(u':'))
                return false;
            JsonValue item;
            if (!parse_value(item, depth + 1))
                return false;
            // Keys and items grow together, so the same index names a pair. Duplicate keys are all
            // kept; member() chooses between them.
            out.keys.append(key);
            out.items.push_back(std::move(item));
            skip_space();
            if (at_end())
                return false;
            const char16_t c = peek();
            ++_i;
            if (c == u'}')
                return true;
            if (c != u',')
                return false;
        }
    }

    bool parse_array(JsonValue &out, int depth)
    {
        if (depth >= MAX_JSON_DEPTH)
            return false;
        out.type = JsonValue::Type::array;
        ++_i;
        skip_space();
        if (peek() == u']' && !at_end()) {
            ++_i;
            return true;
        }
        for (;;) {
            JsonValue item;
            // For a trailing comma as in [1,] this meets the closing bracket, which is no value,
            // and fails.
            if (!parse_value(item, depth + 1))
                return false;
            out.items.push_back(std::move(item));
            skip_space();
            if (at_end())
                return false;
            const char16_t c = peek();
            ++_i;
            if (c == u']')
                return true;
            if (c != u',')
                return false;
        }
    }

    static int hex_value(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    }

    // Appends to `out` and expects _i on the opening quote. Returns true only once the closing
    // quote has been consumed.
    bool parse_string(QString &out)
    {
        ++_i; // the opening quote
        for (;;) {
            if (at_end())
                return false;
            const char16_t c = peek();
            ++_i;
            if (c == u'"')
                return true;
            // A raw line break or tab inside a string is refused; it has to be written as an
            // escape.
            if (c < 0x20)
                return false;
            if (c != u'\\') {
                out.append(QChar(c));
                continue;
            }
            if (at_end())
                return false;
            const char16_t e = peek();
            ++_i;
            switch (e) {
            case u'"': out.append(QLatin1Char('"')); break;
            case u'\\': out.append(QLatin1Char('\\')); break;
            case u'/': out.append(QLatin1Char('/')); break;
            case u'b': out.append(QChar(0x08)); break;
            case u'f': out.append(QChar(0x0c)); break;
            case u'n': out.append(QLatin1Char('\n')); break;
            case u'r': out.append(QLatin1Char('\r')); break;
            case u't': out.append(QLatin1Char('\t')); break;
            case u'u': {
                // Surrogate pairs need no joining: QString holds UTF-16 already.
                char16_t unit = 0;
                // Exactly four hex digits, each shifting the value by 16: 0041 gives 0, 0, 4 and
                // then 4 * 16 + 1 = 65, the letter A.
                for (int k = 0; k < 4; ++k) {
                    const int h = at_end() ? -1 : hex_value(peek());
                    if (h < 0)
                        return false;
                    unit = char16_t(unit * 16 + h);
                    ++_i;
                }
                out.append(QChar(unit));
                break;
            }
            default:
                return false;
            }
        }
    }

    // ASCII digits only, unlike the digit strings that _as_pos_int accepts.
    bool is_digit() const { return !at_end() && peek() >= u'0' && peek() <= u'9'; }

    // The type follows the spelling, not the value: 25 is an integer, while 25.0 and 2e1 are real
    // and so are later refused as minutes.
    bool parse_number(JsonValue &out)
    {
        const qsizetype start = _i;
        bool integer = true;
        if (peek() == u'-' && !at_end())
            ++_i;
        if (!is_digit())
            return false;
        // A leading zero ends the whole part. In 05 the number read is 0, and the caller then
        // refuses the 5.
        if (peek() == u'0') {
            ++_i;
        } else {
            while (is_digit())
                ++_i;
        }
        if (peek() == u'.' && !at_end()) {
            integer = false;
            ++_i;
            if (!is_digit())
                return false;
            while (is_digit())
                ++_i;
        }
        if ((peek() == u'e' || peek() == u'E') && !at_end()) {
            integer = false;
            ++_i;
            if ((peek() == u'+' || peek() == u'-') && !at_end())
                ++_i;
            if (!is_digit())
                return false;
            while (is_digit())
                ++_i;
        }
        out.type = integer ? JsonValue::Type::integer : JsonValue::Type::real;
        // Kept as written and not converted, so a number of any length is accepted here and its
        // range is checked in digits_to_int.
        out.text = _s.mid(start, _i - start);
        return true;
    }

    const QString &_s;
    qsizetype _i = 0;
};

// Writes text as a JSON string that JsonParser reads back to the same UTF-16 units.
QString json_quote(const QString &text)
{
    QString out = QStringLiteral("\"");
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // `continue` goes on with the next character of the loop, so a character with a short
        // escape never reaches the tests below.
        switch (u) {
        case u'"': out += QLatin1String("\\\""); continue;
        case u'\\': out += QLatin1String("\\\\"); continue;
        case u'\n': out += QLatin1String("\\n"); continue;
        case u'\r': out += QLatin1String("\\r"); continue;
        case u'\t': out += QLatin1String("\\t"); continue;
        case 0x08: out += QLatin1String("\\b"); continue;
        case 0x0c: out += QLatin1String("\\f"); continue;
        default: break;
        }
        const bool paired_high = c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate();
        const bool paired_low = c.isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate();
        // Control characters and lone surrogates cannot be written as themselves in UTF-8.
        if (u < 0x20 || (c.isSurrogate() && !paired_high && !paired_low))
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString line_break()
{
    return platform::system_name() == QLatin1String("windows") ? QStringLiteral("\r\n")
                                                                : QStringLiteral("\n");
}

std::invalid_argument invalid_int(const JsonValue &value)
{
    return std::invalid_argument(("invalid int: " + _json_printable(value)).toStdString());
}

std::invalid_argument not_positive(const QString &number)
{
    return std::invalid_argument(("value must be positive: " + number).toStdString());
}

// A run of decimal digits (any script) as an int; throws when it does not fit.
int digits_to_int(const QList<uint> &digits, const JsonValue &value)
{
    // Tested after each digit, so n is at most INT_MAX before the next step and 64 bits cannot
    // overflow. For 2147483648, nine digits give 214748364; the tenth gives 2147483648, one above
    // INT_MAX, and throws.
    qint64 n = 0;
    for (const uint cp : digits) {
        n = n * 10 + QChar::digitValue(char32_t(cp));
        if (n > INT_MAX)
            throw invalid_int(value);
    }
    return int(n);
}

} // namespace

// Stores the values unchecked; to_timer_config() is where they are validated.
AppConfig::AppConfig(int focus_minutes, int short_break_minutes, int long_break_minutes,
                     int long_break_every_focus, QString language)
    : _focus_minutes(focus_minutes)
    , _short_break_minutes(short_break_minutes)
    , _long_break_minutes(long_break_minutes)
    , _long_break_every_focus(long_break_every_focus)
    , _language(std::move(language))
{
}

AppConfig AppConfig::from_timer_config(const TimerConfig &config, const QString &language)
{
    return AppConfig(config.focus_minutes(), config.short_break_minutes(),
                     config.long_break_minutes(), config.long_break_every_focus(), language);
}

// Also serves as the validity check: load_config and save_config call it and discard the result.
TimerConfig AppConfig::to_timer_config() const
{
    const TimerConfig config(_focus_minutes, _short_break_minutes, _long_break_minutes,
                             _long_break_every_focus);
    config.validate();
    return config;
}

// A new setting has to be added here as well as in _serialise_config and load_config, or a change
// to it would compare as equal.
bool operator==(const AppConfig &a, const AppConfig &b)
{
    return a._focus_minutes == b._focus_minutes && a._short_break_minutes == b._short_break_minutes
           && a._long_break_minutes == b._long_break_minutes
           && a._long_break_every_focus == b._long_break_every_focus && a._language == b._language;
}

AppConfig default_config()
{
    return AppConfig::from_timer_config(TimerConfig());
}

QString config_path()
{
    return paths::default_config_path();
}

// The last of several equal keys wins: {"a":1,"a":2} gives 2. The pointer leads into this value's
// own items, so it is good only while they stay unchanged.
const JsonValue *JsonValue::member(const QString &key) const
{
    if (type != Type::object)
        return nullptr;
    const qsizetype at = keys.lastIndexOf(key);
    return at < 0 ? nullptr : &items[size_t(at)];
}

// The decoded text stays alive in `text` for the whole parse, as JsonParser only refers to it; the
// result holds its own strings.
std::optional<JsonValue> _parse_json(const QByteArray &bytes)
{
    const std::optional<QString> text = decode_utf8(bytes);
    if (!text)
        return std::nullopt;
    return JsonParser(*text).parse_document();
}

// Gives one line for error messages, with numbers exactly as they stood in the file.
QString _json_printable(const JsonValue &value)
{
    switch (value.type) {
    case JsonValue::Type::null:
        return QStringLiteral("null");
    case JsonValue::Type::boolean:
        return value.boolean ? QStringLiteral("true") : QStringLiteral("false");
    case JsonValue::Type::integer:
    case JsonValue::Type::real:
        return value.text;
    case JsonValue::Type::string:
        return json_quote(value.text);
    case JsonValue::Type::array: {
        QStringList parts;
        for (const JsonValue &item : value.items)
            parts.append(_json_printable(item));
        return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
    }
    case JsonValue::Type::object: {
        QStringList parts;
        for (size_t i = 0; i < value.items.size(); ++i)
            parts.append(json_quote(value.keys.at(qsizetype(i))) + QLatin1String(": ")
                         + _json_printable(value.items[i]));
        return QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}');
    }
    }
    // Each type the parser produces has already returned above.
    return QString();
}

// Returns the argument itself, not a copy, so the result lives only as long as the value passed
// in.
const JsonValue &_coerce_dict(const JsonValue &value)
{
    if (value.type != JsonValue::Type::object)
        throw std::invalid_argument("config must be a dict");
    return value;
}

// Accepts a JSON integer or a string of digits, so 25, "25" and " 25 " all give 25. Reals, null,
// arrays and objects throw, as does anything below 1 or above INT_MAX.
int _as_pos_int(const JsonValue &value)
{
    // Caught by itself to give its own message; otherwise it would fall through to the general
    // "invalid int".
    if (value.type == JsonValue::Type::boolean)
        throw std::invalid_argument("value must be int, not bool");
    if (value.type == JsonValue::Type::integer) {
        const bool negative = value.text.startsWith(QLatin1Char('-'));
        const QString digits = negative ? value.text.mid(1) : value.text;
        // The sign alone is enough to refuse, which covers -0 too. "0" is the only unsigned way to
        // write zero, since the parser allows no leading zeros.
        if (negative || digits == QLatin1String("0"))
            throw not_positive(value.text);
        QList<uint> units;
        // These are ASCII digits from the parser, so one UTF-16 unit is one code point.
        for (const QChar c : digits)
            units.append(c.unicode());
        return digits_to_int(units, value);
    }
    if (value.type == JsonValue::Type::string) {
        // Code points rather than UTF-16 units, because some scripts have digits that take a
        // surrogate pair. A sign is no digit, so "-5" is reported as an invalid int.
        const QList<uint> cps = value.text.trimmed().toUcs4();
        bool all_digits = !cps.isEmpty();
        for (const uint cp : cps)
            all_digits = all_digits && QChar::isDigit(char32_t(cp));
        if (all_digits) {
            const int n = digits_to_int(cps, value);
            // Without a sign only zero can get here, for example from "000".
            if (n <= 0)
                throw not_positive(QString::number(n));
            return n;
        }
    }
    throw invalid_int(value);
}

// Writes the members in a fixed order, one per line, with no line break after the closing brace.
// The numbers need no quoting, but the language may hold any character and goes through
// json_quote.
QByteArray _serialise_config(const AppConfig &config)
{
    const QString nl = line_break();
    const QStringList members = {
        QStringLiteral("  \"focus_minutes\": %1").arg(config.focus_minutes()),
        QStringLiteral("  \"short_break_minutes\": %1").arg(config.short_break_minutes()),
        QStringLiteral("  \"long_break_minutes\": %1").arg(config.long_break_minutes()),
        QStringLiteral("  \"long_break_every_focus\": %1").arg(config.long_break_every_focus()),
        QStringLiteral("  \"language\": ") + json_quote(config.language()),
    };
    return (QLatin1Char('{') + nl + members.join(QLatin1Char(',') + nl) + nl + QLatin1Char('}'))
        .toUtf8();
}

// Copies the legacy file only while the target is missing, so an existing configuration is never
// overwritten; the legacy file stays where it is. The content is not parsed here, so bad JSON is
// copied too and then reported by load_config.
void _migrate_legacy_config_if_needed(const QString &target)
{
    const QString legacy = paths::legacy_config_path();
    if (QFileInfo::exists(target) || !QFileInfo::exists(legacy))
        return;
    // Returns nothing, so `return fail();` logs the warning and leaves the function in one step.
    auto fail = [&] {
        qCWarning(lcConfigStore, "failed to migrate legacy config from %s to %s",
                  qUtf8Printable(legacy), qUtf8Printable(target));
    };
    // A data directory that cannot be made is reported like any failed copy, so
    // loading goes on with the defaults instead of stopping the start.
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return fail();

    std::optional<QString> text;
    QFile in(legacy);
    if (in.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = in.readAll();
        // readAll() can return part of the file when reading fails; without this test a cut-off
        // copy could become the new configuration.
        if (in.error() == QFileDevice::NoError)
            text = decode_utf8(bytes);
    }
    if (!text)
        return fail();
    // Read as text, written as text: line breaks become the platform's own.
    text->replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Must come after the CRLF replacement. The other way round, "a\r\nb" would turn into two line
    // breaks.
    text->replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (line_break() != QLatin1String("\n"))
        text->replace(QLatin1Char('\n'), line_break());

    if (!write_file_atomically(target, text->toUtf8()))
        return fail();
}

// Never passes bad content on as an exception: the result is either the file's settings, checked,
// or the defaults.
AppConfig load_config(const std::optional<QString> &path)
{
    const QString p = path ? *path : config_path();
    // Runs before the existence test, since it may be what creates the file.
    _migrate_legacy_config_if_needed(p);
    // No file is the normal first start, so the defaults are used without a warning.
    if (!QFileInfo::exists(p))
        return default_config();

    // Stays empty when the file cannot be opened, read, decoded or parsed, so the four failures
    // share one warning.
    std::optional<JsonValue> parsed;
    QFile file(p);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError)
            parsed = _parse_json(bytes);
    }
    if (!parsed) {
        qCWarning(lcConfigStore, "failed to parse config JSON from %s, using defaults",
                  qUtf8Printable(p));
        return default_config();
    }

    // One bad number discards the whole file, including a language that was read correctly.
    try {
        const JsonValue &data = _coerce_dict(*parsed);
        const AppConfig defaults = default_config();

        QString language = QStringLiteral("zh");
        if (const JsonValue *lang = data.member(QStringLiteral("language"))) {
            // A language is judged by length alone, two code points: "en" is taken, while "eng" or
            // a number quietly leaves "zh" and does not reject the rest.
            if (lang->type == JsonValue::Type::string && lang->text.toUcs4().size() == 2)
                language = lang->text;
        }

        // Declared outside the lambda because `required` returns a reference to it; a local inside
        // would be gone by the time it is read.
        const JsonValue null_value;
        auto required = [&](const char *key) -> const JsonValue & {
            const JsonValue *v = data.member(QLatin1String(key));
            return v ? *v : null_value;
        };
        const int focus = _as_pos_int(required("focus_minutes"));
        const int short_break = _as_pos_int(required("short_break_minutes"));
        const int long_break = _as_pos_int(required("long_break_minutes"));
        // The one number that may be missing. When present it must still be valid, or the whole
        // file is rejected.
        const JsonValue *every = data.member(QStringLiteral("long_break_every_focus"));
        const int long_every = every ? _as_pos_int(*every) : defaults.long_break_every_focus();

        const AppConfig config(focus, short_break, long_break, long_every, language);
        // Called for its validation only; a throw here leads to the defaults below.
        config.to_timer_config();
        return config;
    } catch (const std::exception &) {
        qCWarning(lcConfigStore, "invalid config data, using defaults");
        return default_config();
    }
}

// Throws when the directory cannot be made or the file cannot be written, so the caller has to
// handle FileError.
void save_config(const AppConfig &config, const std::optional<QString> &path)
{
    const QString p = path ? *path : config_path();
    const QString dir = QFileInfo(p).absolutePath();
    if (!QDir().mkpath(dir))
        throw FileError("failed to create the configuration directory", dir);
    // Checked before the write, so values that fail validation leave the existing file as it was.
    config.to_timer_config();

    if (!write_file_atomically(p, _serialise_config(config)))
        throw FileError("failed to write the configuration file", p);
}

} // namespace zelmo
