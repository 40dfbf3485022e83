// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/console.h"

#include "zelmo_app/platform/windows_headers.h"

#include <io.h>

#include <algorithm>

namespace zelmo::platform {

bool write_console(std::FILE *stream, const QString &text)
{
    const int fd = stream ? _fileno(stream) : -1;
    if (fd < 0)
        return false;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return false;
    // What the stream holds already comes first.
    std::fflush(stream);
    const auto *chars = reinterpret_cast<const wchar_t *>(text.utf16());
    qsizetype left = text.size();
    while (left > 0) {
        DWORD written = 0;
        // Large writes fail on older consoles: in pieces.
        const DWORD piece = DWORD(std::min<qsizetype>(left, 8192));
        if (!WriteConsoleW(handle, chars, piece, &written, nullptr) || written == 0)
            break; // still a console: what is left is not sent as bytes
        chars += written;
        left -= written;
    }
    return true;
}

} // namespace zelmo::platform
