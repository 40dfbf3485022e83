// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdio>

namespace zelmo::platform {

// Writes `text` to `stream` as characters, when the stream is a Windows console:
// a console shows every script that way, whatever its code page. False, with
// nothing written, when it is not one (a file, a pipe) or elsewhere than on Windows.
bool write_console(std::FILE *stream, const QString &text);

} // namespace zelmo::platform
