// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <filesystem>

namespace zelmo::platform {

// `path` as the standard library's file functions take it: UTF-16 on Windows
// (a long one as `\\?\C:\…`, which passes 260 characters), the file system's
// own bytes elsewhere. Win32 file calls take its native() form too.
std::filesystem::path fs_path(const QString &path);
// The way back, for messages that name such a path (without the `\\?\`).
QString from_fs_path(const std::filesystem::path &path);

} // namespace zelmo::platform
