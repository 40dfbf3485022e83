// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/windows_pipe.h"

namespace zelmo::platform {

// Joins SID and session id: "S-1-5-18" in session 2 gives "zelmo-S-1-5-18-2".
QString pipe_name_for(const QString &user_sid, quint32 session_id)
{
    return QStringLiteral("zelmo-%1-%2").arg(user_sid).arg(session_id);
}

} // namespace zelmo::platform
