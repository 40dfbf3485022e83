// SPDX-License-Identifier: MIT
#pragma once

// Internal operations of the configuration store, reachable by tests.

#include <QByteArray>
#include <QString>

#include "zelmo_app/storage/config_store.h"
#include "zelmo_app/storage/json_reader.h"

namespace zelmo {

// Throws std::invalid_argument "config must be a dict" unless `value` is an object.
const JsonValue &_coerce_dict(const JsonValue &value);
// Throws std::invalid_argument unless `value` is a positive int or a string of digits.
int _as_pos_int(const JsonValue &value);
// The text save_config writes.
QByteArray _serialise_config(const AppConfig &config);
void _migrate_legacy_config_if_needed(const QString &target);

} // namespace zelmo
