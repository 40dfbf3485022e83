// SPDX-License-Identifier: MIT
#include "zelmo_app/storage/config_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "zelmo_app/core/logging.h"
#include "zelmo_app/platform/system.h"
#include "zelmo_app/storage/config_store_p.h"
#include "zelmo_app/storage/conflict_copies.h"
#include "zelmo_app/storage/paths.h"

#include <climits>
#include <stdexcept>

namespace zelmo {

namespace {

// Both _serialise_config and the legacy migration take their line breaks from here, so a config
// file has the same breaks whichever of them wrote it.
QString line_break()
{
    return platform::is_windows() ? QStringLiteral("\r\n") : QStringLiteral("\n");
}

std::invalid_argument invalid_int(const JsonValue &value)
{
    return std::invalid_argument(("invalid int: " + json_printable(value)).toStdString());
}

std::invalid_argument not_positive(const QString &number)
{
    return std::invalid_argument(("value must be positive: " + number).toStdString());
}

// A run of decimal digits (any script) as an int; throws when it does not fit.
// Not parse_decimal_int: a config value in quotes may be written in any
// script's digits ("２５"), where history cells and dates take ASCII only.
int digits_to_int(const QList<uint> &digits, const JsonValue &value)
{
    // The sum is 64 bits wide and tested after each digit, so it never holds more than INT_MAX
    // before the next multiplication and a string of any length cannot overflow it. For
    // "2147483648" the first nine digits give 214748364, the tenth gives 2147483648, one above
    // INT_MAX, and the value is refused. Zero passes here; the callers reject it.
    qint64 n = 0;
    for (const uint cp : digits) {
        n = n * 10 + QChar::digitValue(char32_t(cp));
        if (n > INT_MAX)
            throw invalid_int(value);
    }
    return int(n);
}

// A config.json that load_config could not read as JSON holds the user's own
// edits, so it is moved aside before a save replaces it; failing that, the
// save stops. One that loaded, even as the defaults, is simply replaced.
void keep_unreadable_config(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return;
    // The file is read afresh instead of relying on an earlier load_config, since a save can come
    // without one and the file may have changed in between. A file that is too large or cannot be
    // read counts as unreadable too.
    const SettingsFile file = read_settings_file(path);
    if (file.status == SettingsFile::Status::read && parse_json(file.bytes))
        return;
    const QString kept = path + QStringLiteral(".unreadable");
    // QFile::rename does not replace an existing file, so an older kept copy has to go first. Only
    // the latest unreadable file is therefore kept. If the removal fails, the rename fails as well
    // and the save stops there.
    if (QFileInfo::exists(kept))
        QFile::remove(kept);
    if (!QFile::rename(path, kept))
        throw FileError("failed to keep the unreadable configuration file", kept);
    qCWarning(lcConfigStore, "kept the unreadable config file as %s", qUtf8Printable(shown_path(kept)));
}

} // namespace

// Takes the values as they are, so an AppConfig can hold numbers that are out of range. They are
// checked in to_timer_config, which load_config and save_config both call.
AppConfig::AppConfig(int focus_minutes, int short_break_minutes, int long_break_minutes, int long_break_every_focus,
                     QString language)
    : _focus_minutes(focus_minutes)
    , _short_break_minutes(short_break_minutes)
    , _long_break_minutes(long_break_minutes)
    , _long_break_every_focus(long_break_every_focus)
    , _language(std::move(language))
{
}

AppConfig AppConfig::from_timer_config(const TimerConfig &config, const QString &language)
{
    return AppConfig(config.focus_minutes(), config.short_break_minutes(), config.long_break_minutes(),
                     config.long_break_every_focus(), language);
}

TimerConfig AppConfig::to_timer_config() const
{
    const TimerConfig config(_focus_minutes, _short_break_minutes, _long_break_minutes, _long_break_every_focus);
    config.validate();
    return config;
}

// The language counts too, so two configs with the same timer values but different languages are
// unequal.
bool operator==(const AppConfig &a, const AppConfig &b)
{
    return a._focus_minutes == b._focus_minutes && a._short_break_minutes == b._short_break_minutes
           && a._long_break_minutes == b._long_break_minutes && a._long_break_every_focus == b._long_break_every_focus
           && a._language == b._language;
}

AppConfig default_config()
{
    return AppConfig::from_timer_config(TimerConfig());
}

QString config_path()
{
    return paths::default_config_path();
}

// Hands back the reference it was given, not a copy, so the result lives only as long as the
// argument. In load_config that is `parsed`, which outlives the whole try block.
const JsonValue &_coerce_dict(const JsonValue &value)
{
    if (value.type != JsonValue::Type::object)
        throw std::invalid_argument("config must be a dict");
    return value;
}

// Accepts a JSON integer or a string made up of digits, and throws for everything else, so 25 and
// " 25 " both give 25 while true, "-5" and "" are refused.
int _as_pos_int(const JsonValue &value)
{
    if (value.type == JsonValue::Type::boolean)
        throw std::invalid_argument("value must be int, not bool");
    if (value.type == JsonValue::Type::integer) {
        // The sign and zero are judged on the text, before any conversion, so even a negative
        // number too long for an int is reported as not positive.
        const bool negative = value.text.startsWith(QLatin1Char('-'));
        const QString digits = negative ? value.text.mid(1) : value.text;
        if (negative || digits == QLatin1String("0"))
            throw not_positive(value.text);
        QList<uint> units;
        for (const QChar c : digits)
            units.append(c.unicode());
        return digits_to_int(units, value);
    }
    if (value.type == JsonValue::Type::string) {
        // Code points are used, not UTF-16 units, because some scripts have digits outside the
        // basic plane that take two units each. The emptiness test matters: without it a blank
        // string would pass the loop as all digits.
        const QList<uint> cps = value.text.trimmed().toUcs4();
        bool all_digits = !cps.isEmpty();
        for (const uint cp : cps)
            all_digits = all_digits && QChar::isDigit(char32_t(cp));
        if (all_digits) {
            const int n = digits_to_int(cps, value);
            // A string of zeros such as "00" is all digits and gets this far, so zero is caught on
            // the converted number.
            if (n <= 0)
                throw not_positive(QString::number(n));
            return n;
        }
    }
    throw invalid_int(value);
}

// The names written here must match those load_config looks up. The language goes through
// json_quote since it is free text, while the numbers need no quoting. No line break follows the
// closing brace.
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
    return (QLatin1Char('{') + nl + members.join(QLatin1Char(',') + nl) + nl + QLatin1Char('}')).toUtf8();
}

// Copies the legacy file only when the target does not exist yet, so a current config is never
// overwritten, and leaves the legacy file in place. Nothing is thrown for a failed step: it is
// logged, and load_config then finds no file and uses the defaults.
void _migrate_legacy_config_if_needed(const QString &target)
{
    const QString legacy = paths::legacy_config_path();
    // An empty target: no usable data directory, so nothing is written.
    if (target.isEmpty() || QFileInfo::exists(target) || !QFileInfo::exists(legacy))
        return;
    auto fail = [&] {
        qCWarning(lcConfigStore, "failed to migrate legacy config from %s to %s", qUtf8Printable(shown_path(legacy)),
                  qUtf8Printable(shown_path(target)));
    };
    // A data directory that cannot be made is reported like any failed copy, so
    // loading goes on with the defaults instead of stopping the start.
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return fail();

    std::optional<QString> text;
    const SettingsFile in = read_settings_file(legacy);
    if (in.status == SettingsFile::Status::read)
        text = decode_utf8(in.bytes);
    if (!text)
        return fail();
    // Read as text, written as text: line breaks become the platform's own.
    text->replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // CR LF pairs were folded just before this; in the other order "a\r\nb" would become "a\n\nb"
    // and gain an empty line. Once only LF is left, the last step can turn each one into the
    // platform's break without doubling a CR.
    text->replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (line_break() != QLatin1String("\n"))
        text->replace(QLatin1Char('\n'), line_break());

    if (!write_file_atomically(target, text->toUtf8()))
        return fail();
}

// Runs in stages: migrate, read, parse, then check the values. A missing file gives the defaults
// without setting `unreadable`, while a file that fails at a later stage sets it. The values stand
// or fall together: one bad number drops the others and the file's language as well.
AppConfig load_config(const std::optional<QString> &path, const QString &default_language, bool *unreadable)
{
    // Cleared before any return, so the caller's flag is right on every path, whatever it held
    // before.
    if (unreadable)
        *unreadable = false;
    const auto mark_unreadable = [unreadable] {
        if (unreadable)
            *unreadable = true;
    };
    const QString p = path ? *path : config_path();
    const auto defaults_in_language = [&] { return AppConfig::from_timer_config(TimerConfig(), default_language); };
    // Has to come before the existence test, so that a legacy file copied now is loaded by this
    // same call.
    _migrate_legacy_config_if_needed(p);
    if (!QFileInfo::exists(p))
        return defaults_in_language();

    std::optional<JsonValue> parsed;
    const SettingsFile file = read_settings_file(p);
    if (file.status == SettingsFile::Status::too_large) {
        qCWarning(lcConfigStore, "config JSON in %s is too large, using defaults", qUtf8Printable(shown_path(p)));
        mark_unreadable();
        return default_config();
    }
    if (file.status == SettingsFile::Status::read)
        parsed = parse_json(file.bytes);
    if (!parsed) {
        qCWarning(lcConfigStore, "failed to parse config JSON from %s, using defaults", qUtf8Printable(shown_path(p)));
        mark_unreadable();
        return defaults_in_language();
    }

    try {
        const JsonValue &data = _coerce_dict(*parsed);
        const AppConfig defaults = default_config();

        QString language = default_language;
        if (const JsonValue *lang = data.member(QStringLiteral("language"))) {
            // Length is counted in code points and is the only test, so any two-character string
            // is taken. Anything else leaves the caller's language in place and does not make the
            // file invalid.
            if (lang->type == JsonValue::Type::string && lang->text.toUcs4().size() == 2)
                language = lang->text;
        }

        // Stands in for a missing key, so that absence goes through the same check in _as_pos_int
        // as a value from the file. It is declared outside the lambda because the lambda returns a
        // reference to it.
        const JsonValue null_value;
        auto required = [&](const char *key) -> const JsonValue & {
            const JsonValue *v = data.member(QLatin1String(key));
            return v ? *v : null_value;
        };
        const int focus = _as_pos_int(required("focus_minutes"));
        const int short_break = _as_pos_int(required("short_break_minutes"));
        const int long_break = _as_pos_int(required("long_break_minutes"));
        // Unlike the three durations, this key may be missing and then takes its default. If
        // present, it must be valid like the others.
        const JsonValue *every = data.member(QStringLiteral("long_break_every_focus"));
        const int long_every = every ? _as_pos_int(*every) : defaults.long_break_every_focus();

        const AppConfig config(focus, short_break, long_break, long_every, language);
        // Called only for its check, and the result is dropped. It throws inside the try block, so
        // values the timer refuses end in the defaults too.
        config.to_timer_config();
        return config;
    } catch (const std::exception &) {
        qCWarning(lcConfigStore, "invalid config data, using defaults");
        mark_unreadable();
        return defaults_in_language();
    }
}

void save_config(const AppConfig &config, const std::optional<QString> &path)
{
    const QString p = path ? *path : config_path();
    if (p.isEmpty())
        throw FileError("there is no usable data directory", p);
    const QString dir = QFileInfo(p).absolutePath();
    if (!QDir().mkpath(dir))
        throw FileError("failed to create the configuration directory", dir);
    // Validation comes before the old file is touched: an invalid config throws here, while the
    // file on disk is still in its place.
    config.to_timer_config();
    keep_unreadable_config(p);

    if (!write_file_atomically(p, _serialise_config(config)))
        throw FileError("failed to write the configuration file", p);
}

namespace {

// A version of config.json: a file's bytes and when they were saved.
struct SavedConfig
{
    QString path;
    QByteArray bytes;
    qint64 saved_ms = 0;
};

// Keeps the raw bytes, not the parsed values, so a winning copy is written back exactly as saved,
// including keys that AppConfig does not know. Only the outer shape is tested here; the values are
// left to load_config.
std::optional<SavedConfig> read_saved_config(const QString &path)
{
    const SettingsFile file = read_settings_file(path);
    if (file.status != SettingsFile::Status::read)
        return std::nullopt;
    const std::optional<JsonValue> parsed = parse_json(file.bytes);
    if (!parsed || parsed->type != JsonValue::Type::object)
        return std::nullopt;
    return SavedConfig{path, file.bytes, QFileInfo(path).lastModified().toMSecsSinceEpoch()};
}

// The later save; at the same moment the greater bytes, so every machine picks the same.
bool saved_before(const SavedConfig &a, const SavedConfig &b)
{
    // With times 1000 and 2000 the first was saved before the second, whatever the bytes. Two
    // versions equal in both time and bytes give false either way, so the current winner stays.
    return a.saved_ms != b.saved_ms ? a.saved_ms < b.saved_ms : a.bytes < b.bytes;
}

} // namespace

void resolve_config_conflicts(const std::optional<QString> &path)
{
    const QString p = path ? *path : config_path();
    if (p.isEmpty())
        return;
    const QFileInfo info(p);
    const QStringList copies = conflict_copies::find(info.absolutePath(), info.fileName());
    // A link at config.json may be one a peer synced in: nothing is written where it points.
    if (copies.isEmpty() || info.isSymLink())
        return;
    std::optional<SavedConfig> winner;
    // When config.json is missing there is no winner yet, and the first readable copy takes that
    // place in the loop below.
    if (info.exists()) {
        // The user's own unreadable edit is kept aside by the next save, not replaced here.
        winner = read_saved_config(p);
        if (!winner)
            return;
    }
    QList<SavedConfig> contenders;
    for (const QString &copy : copies) {
        if (std::optional<SavedConfig> saved = read_saved_config(copy))
            contenders.append(std::move(*saved));
    }
    // The test is strict, so config.json keeps its place against a copy that is equal in time and
    // content, and no write is needed.
    for (const SavedConfig &contender : std::as_const(contenders)) {
        if (!winner || saved_before(*winner, contender))
            winner = contender;
    }
    if (!winner)
        return;
    // The write comes before any removal, and a failed write returns, so no version is lost. When
    // config.json itself won, its path equals `p` and it is left untouched.
    if (winner->path != p && !write_file_atomically(p, winner->bytes)) {
        qCWarning(lcConfigStore, "failed to take the newer config file %s", qUtf8Printable(winner->path));
        return;
    }
    // The winning copy is removed along with the losers, since its bytes are now in config.json.
    // Copies that did not read never became contenders and so stay on disk.
    for (const SavedConfig &contender : std::as_const(contenders))
        QFile::remove(contender.path);
}

} // namespace zelmo
