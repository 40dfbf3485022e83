// SPDX-License-Identifier: MIT
#pragma once

// Test-only access to the assembly's internals; not part of its interface.

#include "zelmo_app/app/assembly.h"
#include "zelmo_app/platform/screen_lock.h"

#include <functional>

namespace zelmo {

struct AssemblyInternals
{
    // Tray messages (the notifier's fallback included) and the forced exit; tests replace them.
    static void set_tray_message(Assembly &assembly, Assembly::MessageSink sink)
    {
        assembly._show_message = std::move(sink);
    }
    static void set_exit(Assembly &assembly, std::function<void(int)> exit_now)
    {
        assembly._exit_now = std::move(exit_now);
    }
    static void set_forced_exit_delay(Assembly &assembly, int ms) { assembly._forced_exit_delay_ms = ms; }
    static void set_failure_message_delay(Assembly &assembly, int ms) { assembly._failure_message_delay_ms = ms; }
    // What commands from other processes do in the assembled program.
    static ControlActions control_actions(Assembly &assembly) { return assembly._control_actions(); }
    // The platform's screen lock listener (started now if it was not yet), so tests can lock and unlock.
    static platform::ScreenLockSource &screen_lock(Assembly &assembly)
    {
        assembly._listen_for_locks();
        return *assembly._screen_lock;
    }
};

} // namespace zelmo
