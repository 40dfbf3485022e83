// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/known_folders.h"

#include "zelmo_app/platform/environment.h"

namespace zelmo::platform {

// Passes on the folder that LOCALAPPDATA gives, but only when its text is flagged faithful;
// otherwise the result is std::nullopt.
std::optional<QString> local_app_data_dir()
{
    const std::optional<EnvironmentText> value = environment_folder("LOCALAPPDATA");
    if (!value || !value->faithful)
        return std::nullopt;
    return value->text;
}

} // namespace zelmo::platform
