// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zelmo::ini {

// The interpolated value of `key` (any letter case) in `section` of a settings.ini
// text: empty when the section or key is missing, std::nullopt when the text is
// unreadable (not UTF-8, or breaking the dialect's rules, or a bad reference).
// Keys of [DEFAULT] are seen in every section.
std::optional<QString> read_value(const QByteArray &bytes, const QString &section, const QString &key);

} // namespace zelmo::ini
