#pragma once

#include <QString>
#include <QStringList>

#include "zelmo_app/control_protocol.h"

namespace zelmo::command_line {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_NOT_RUNNING = 1;
inline constexpr int EXIT_NOT_NOW = 3;
inline constexpr int EXIT_USAGE = 64;
// A zelmo is running but did not answer in time; try again (EX_TEMPFAIL).
inline constexpr int EXIT_TEMPFAIL = 75;
// The running program did not understand the request (a different version).
inline constexpr int EXIT_PROTOCOL = 76;
// The Linux zelmo could not load its tray program (EX_UNAVAILABLE).
inline constexpr int EXIT_NO_TRAY_MODULE = 69;

// tray: start the tray program; command: send `request` to the running one.
enum class Mode { tray, command, help, version, usage_error };

struct Parsed
{
    Mode mode = Mode::tray;
    control::Request request;
    bool plain = false;
    // The help or version text, or what is wrong with the command line.
    QString text;
};

// `arguments` as in QCoreApplication::arguments(): the program's name first.
// Needs no application object, so help and version work without a display.
Parsed parse(const QStringList &arguments);

// The process's arguments, without an application object.
QStringList arguments_of(int argc, char *argv[]);

// Everything except the tray program: prints help, version or usage errors,
// or runs the command against the running zelmo; returns the exit status.
int run(const Parsed &parsed, int argc, char *argv[]);

// The program's start: a command, --help or --version runs here; without
// one, `run_tray` starts the tray program with the same arguments.
int dispatch(int argc, char *argv[], int (*run_tray)(int, char **));

} // namespace zelmo::command_line
