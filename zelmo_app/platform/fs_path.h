// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <filesystem>

namespace zelmo::platform {

// `path` as the standard library's file functions take it: UTF-16 on Windows,
// the file system's own bytes elsewhere.
std::filesystem::path fs_path(const QString &path);
// The way back, for messages that name such a path.
QString from_fs_path(const std::filesystem::path &path);

} // namespace zelmo::platform
