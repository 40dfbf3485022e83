// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/theme_sound.h"

#include <QThreadPool>

#include <canberra.h>

#include <mutex>

namespace zelmo::platform {

namespace {
std::mutex context_mutex;
// Made at the first sound, on the worker thread: opening the sound server may take a while.
ca_context *context = nullptr;

ca_context *open_context()
{
    if (context)
        return context;
    if (ca_context_create(&context) != CA_SUCCESS) {
        context = nullptr;
        return nullptr;
    }
    // The mixer shows the sound as zelmo's, with a volume of its own.
    ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "zelmo", CA_PROP_APPLICATION_ID, "zelmo",
                            CA_PROP_APPLICATION_ICON_NAME, "zelmo", nullptr);
    return context;
}
} // namespace

bool play_theme_sound(const QStringList &event_ids, const QString &description)
{
    QList<QByteArray> ids;
    for (const QString &id : event_ids)
        ids << id.toUtf8();
    const QByteArray text = description.toUtf8();
    QThreadPool::globalInstance()->start([ids, text] {
        const std::lock_guard<std::mutex> lock(context_mutex);
        ca_context *ctx = open_context();
        if (!ctx)
            return;
        for (const QByteArray &id : ids) {
            // A theme without this sound answers at once; the next one is tried.
            const int result = ca_context_play(ctx, 0, CA_PROP_EVENT_ID, id.constData(), CA_PROP_EVENT_DESCRIPTION,
                                               text.constData(), CA_PROP_MEDIA_ROLE, "event", nullptr);
            if (result != CA_ERROR_NOTFOUND)
                return;
        }
    });
    return true;
}

} // namespace zelmo::platform
