// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include "zelmo_app/control/control_protocol.h"
#include "zelmo_app/control/exit_status.h"

#include <optional>

namespace zelmo::command_line {

// run: start the tray program (zelmo) or send `request` (zelmoctl).
enum class Mode { run, help, version, usage_error };

struct Parsed
{
    Mode mode = Mode::run;
    control::Request request;
    // watch: print only each object's text.
    bool plain = false;
    // The help or version text, or what is wrong with the command line.
    QString text;
    // zelmo: started by Windows for a toast's click ("-ToastActivated", or
    // COM's "-Embedding"); `request` is then an activate request when the
    // toast's arguments follow.
    bool toast_activation = false;
};

// `arguments` as in QCoreApplication::arguments(): the program's name first.
// Neither needs an application object, so help and version work without a display.
// zelmoctl's command line: one command of the verb table and its option.
Parsed parse_ctl(const QStringList &arguments);
// zelmo's command line: Qt's own options, --help and --version, and what
// Windows passes when it starts zelmo for a toast; nothing else.
Parsed parse_tray(const QStringList &arguments);

// The process's arguments, without an application object.
QStringList arguments_of(int argc, char *argv[]);

// Prints help, version or a usage error and returns its exit status; absent for Mode::run.
std::optional<int> print_unless_run(const Parsed &parsed);

// zelmoctl: runs its command line against the running zelmo; the exit status.
int run_ctl(int argc, char *argv[]);

} // namespace zelmo::command_line
