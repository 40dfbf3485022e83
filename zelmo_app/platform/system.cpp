// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/system.h"

#include <QSysInfo>

#include "zelmo_app/platform/system_p.h"

namespace zelmo::platform {

namespace {
// Names the operating system, with a process-wide override that wins over the real name.
// is_windows() and is_macos() ask system_name(), so an override changes their answers too.
std::optional<QString> &override_name()
{
    static std::optional<QString> name;
    return name;
}
} // namespace

QString system_name()
{
    if (override_name())
        return *override_name();
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("darwin");
#else
    return QSysInfo::kernelType().toLower();
#endif
}

bool is_windows()
{
    // An override comes back exactly as it was set, not lower-cased, so "Windows" has to match
    // here as well.
    return system_name().compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0;
}

bool is_macos()
{
    return system_name().compare(QLatin1String("darwin"), Qt::CaseInsensitive) == 0;
}

void set_system_name_for_testing(std::optional<QString> name)
{
    override_name() = std::move(name);
}

} // namespace zelmo::platform
