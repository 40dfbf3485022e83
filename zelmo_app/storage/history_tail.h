// SPDX-License-Identifier: MIT
#pragma once

#include <QDate>
#include <QString>

#include "zelmo_app/core/history_records.h"

namespace zelmo::history_tail {

// The sums of the rows of `day` (by the local date a phase started on, read as
// the History window reads dates) in the history file at `path`, read from the
// file's end: rows are appended as phases end, so the day's rows are the last
// ones, and the reading stops at the first row of an earlier day. A history of
// years costs what its last day costs. Zero sums for a missing or unreadable
// file; rows that cannot be read are skipped without a word, as the History
// window names them when it opens.
DailyStats day_sums(const QString &path, const QDate &day);

} // namespace zelmo::history_tail
