// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>

namespace zelmo::platform {

// An exclusive advisory lock on a file itself (flock, LockFileEx), held while
// the object lives. No lock file appears beside it for a sync tool to carry,
// and reads and writes of the file go on unhindered: only another holder of
// the same lock waits.
class FileLock
{
public:
    enum class Status {
        locked,
        not_regular, // nothing, or no regular file (a folder, a fifo), at the name
        busy,        // another holder kept it past the wait
        failed,
    };

    // How long a lock is waited for when no wait is given: a holder keeps it
    // for one append or merge.
    static constexpr int DEFAULT_WAIT_MS = 2000;

    // Locks the regular file at `path` (a link is followed), waiting at most
    // `wait_ms` for another holder. Never blocks on a fifo. A file replaced at
    // the name while waiting (a rename over it) is locked anew, so the lock
    // is on the file the name shows once it is held.
    explicit FileLock(const QString &path, int wait_ms = DEFAULT_WAIT_MS);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    Status status() const { return _status; }
    bool locked() const { return _status == Status::locked; }
    // Gives the lock up before the object goes.
    void unlock();

private:
    Status _status = Status::failed;
    // The open file: a descriptor, or a HANDLE on Windows.
    std::intptr_t _handle = -1;
};

} // namespace zelmo::platform
