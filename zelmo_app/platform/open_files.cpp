// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/open_files.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#endif

namespace zelmo::platform {

// Reads and raises this process's soft limit of open files. Raising ends with a fresh read, so a
// refused setrlimit shows up as the old limit in the result rather than as an error.
long open_file_limit()
{
#ifdef Q_OS_UNIX
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return long(std::min<rlim_t>(limit.rlim_cur, LONG_MAX));
#else
    return 0;
#endif
}

long raise_open_file_limit()
{
#ifdef Q_OS_UNIX
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        rlim_t wanted = limit.rlim_max;
#ifdef OPEN_MAX
        // macOS refuses a soft limit above OPEN_MAX, even under an unlimited hard one.
        wanted = std::min<rlim_t>(wanted, OPEN_MAX);
#endif
        // Only ever raises: 1024 under a hard limit of 4096 becomes 4096, while an unlimited soft
        // limit stays.
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
            limit.rlim_cur = wanted;
            (void)::setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
#endif
    return open_file_limit();
}

} // namespace zelmo::platform
