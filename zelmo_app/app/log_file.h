// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace zelmo::log_file {

// How large the log may grow before its older half goes: a few thousand lines.
inline constexpr qint64 MAX_BYTES = 256 * 1024;

// %LOCALAPPDATA%\zelmo\zelmo.log on Windows, where a GUI program's standard
// error leads nowhere; empty elsewhere, or when there is no such folder.
QString path();

// Appends `line` to the file at `path`, making its folder; a file that would
// pass `max_bytes` keeps only its newer half first, from the start of a line.
// The file is opened and closed here. False when it cannot be written.
bool append(const QString &path, const QByteArray &line, qint64 max_bytes = MAX_BYTES);

// While it lives, every warning (and worse) is also appended to path(), as
// "<time> <category>: <message>", before it goes on to the handler that was
// there before; where path() is empty it does nothing. One at a time.
class Route
{
public:
    Route();
    ~Route();
    Route(const Route &) = delete;
    Route &operator=(const Route &) = delete;
};

} // namespace zelmo::log_file
