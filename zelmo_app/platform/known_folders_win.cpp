// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/known_folders.h"

#include <QDir>

#include "zelmo_app/platform/environment.h"
#include "zelmo_app/platform/windows_headers.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace zelmo::platform {

// Prefers the folder from the environment and asks the shell only when environment_folder() gives
// none; either way the result has forward slashes.
std::optional<QString> local_app_data_dir()
{
    if (const std::optional<EnvironmentText> value = environment_folder("LOCALAPPDATA"))
        return QDir::fromNativeSeparators(value->text);
    PWSTR path = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)) || !path) {
        // The buffer is the caller's to free even when the call fails; CoTaskMemFree ignores null.
        CoTaskMemFree(path);
        return std::nullopt;
    }
    const QString folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return folder;
}

} // namespace zelmo::platform
