// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/output_wait.h"

namespace zelmo::platform {

// Windows cannot wait on a pipe's or a console's reader going: the caller polls.

std::optional<bool> wait_for_reader_to_go(std::FILE *, int)
{
    return std::nullopt;
}

std::optional<bool> wait_for_input_or_reader_to_go(qintptr, std::FILE *, int)
{
    return std::nullopt;
}

} // namespace zelmo::platform
