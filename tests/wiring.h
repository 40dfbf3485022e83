// SPDX-License-Identifier: MIT
#pragma once

// The engine's signals connected to one object as the assembly connects them,
// for tests of that object alone. Templates, so a test includes only the
// headers of the object it tests.

#include <QObject>

#include "zelmo_app/core/timer_engine.h"

namespace zelmo::testing {

template <typename Tray>
void wire_tray(TimerEngine &engine, Tray &tray)
{
    QObject::connect(&engine, &TimerEngine::tick, &tray, &Tray::on_tick);
    QObject::connect(&engine, &TimerEngine::phase_finished, &tray, &Tray::on_phase_finished);
    QObject::connect(&engine, &TimerEngine::phase_changed, &tray, &Tray::on_phase_changed);
    QObject::connect(&engine, &TimerEngine::paused_changed, &tray, &Tray::on_paused_changed);
    QObject::connect(&engine, &TimerEngine::stopped, &tray, &Tray::on_stopped);
    QObject::connect(&engine, &TimerEngine::language_changed, &tray, &Tray::on_language_changed);
}

template <typename Keeper>
void wire_state_keeper(TimerEngine &engine, Keeper &keeper)
{
    QObject::connect(&engine, &TimerEngine::tick, &keeper, &Keeper::on_tick);
    QObject::connect(&engine, &TimerEngine::phase_changed, &keeper, &Keeper::save);
    QObject::connect(&engine, &TimerEngine::paused_changed, &keeper, &Keeper::save);
}

template <typename Server>
void wire_control_server(TimerEngine &engine, Server &server)
{
    QObject::connect(&engine, &TimerEngine::tick, &server, &Server::on_status_changed);
    QObject::connect(&engine, &TimerEngine::phase_changed, &server, &Server::on_status_changed);
    QObject::connect(&engine, &TimerEngine::paused_changed, &server, &Server::on_status_changed);
    QObject::connect(&engine, &TimerEngine::stopped, &server, &Server::on_status_changed);
    QObject::connect(&engine, &TimerEngine::language_changed, &server, &Server::on_status_changed);
}

} // namespace zelmo::testing
