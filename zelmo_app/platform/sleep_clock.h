// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <optional>

namespace zelmo::platform {

// Two clocks read together, in nanoseconds from an arbitrary origin: `with_sleep`
// also runs while the computer is suspended, `awake` stands still then.
struct SleepClocks
{
    qint64 with_sleep_ns = 0;
    qint64 awake_ns = 0;
};

// A clock's seconds and nanoseconds as nanoseconds; past about 292 years they
// no longer fit and stay at the largest value.
qint64 to_nanoseconds(qint64 seconds, qint64 nanoseconds);

// The milliseconds between the two clocks, saturated at the ends of the range,
// whatever a faulty clock reported.
qint64 asleep_ms(const SleepClocks &clocks);

// This platform's pair of clocks; std::nullopt where they cannot be read.
std::optional<SleepClocks> read_sleep_clocks();

// The time the computer has been suspended since an arbitrary origin, in
// milliseconds: the difference of the two clocks. It grows by the length of
// each sleep and stands still otherwise.
std::optional<qint64> time_asleep_ms();

// The awake clock alone, in milliseconds from the same arbitrary origin.
std::optional<qint64> awake_ms();

} // namespace zelmo::platform
