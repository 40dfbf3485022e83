// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zelmo::platform {

// The IPC of a tiling compositor that takes rules from its clients, as the
// session names its socket: $SWAYSOCK first, then $I3SOCK.
struct CompositorIpc
{
    enum class Kind { sway, i3 };
    Kind kind;
    QString socket;
};
std::optional<CompositorIpc> compositor_ipc();

// The rule that keeps windows of `app_id` from being focused when they appear:
// sway matches Wayland windows by app_id, i3 X11 windows by their WM_CLASS class.
QByteArray no_focus_command(CompositorIpc::Kind kind, const QString &app_id);

// One i3-ipc message: "i3-ipc", the payload's length and the message type as
// little-endian 32-bit integers, then the payload.
QByteArray i3_ipc_message(quint32 type, const QByteArray &payload);
constexpr quint32 I3_IPC_RUN_COMMAND = 0;

// Sends `message` to the socket and returns the payload of the reply, or
// nothing when the socket cannot be used or no whole reply comes within
// `timeout_ms`. Only where the system has Unix sockets; elsewhere nothing.
std::optional<QByteArray> i3_ipc_exchange(const QString &socket, const QByteArray &message, int timeout_ms);

// Asks the session's compositor, where it has such an IPC, not to focus the
// windows of `app_id` when they appear. Whether the compositor took the rule.
bool ask_compositor_not_to_focus(const QString &app_id);

// sway's command that focuses the window of process `pid` titled exactly
// `title`; nothing for a title that cannot be written in its criteria.
std::optional<QByteArray> focus_command(qint64 pid, const QString &title);
// Asks sway to focus that window, which the rule above keeps from taking the
// focus by itself. False before sway has mapped it, and without sway.
bool ask_compositor_to_focus(qint64 pid, const QString &title);

} // namespace zelmo::platform
