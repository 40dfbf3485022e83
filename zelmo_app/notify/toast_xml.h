// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "zelmo_app/core/timer_types.h"

#include <optional>

namespace zelmo {

// What a Windows toast shows and does.
struct ToastContent
{
    QString heading;
    QString body;
    QString sound; // an ms-winsoundevent: name
    bool loop = false;
    QString action_label;     // the one button's text; empty for none
    QString action_arguments; // what a click on the toast or its button reports
};

// The toast's XML document (the generic toast template): the texts as text and
// attribute values, escaped, with characters that XML cannot carry left out;
// the picture file `image` (native separators) in the app logo's place unless
// it is empty.
QString toast_xml(const ToastContent &content, const QString &image = {});

// What a click on the phase-end toast reports: the phase its button offers
// ("start-focus", "start-short-break", "start-long-break"). It outlives the run
// that showed it (the Action Center keeps the toast), so it names the phase.
QString toast_start_arguments(Phase starts);
// The phase such arguments offer; absent for anything else (idle included).
std::optional<Phase> toast_start_phase(const QString &arguments);

} // namespace zelmo
