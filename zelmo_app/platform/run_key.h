// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace zelmo::platform {

// The current user's programs started at log-in on Windows: the values of
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run. Elsewhere reading finds
// nothing and writing fails. Tests replace the members to exercise the
// Windows decisions on any platform.
struct RunKey
{
    // The text of value `name`; absent when there is none or it is no text.
    std::function<std::optional<QString>(const QString &name)> read;
    std::function<bool(const QString &name, const QString &data)> write;
    // True also when there was no such value.
    std::function<bool(const QString &name)> remove;
};

RunKey &run_key();

// Where the values live, as a message names it.
inline constexpr char RUN_KEY_PATH[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

} // namespace zelmo::platform
