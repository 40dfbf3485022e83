// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// The copies that sync tools make of a file when two machines changed it at once.
namespace zelmo::conflict_copies {

// Whether `name` is what a sync tool calls its conflict copy of the file named
// `original` (shown for "history.csv"):
//   Syncthing            history.sync-conflict-20261221-094631-5YOIZ7O.csv
//   Nextcloud, ownCloud  history (conflicted copy 2026-12-21 094631).csv,
//                        history_conflict-20261221-094631.csv
//   Dropbox              history (laptop's conflicted copy 2026-12-21).csv
//   OneDrive             history-LAPTOP-7QX2.csv (the computer's name, in capitals)
bool is_conflict_copy(const QString &name, const QString &original);

// The paths of the regular files directly in `dir` whose names are conflict
// copies of `original`, sorted by name. Links are left out: a peer can sync
// one in, and what it points at is no copy.
QStringList find(const QString &dir, const QString &original);

} // namespace zelmo::conflict_copies
