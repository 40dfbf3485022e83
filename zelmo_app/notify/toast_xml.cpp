// SPDX-License-Identifier: MIT
#include "zelmo_app/notify/toast_xml.h"

#include <QDir>
#include <QList>
#include <QUrl>

namespace zelmo {

namespace {

// Whether XML 1.0 can carry the code point at all: the toast service refuses
// the whole document otherwise, so such characters are dropped, not escaped.
bool xml_allowed(char32_t c)
{
    // The gaps between the ranges are most control characters, the surrogates, U+FFFE and U+FFFF.
    // An escape character (0x1B) in a title, for instance, matches none of them.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

// Serves element text and double-quoted attribute values alike, so toast_xml passes every variable
// string through it. It walks code points, not UTF-16 units: U+1F600 is stored as D83D DE00, and
// xml_allowed would refuse each half on its own.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const QList<uint> code_points = text.toUcs4();
    for (const uint point : code_points) {
        const char32_t c = point;
        switch (c) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&apos;");
            break;
        // Line breaks in attribute values would be read as spaces; the
        // character reference keeps them.
        case '\n':
            out += QLatin1String("&#10;");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        case '\t':
            out += QLatin1String("&#9;");
            break;
        default:
            if (xml_allowed(c))
                out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

// Both lookups below read this one table, which keeps them inverses of each other. Toasts from
// earlier runs still report these strings, so a changed one would no longer be recognised when
// such a toast is clicked.
const struct
{
    Phase phase;
    const char *arguments;
} START_ARGUMENTS[] = {
    {Phase::focus, "start-focus"},
    {Phase::short_break, "start-short-break"},
    {Phase::long_break, "start-long-break"},
};

} // namespace

QString toast_start_arguments(Phase starts)
{
    for (const auto &row : START_ARGUMENTS) {
        if (row.phase == starts)
            return QLatin1String(row.arguments);
    }
    // A phase without a row, such as idle, gives empty arguments; toast_xml then writes no launch
    // attribute and WindowsNotifications::show offers no button.
    return {};
}

std::optional<Phase> toast_start_phase(const QString &arguments)
{
    // The match is exact and case-sensitive, and empty arguments match no row.
    for (const auto &row : START_ARGUMENTS) {
        if (arguments == QLatin1String(row.arguments))
            return row.phase;
    }
    return std::nullopt;
}

QString toast_xml(const ToastContent &content, const QString &image)
{
    QString xml;
    xml += QLatin1String("<toast");
    // The launch value is what a click on the toast's body reports; the button below carries the
    // same string, so either click means the same.
    if (!content.action_arguments.isEmpty())
        xml += QLatin1String(" launch=\"") + escaped(content.action_arguments) + QLatin1Char('"');
    xml += QLatin1String("><visual><binding template=\"ToastGeneric\"><text>") + escaped(content.heading)
           + QLatin1String("</text><text>") + escaped(content.body) + QLatin1String("</text>");
    if (!image.isEmpty()) {
        // A desktop program's toast takes its pictures as file URIs.
        const QString uri = QUrl::fromLocalFile(QDir::fromNativeSeparators(image)).toString(QUrl::FullyEncoded);
        // Percent-encoding does not replace XML escaping: an ampersand in a folder name is legal
        // in a URI and stays as it is until escaped() turns it into an entity.
        xml += QLatin1String("<image placement=\"appLogoOverride\" src=\"") + escaped(uri) + QLatin1String("\"/>");
    }
    xml += QLatin1String("</binding></visual>");
    if (!content.action_label.isEmpty()) {
        xml += QLatin1String("<actions><action content=\"") + escaped(content.action_label)
               + QLatin1String("\" arguments=\"") + escaped(content.action_arguments)
               + QLatin1String("\" activationType=\"foreground\"/></actions>");
    }
    xml += QLatin1String("<audio src=\"") + escaped(content.sound) + QLatin1String("\" loop=\"")
           + QLatin1String(content.loop ? "true" : "false") + QLatin1String("\"/></toast>");
    return xml;
}

} // namespace zelmo
