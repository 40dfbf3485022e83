// SPDX-License-Identifier: MIT
#include "zelmo_app/storage/ini_reader.h"

#include <QStringList>

#include "zelmo_app/storage/file_io.h"

#include <map>

namespace zelmo::ini {

namespace {

// settings.ini as read: keys in lower case, values with continuation lines joined.
using IniSection = std::map<QString, QString>;
// [DEFAULT] is kept apart from the named sections, so find_key() can fall back to it and a lookup
// by section name never meets it in the map.
struct IniText
{
    std::map<QString, IniSection> sections;
    IniSection defaults;
};

// Compared with its case, so "[default]" opens an ordinary section.
const QString DEFAULT_SECTION = QStringLiteral("DEFAULT");
// Ends references that go in circles: with "a = %(a)s" the depth climbs from 1 to 11 and the value
// is refused instead of recursing without end.
constexpr int MAX_INTERPOLATION_DEPTH = 10;

// Drops the blank lines that parse_ini() collected after a value's last real line; those between
// its lines stay.
QString strip_trailing_space(QString value)
{
    qsizetype end = value.size();
    while (end > 0 && value.at(end - 1).isSpace())
        --end;
    value.truncate(end);
    return value;
}

// Goes line by line, with the open section and the open key as its state. A key reaches its
// section only through finish_key(), once the next key, a header or the end of the text shows that
// its value is complete. One bad line refuses the whole text.
std::optional<IniText> parse_ini(const QString &text)
{
    IniText ini;
    // Points into `ini`; a std::map does not move its entries, so sections added later leave it
    // valid.
    IniSection *section = nullptr;
    std::optional<QString> key; // the key that indented lines continue
    QStringList value_lines;
    qsizetype key_indent = 0;
    bool seen_default = false;

    auto finish_key = [&] {
        if (key && section)
            (*section)[*key] = strip_trailing_space(value_lines.join(QLatin1Char('\n')));
        key.reset();
        value_lines.clear();
    };

    // The pairs go first: were a lone "\r" replaced before them, every "\r\n" would turn into two
    // line ends and add a blank line.
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = normalised.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        qsizetype indent = 0;
        while (indent < line.size() && line.at(indent).isSpace())
            ++indent;
        const QString stripped = line.trimmed();
        // Skipped at any indent without closing the open key: "a = 1", "# x", "  2" gives "1\n2".
        // A mark later in a line is part of the value.
        if (stripped.startsWith(QLatin1Char('#')) || stripped.startsWith(QLatin1Char(';')))
            continue;
        if (stripped.isEmpty()) {
            if (key)
                value_lines.append(QString());
            continue;
        }
        // Tested before the header check, so an indented "[x]" below a key continues its value. A
        // line at the key's own indent starts something new.
        if (key && indent > key_indent) {
            value_lines.append(stripped);
            continue;
        }
        if (stripped.size() > 2 && stripped.startsWith(QLatin1Char('[')) && stripped.endsWith(QLatin1Char(']'))) {
            finish_key();
            const QString name = stripped.mid(1, stripped.size() - 2);
            if (name == DEFAULT_SECTION) {
                if (seen_default)
                    return std::nullopt;
                seen_default = true;
                section = &ini.defaults;
            } else {
                if (ini.sections.count(name))
                    return std::nullopt;
                section = &ini.sections[name];
            }
            continue;
        }
        // Stores the key before this one first, or the duplicate test below would miss "a = 1"
        // followed directly by "a = 2".
        finish_key();
        if (!section)
            return std::nullopt;
        qsizetype sep = 0;
        // The first "=" or ":" separates, whichever it is: "a:b=c" is key "a" with value "b=c".
        while (sep < stripped.size() && stripped.at(sep) != QLatin1Char('=') && stripped.at(sep) != QLatin1Char(':'))
            ++sep;
        if (sep == stripped.size())
            return std::nullopt;
        const QString name = stripped.left(sep).trimmed().toLower();
        if (name.isEmpty() || section->count(name))
            return std::nullopt;
        key = name;
        key_indent = indent;
        value_lines = {stripped.mid(sep + 1).trimmed()};
    }
    finish_key();
    return ini;
}

// The section's own key hides the one in [DEFAULT]. The name must already be in lower case, as
// parse_ini() stores it.
std::optional<QString> find_key(const IniText &ini, const IniSection *section, const QString &name)
{
    if (section) {
        const auto it = section->find(name);
        if (it != section->end())
            return it->second;
    }
    const auto it = ini.defaults.find(name);
    if (it != ini.defaults.end())
        return it->second;
    return std::nullopt;
}

// "%%" is one "%", "%(name)s" another key's value; any other "%" is an error.
std::optional<QString> interpolate(const IniText &ini, const IniSection *section, const QString &value, int depth)
{
    if (depth > MAX_INTERPOLATION_DEPTH)
        return std::nullopt;
    QString out;
    const qsizetype n = value.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('%')) {
            out.append(c);
            ++i;
            continue;
        }
        if (i + 1 < n && value.at(i + 1) == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            i += 2;
            continue;
        }
        if (i + 1 >= n || value.at(i + 1) != QLatin1Char('('))
            return std::nullopt;
        // For "%(dir)s" at i = 0 the bracket closes at 5, the name is the 3 characters from 2 on,
        // and reading goes on at 7. An empty name or a missing "s" is an error.
        const qsizetype close = value.indexOf(QLatin1Char(')'), i + 2);
        if (close < 0 || close == i + 2 || close + 1 >= n || value.at(close + 1) != QLatin1Char('s'))
            return std::nullopt;
        const auto ref = find_key(ini, section, value.mid(i + 2, close - i - 2).toLower());
        if (!ref)
            return std::nullopt;
        // Expanded in the section that was asked for, not where the text was found: a [DEFAULT]
        // value can so pick up the section's own keys.
        if (ref->contains(QLatin1Char('%'))) {
            const auto expanded = interpolate(ini, section, *ref, depth + 1);
            if (!expanded)
                return std::nullopt;
            out.append(*expanded);
        } else {
            out.append(*ref);
        }
        i = close + 2;
    }
    return out;
}

} // namespace

std::optional<QString> read_value(const QByteArray &bytes, const QString &section_name, const QString &key)
{
    // A leading byte-order mark stays a character, so it breaks the first line.
    const std::optional<QString> text = decode_utf8(bytes);
    if (!text)
        return std::nullopt;
    const std::optional<IniText> ini = parse_ini(*text);
    if (!ini)
        return std::nullopt;
    const IniSection *section = nullptr;
    if (section_name == DEFAULT_SECTION) {
        section = &ini->defaults;
    } else {
        const auto it = ini->sections.find(section_name);
        // A section without a header is empty even when [DEFAULT] holds the key.
        if (it == ini->sections.end())
            return QString();
        section = &it->second;
    }
    const std::optional<QString> raw = find_key(*ini, section, key.toLower());
    if (!raw)
        return QString();
    // References are resolved in the requested value alone, so a bad one under an unrelated key
    // goes unnoticed.
    return interpolate(*ini, section, *raw, 1);
}

} // namespace zelmo::ini
