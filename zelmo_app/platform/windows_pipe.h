// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace zelmo::platform {

// Whether the commands go through a named pipe of the system (Windows), whose
// client end open_pipe_client() opens, rather than through a Unix socket.
bool commands_use_pipes();

// The command pipe's name for one user in one log-on session: the user's SID
// (unique across domains, unlike a user name, and not something another user
// can set) and the session id, so that two sessions of one user each get theirs.
QString pipe_name_for(const QString &user_sid, quint32 session_id);

// This process's user and session, as pipe_name_for() takes them; std::nullopt
// where they cannot be read, and always elsewhere than on Windows.
std::optional<QString> user_session_pipe_name();

// Whom the process that serves a connected pipe runs as, seen from the client.
enum class PipeServerOwner { this_user, other_user, unknown };

// Opening the client end of a pipe. `handle` is the pipe (for
// QLocalSocket::setSocketDescriptor) when `result` is opened.
enum class PipeOpenResult { opened, not_found, busy, refused };
struct PipeOpen
{
    PipeOpenResult result = PipeOpenResult::not_found;
    qintptr handle = -1;
};

// Opens the client end of `name` (a name in the pipe namespace, without its
// \\.\pipe\ prefix) so that its server may identify the caller but never act
// as it, waiting up to `timeout_ms` while every instance is busy.
PipeOpen open_pipe_client(const QString &name, int timeout_ms);

// Whom the server of the pipe `handle` runs as: its process id from the pipe,
// then that process's token.
PipeServerOwner pipe_server_owner(qintptr handle);

// Whether the client of the server end `handle` runs as this user in this
// log-on session, from the identity it connected with. It can tell only once
// something has been read from the pipe; false whenever it cannot tell.
bool pipe_client_is_this_user(qintptr handle);

// Closes a handle from open_pipe_client() that was not handed to a socket.
void close_pipe_handle(qintptr handle);

// Whether any process serves a pipe of this name now. A zelmo about to listen
// that finds one, though nobody answered it, has met a pipe made by someone
// else and must not share the name.
bool pipe_exists(const QString &name);

} // namespace zelmo::platform
