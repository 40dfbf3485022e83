// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/file_lock.h"

#include <QDir>
#include <QElapsedTimer>

#include "zelmo_app/platform/windows_headers.h"

#include <string>

namespace zelmo::platform {

namespace {

constexpr int RETRY_MS = 5;
// The byte locked lies far past any data: LockFileEx's locks bar reads and
// writes of their range through every other handle, this program's own too.
constexpr DWORD LOCKED_BYTE_HIGH = 0x7FFFFFFF;

bool same_file(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION x = {};
    BY_HANDLE_FILE_INFORMATION y = {};
    return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y)
           && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh
           && x.nFileIndexLow == y.nFileIndexLow;
}

} // namespace

FileLock::FileLock(const QString &path, int wait_ms)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // Every sharing allowed, deletion too, so a rename over the file is not
    // refused for this handle.
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    QElapsedTimer waited;
    waited.start();
    while (true) {
        HANDLE file =
            ::CreateFileW(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            _status = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_ACCESS_DENIED
                          ? Status::not_regular
                          : Status::failed;
            return;
        }
        if (::GetFileType(file) != FILE_TYPE_DISK) {
            ::CloseHandle(file);
            _status = Status::not_regular;
            return;
        }
        OVERLAPPED at = {};
        at.OffsetHigh = LOCKED_BYTE_HIGH;
        if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            // The lock counts only on the file that the name still shows.
            HANDLE now = ::CreateFileW(name.c_str(), 0, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            const bool same = now != INVALID_HANDLE_VALUE && same_file(file, now);
            if (now != INVALID_HANDLE_VALUE)
                ::CloseHandle(now);
            if (same) {
                _handle = reinterpret_cast<std::intptr_t>(file);
                _status = Status::locked;
                return;
            }
        } else if (::GetLastError() != ERROR_LOCK_VIOLATION) {
            ::CloseHandle(file);
            _status = Status::failed;
            return;
        }
        // Closed between tries, so a holder's rename over the file is not refused for it.
        ::CloseHandle(file);
        if (waited.elapsed() >= wait_ms) {
            _status = Status::busy;
            return;
        }
        ::Sleep(RETRY_MS);
    }
}

FileLock::~FileLock()
{
    unlock();
}

void FileLock::unlock()
{
    if (_handle != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(_handle)); // closing the handle drops its lock
    _handle = -1;
}

} // namespace zelmo::platform
