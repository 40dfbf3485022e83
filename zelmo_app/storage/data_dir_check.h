// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

namespace zelmo::data_dir_check {

// The folders from `dir` up to its own root, `dir` first and the root last, read
// by the path rules of Windows (`windows`) or of Unix. The root is a drive
// ("Q:/"), a share ("//server/share") or "/"; "\\?\" and "\\.\" prefixes are
// dropped, "." and ".." settled in the text (never above the root), and the
// separators become "/". Empty for an empty or relative path. Pure: nothing on
// disk is looked at, so the walk ends at the root whether it exists or not.
QStringList folders_up_to_root(const QString &dir, bool windows);

// Whether files can be written in `dir`: it is a directory that takes a new
// file, or it is missing and its nearest existing folder below its root is one.
// Blocks as long as the file system takes (an unreachable share): call it off
// the GUI thread.
bool usable(const QString &dir);

} // namespace zelmo::data_dir_check
