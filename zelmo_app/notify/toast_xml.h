// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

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

} // namespace zelmo
