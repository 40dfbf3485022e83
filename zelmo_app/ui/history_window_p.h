// SPDX-License-Identifier: MIT
#pragma once

// Internals of the History window, reachable for its tests.

#include <QStringList>

#include "zelmo_app/core/history_summary.h"

namespace zelmo {

// The translations of `keys`, in the same order.
QStringList _tr_headers(const QStringList &keys);

} // namespace zelmo
