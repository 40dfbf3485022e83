// SPDX-License-Identifier: MIT
#pragma once

// The CSV dialect whole, for its tests and the fuzzer; the store reads row by row.

#include <QList>
#include <QStringList>
#include <QStringView>

#include "zelmo_app/storage/csv_format.h"

namespace zelmo::csv_format {

// Every row of a text, blank lines as rows without cells.
QList<QStringList> parse_rows(QStringView text);

} // namespace zelmo::csv_format
