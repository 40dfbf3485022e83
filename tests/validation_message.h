// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "zelmo_app/core/timer_types.h"

#include <stdexcept>

namespace zelmo::testing {

// What validate() says of `config`; empty when it accepts it.
inline QString validation_message(const TimerConfig &config)
{
    try {
        config.validate();
    } catch (const std::invalid_argument &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace zelmo::testing
