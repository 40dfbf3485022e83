// SPDX-License-Identifier: MIT
#pragma once

// Test-only controls of the hook runner's waits; not part of its interface.

#include "zelmo_app/hooks/hook_runner.h"

namespace zelmo {

struct HookRunnerInternals
{
    static void set_time_limit_ms(HookRunner &runner, int ms) { runner._time_limit_ms = ms; }
    static void set_kill_grace_ms(HookRunner &runner, int ms) { runner._kill_grace_ms = ms; }
    // The program and arguments `event`'s hook would run with; empty when none would run.
    static QStringList command_for(HookRunner &runner, const QString &event)
    {
        const auto command = runner._command_for(event);
        return command ? QStringList{command->program} + command->arguments : QStringList{};
    }
};

} // namespace zelmo
