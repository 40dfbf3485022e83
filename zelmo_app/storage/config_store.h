// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/storage/file_io.h"

#include <optional>

namespace zelmo {

// The stored settings: the four timer values and the interface language.
class AppConfig
{
public:
    AppConfig(int focus_minutes, int short_break_minutes, int long_break_minutes, int long_break_every_focus,
              QString language = QStringLiteral("zh"));

    int focus_minutes() const { return _focus_minutes; }
    int short_break_minutes() const { return _short_break_minutes; }
    int long_break_minutes() const { return _long_break_minutes; }
    int long_break_every_focus() const { return _long_break_every_focus; }
    const QString &language() const { return _language; }

    static AppConfig from_timer_config(const TimerConfig &config, const QString &language = QStringLiteral("zh"));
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
// `default_language` stands in wherever the file names no valid language.
// `unreadable`, when given, tells whether a file was there but gave the defaults.
AppConfig load_config(const std::optional<QString> &path = std::nullopt,
                      const QString &default_language = QStringLiteral("zh"), bool *unreadable = nullptr);
// Throws FileError when the file cannot be written, std::invalid_argument when invalid.
void save_config(const AppConfig &config, const std::optional<QString> &path = std::nullopt);
// Settles the conflict copies of config.json that a sync tool left: of the file
// and its copies, the one saved last (by modification time) becomes config.json,
// and the copies that lost are removed. A copy that is not a JSON object is left
// alone, and so is everything while config.json itself does not read or is a link.
void resolve_config_conflicts(const std::optional<QString> &path = std::nullopt);

} // namespace zelmo
