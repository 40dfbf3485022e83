// SPDX-License-Identifier: MIT
#include "zelmo_app/storage/json_reader.h"

#include "zelmo_app/storage/file_io.h"

namespace zelmo {

namespace {

// Deeper nesting is refused rather than risking the stack on hostile input.
constexpr int MAX_JSON_DEPTH = 512;

// A recursive descent over one text, with _i as the cursor that all methods share. Each parse
// method starts at the first character of its piece and leaves _i just behind it. After a failure
// neither the cursor nor the output is put back, so a false has to end the whole parse, as it does
// in every caller here.
class JsonParser
{
public:
    explicit JsonParser(const QString &text)
        : _s(text)
    {
    }

    std::optional<JsonValue> parse_document()
    {
        // Only an object can be a configuration: anything else is still checked
        // for being JSON, but nothing of it is kept, so a huge array costs nothing.
        skip_space();
        // Decided once for the whole text. "[1, 2]" is therefore checked to its end and returned
        // as an array without items.
        _build = peek() == u'{' && !at_end();
        JsonValue value;
        if (!parse_value(value, 0))
            return std::nullopt;
        skip_space();
        // Anything but white space behind the value refuses the text, such as the "x" in "{} x".
        if (_i != _s.size())
            return std::nullopt;
        return value;
    }

private:
    bool at_end() const { return _i >= _s.size(); }
    // The end reads as U+0000, which a text can also hold, so at_end() is what tells the two
    // apart.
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

    // White space may stand before `c`; what follows it is left to the next parse step.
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
        // Near the end of the text the slice is shorter than the word and so compares unequal.
        // What follows the word is not looked at: in "truex" the "x" is left for the caller to
        // refuse.
        if (QStringView(_s).mid(_i, word.size()) != word)
            return false;
        _i += word.size();
        return true;
    }

    // The type is set before the text is fully checked, so `out` means nothing when this returns
    // false.
    bool parse_value(JsonValue &out, int depth)
    {
        skip_space();
        if (at_end())
            return false;
        switch (peek()) {
        case u'{':
            return parse_container(out, depth, JsonValue::Type::object);
        case u'[':
            return parse_container(out, depth, JsonValue::Type::array);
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
        // Also takes every character that starts no value; parse_number() refuses it for want of a
        // digit.
        default:
            return parse_number(out);
        }
    }

    // An object or an array, its opening bracket at the current position.
    bool parse_container(JsonValue &out, int depth, JsonValue::Type type)
    {
        // The outermost container has depth 0, so 512 may be nested and the 513th is refused.
        if (depth >= MAX_JSON_DEPTH)
            return false;
        const bool object = type == JsonValue::Type::object;
        const char16_t close = object ? u'}' : u']';
        out.type = type;
        ++_i;
        skip_space();
        // Only here may the closing bracket come without an item before it. Inside the loop a
        // comma must be followed by another item, which refuses "[1,]" and "{\"a\": 1,}".
        if (peek() == close && !at_end()) {
            ++_i;
            return true;
        }
        for (;;) {
            if (object) {
                skip_space();
                if (peek() != u'"' || at_end())
                    return false;
                QString key;
                if (!parse_string(key) || !expect(u':'))
                    return false;
                // Keys and items grow in step, so keys[i] names items[i]. A repeated key is kept
                // as well; member() chooses between them.
                if (_build)
                    out.keys.append(key);
            }
            // Parsed even when nothing is kept, since the syntax still has to be checked and the
            // cursor moved on.
            JsonValue item;
            if (!parse_value(item, depth + 1))
                return false;
            if (_build)
                out.items.push_back(std::move(item));
            skip_space();
            if (at_end())
                return false;
            const char16_t c = peek();
            ++_i;
            if (c == close)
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

    // Appends to `out` without clearing it, so the caller hands in an empty string. The text is
    // unescaped on the way and holds neither quote.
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
            // Control characters, a raw line end among them, must be written as escapes.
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
            case u'"':
                out.append(QLatin1Char('"'));
                break;
            case u'\\':
                out.append(QLatin1Char('\\'));
                break;
            case u'/':
                out.append(QLatin1Char('/'));
                break;
            case u'b':
                out.append(QChar(0x08));
                break;
            case u'f':
                out.append(QChar(0x0c));
                break;
            case u'n':
                out.append(QLatin1Char('\n'));
                break;
            case u'r':
                out.append(QLatin1Char('\r'));
                break;
            case u't':
                out.append(QLatin1Char('\t'));
                break;
            case u'u': {
                // Surrogate pairs need no joining: QString holds UTF-16 already.
                char16_t unit = 0;
                // Exactly four digits, each shifting the earlier ones up: "00e9" gives 0, 0, 14
                // and then 14 * 16 + 9 = 233. The end of the text counts as a bad digit.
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

    bool is_digit() const { return !at_end() && peek() >= u'0' && peek() <= u'9'; }

    // Checks the form and keeps the digits as text. Nothing is converted, so no number can
    // overflow or lose precision here.
    bool parse_number(JsonValue &out)
    {
        const qsizetype start = _i;
        bool integer = true;
        if (peek() == u'-' && !at_end())
            ++_i;
        if (!is_digit())
            return false;
        // A leading zero stands alone: of "012" only "0" is taken, and the "1" left behind is
        // refused by the caller.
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
        // The spelling decides, not the value: "1e3" and "1.0" are real, "-0" is an integer.
        out.type = integer ? JsonValue::Type::integer : JsonValue::Type::real;
        out.text = _s.mid(start, _i - start);
        return true;
    }

    // A reference, so the text must outlive the parser; parse_json() holds it in a local for the
    // whole call.
    const QString &_s;
    qsizetype _i = 0;
    bool _build = true;
};

} // namespace

// Gives a JSON string literal with its quotes. Characters beyond ASCII stay as they are, apart
// from lone surrogates.
QString json_quote(const QString &text)
{
    QString out = QStringLiteral("\"");
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            out += QLatin1String("\\\"");
            // Continues the loop over the text, not the switch, so a character already escaped
            // skips the surrogate test and is not added twice.
            continue;
        case u'\\':
            out += QLatin1String("\\\\");
            continue;
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        case 0x08:
            out += QLatin1String("\\b");
            continue;
        case 0x0c:
            out += QLatin1String("\\f");
            continue;
        default:
            break;
        }
        // Each half looks at its neighbour, since the loop sees one unit at a time. In high, high,
        // low the first unit is alone and becomes an escape, while the other two are kept as a
        // pair.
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

const JsonValue *JsonValue::member(const QString &key) const
{
    if (type != Type::object)
        return nullptr;
    // The last of several equal keys wins: {"a": 1, "a": 2} gives 2. The pointer leads into
    // `items` and holds only while this value exists and its items are not changed.
    const qsizetype at = keys.lastIndexOf(key);
    return at < 0 ? nullptr : &items[size_t(at)];
}

std::optional<JsonValue> parse_json(const QByteArray &bytes)
{
    // A leading byte-order mark survives the decoding as U+FEFF. It is no JSON white space and
    // starts no value, so such a text is refused.
    const std::optional<QString> text = decode_utf8(bytes);
    if (!text)
        return std::nullopt;
    return JsonParser(*text).parse_document();
}

// Writes a value on one line, calling itself for nested ones. Numbers keep their original spelling
// and repeated keys all appear: {"a":[1,2.50]} becomes {"a": [1, 2.50]}.
QString json_printable(const JsonValue &value)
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
            parts.append(json_printable(item));
        return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
    }
    case JsonValue::Type::object: {
        QStringList parts;
        // Relies on there being a key for every item; the parser adds both together.
        for (size_t i = 0; i < value.items.size(); ++i)
            parts.append(json_quote(value.keys.at(qsizetype(i))) + QLatin1String(": ")
                         + json_printable(value.items[i]));
        return QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}');
    }
    }
    return QString();
}

} // namespace zelmo
