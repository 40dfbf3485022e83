// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/new_file.h"

#include "zelmo_app/platform/fs_path.h"
#include "zelmo_app/platform/windows_headers.h"

namespace zelmo::platform {

NewFile write_new_file(const QString &path, const QByteArray &bytes)
{
    // In the form that passes 260 characters.
    const std::wstring name = fs_path(path).native();
    // CREATE_NEW fails on any name that exists; a reparse point (a link or a
    // junction) is never opened through.
    HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
            || ::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES)
            return NewFile::taken;
        return NewFile::failed;
    }
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        DWORD written = 0;
        const DWORD chunk = DWORD(qMin<qsizetype>(left, 1 << 30));
        ok = ::WriteFile(file, at, chunk, &written, nullptr) && written > 0;
        at += written;
        left -= written;
    }
    ok = ok && ::FlushFileBuffers(file);
    ok = ::CloseHandle(file) && ok;
    if (!ok) {
        ::DeleteFileW(name.c_str());
        return NewFile::failed;
    }
    return NewFile::written;
}

} // namespace zelmo::platform
