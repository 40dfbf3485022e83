// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/window_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

namespace zelmo::platform {

namespace {

constexpr int REPLY_TIMEOUT_MS = 1000;

// Sends one command and reads whether it succeeded: one result per command,
// [{"success": true}].
bool run_command(const QString &socket, const QByteArray &command)
{
    const std::optional<QByteArray> reply =
        i3_ipc_exchange(socket, i3_ipc_message(I3_IPC_RUN_COMMAND, command), REPLY_TIMEOUT_MS);
    if (!reply)
        return false;
    const QJsonArray results = QJsonDocument::fromJson(*reply).array();
    return !results.isEmpty() && results.first().toObject().value(QLatin1String("success")).toBool();
}

} // namespace

std::optional<CompositorIpc> compositor_ipc()
{
    // An empty variable is no socket: it is how a session unsets one for its children.
    const QString sway = qEnvironmentVariable("SWAYSOCK");
    if (!sway.isEmpty())
        return CompositorIpc{CompositorIpc::Kind::sway, sway};
    const QString i3 = qEnvironmentVariable("I3SOCK");
    if (!i3.isEmpty())
        return CompositorIpc{CompositorIpc::Kind::i3, i3};
    return std::nullopt;
}

QByteArray no_focus_command(CompositorIpc::Kind kind, const QString &app_id)
{
    const QByteArray key = kind == CompositorIpc::Kind::sway ? "app_id" : "class";
    return "no_focus [" + key + "=\"" + app_id.toUtf8() + "\"]";
}

QByteArray i3_ipc_message(quint32 type, const QByteArray &payload)
{
    QByteArray out("i3-ipc");
    char word[4];
    qToLittleEndian<quint32>(quint32(payload.size()), word);
    out.append(word, 4);
    qToLittleEndian<quint32>(type, word);
    out.append(word, 4);
    return out + payload;
}

bool ask_compositor_not_to_focus(const QString &app_id)
{
    const std::optional<CompositorIpc> ipc = compositor_ipc();
    if (!ipc)
        return false;
    // The answer is waited for, so the rule is in place before a window of ours
    // can appear. i3 takes no_focus from its config file alone and refuses it
    // here; there the windows' own request not to be activated is what counts.
    return run_command(ipc->socket, no_focus_command(ipc->kind, app_id));
}

std::optional<QByteArray> focus_command(qint64 pid, const QString &title)
{
    // A quote would end the criterion's value; the rest is made literal for the regex.
    if (title.isEmpty() || title.contains(QLatin1Char('"')))
        return std::nullopt;
    QByteArray pattern;
    for (const char c : title.toUtf8()) {
        if (QByteArrayView("\\^$.|?*+()[]{}").contains(c))
            pattern += '\\';
        pattern += c;
    }
    return "[pid=" + QByteArray::number(pid) + " title=\"^" + pattern + "$\"] focus";
}

bool ask_compositor_to_focus(qint64 pid, const QString &title)
{
    const std::optional<CompositorIpc> ipc = compositor_ipc();
    // i3 has no pid criterion, and never took the rule that makes this needed.
    if (!ipc || ipc->kind != CompositorIpc::Kind::sway)
        return false;
    const std::optional<QByteArray> command = focus_command(pid, title);
    // sway answers "No matching node" while the window is not mapped yet.
    return command && run_command(ipc->socket, *command);
}

} // namespace zelmo::platform
