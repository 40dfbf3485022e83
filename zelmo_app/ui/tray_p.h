// SPDX-License-Identifier: MIT
#pragma once

// Test-only access to the tray controller's internals; not part of its interface.

#include <QMenu>
#include <QPoint>
#include <QString>

#include "zelmo_app/core/timer_engine.h"
#include "zelmo_app/ui/tray.h"

#include <functional>
#include <optional>

namespace zelmo {

struct TrayControllerInternals
{
    static QIcon render_icon(const TrayController &tray, std::optional<int> minutes, Phase phase, bool paused)
    {
        return tray._render_icon(minutes, phase, paused);
    }
    static QString build_tooltip(const TrayController &tray, const PhaseRun &run) { return tray._build_tooltip(run); }
    // The menu's first line, which tells the state and does nothing.
    static QAction *state_entry(const TrayController &tray) { return tray._act_state; }
    // Replaces the steady clock that tells a double click from two clicks.
    static void set_clock_ms(TrayController &tray, std::function<qint64()> clock_ms)
    {
        tray._clock_ms = std::move(clock_ms);
    }
    // Replaces the modal QMenu::exec of the macOS context menu, so tests can
    // watch it open without entering a nested event loop; empty restores it.
    static void set_menu_exec(TrayController &tray, std::function<void(QMenu &, const QPoint &)> exec)
    {
        tray._menu_exec = std::move(exec);
    }
};

} // namespace zelmo
