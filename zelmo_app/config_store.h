#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "zelmo_app/timer_engine.h"

#include <optional>
#include <vector>

namespace zelmo {

// The stored settings: the four timer values and the interface language.
class AppConfig
{
public:
    AppConfig(int focus_minutes, int short_break_minutes, int long_break_minutes,
              int long_break_every_focus, QString language = QStringLiteral("zh"));

    int focus_minutes() const { return _focus_minutes; }
    int short_break_minutes() const { return _short_break_minutes; }
    int long_break_minutes() const { return _long_break_minutes; }
    int long_break_every_focus() const { return _long_break_every_focus; }
    const QString &language() const { return _language; }

    static AppConfig from_timer_config(const TimerConfig &config,
                                       const QString &language = QStringLiteral("zh"));
    // Validated; throws std::invalid_argument.
    TimerConfig to_timer_config() const;

    friend bool operator==(const AppConfig &a, const AppConfig &b);
    friend bool operator!=(const AppConfig &a, const AppConfig &b) { return !(a == b); }

private:
    int _focus_minutes;
    int _short_break_minutes;
    int _long_break_minutes;
    int _long_break_every_focus;
    QString _language;
};

AppConfig default_config();
QString config_path();
// Never fails on the file's content: problems give the defaults and a warning.
AppConfig load_config(const std::optional<QString> &path = std::nullopt);
// Throws FileError when the file cannot be written, std::invalid_argument when invalid.
void save_config(const AppConfig &config, const std::optional<QString> &path = std::nullopt);

// Internal operations, reachable by tests.

// A parsed JSON value that keeps a number's literal, so 30 and 30.0 stay apart.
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
// byte-order mark, are not JSON, or nest deeper than the parser allows.
std::optional<JsonValue> _parse_json(const QByteArray &bytes);
// The value as it would be written, for messages.
QString _json_printable(const JsonValue &value);
// Throws std::invalid_argument "config must be a dict" unless `value` is an object.
const JsonValue &_coerce_dict(const JsonValue &value);
// Throws std::invalid_argument unless `value` is a positive int or a string of digits.
int _as_pos_int(const JsonValue &value);
// The text save_config writes.
QByteArray _serialise_config(const AppConfig &config);
void _migrate_legacy_config_if_needed(const QString &target);

} // namespace zelmo
