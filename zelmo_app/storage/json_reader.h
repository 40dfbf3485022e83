// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zelmo {

// A parsed JSON value that keeps a number's literal, so 30, 30.0 and 3e1 stay apart.
struct JsonValue
{
    enum class Type { null, boolean, integer, real, string, array, object };
    Type type = Type::null;
    bool boolean = false;
    QString text;                 // a string's content, or a number's literal as written
    QStringList keys;             // an object's member names, in file order
    std::vector<JsonValue> items; // an array's items, or the values of `keys`

    // The last member named `key`, or nullptr.
    const JsonValue *member(const QString &key) const;
};

// Strict JSON in UTF-8; std::nullopt when the bytes are not UTF-8, begin with a
// byte-order mark, are not JSON, or nest deeper than the parser allows. A
// top-level value other than an object keeps only its type.
std::optional<JsonValue> parse_json(const QByteArray &bytes);
// The value as it would be written, for messages.
QString json_printable(const JsonValue &value);
// `text` as a JSON string literal: UTF-8 as itself, control characters and
// lone surrogates escaped.
QString json_quote(const QString &text);

} // namespace zelmo
