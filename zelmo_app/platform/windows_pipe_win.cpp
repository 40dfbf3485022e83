// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/windows_pipe.h"

#include <QDeadlineTimer>

#include "zelmo_app/platform/windows_headers.h"

#include <sddl.h>

#include <cstdlib>
#include <vector>

namespace zelmo::platform {

namespace {

QString full_pipe_name(const QString &name)
{
    return QStringLiteral("\\\\.\\pipe\\") + name;
}

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

class Handle
{
public:
    explicit Handle(HANDLE h = nullptr)
        : _h(h)
    {
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle()
    {
        if (_h && _h != INVALID_HANDLE_VALUE)
            CloseHandle(_h);
    }
    HANDLE get() const { return _h; }
    HANDLE *out() { return &_h; }

private:
    HANDLE _h;
};

// The user SID of a token, as the bytes of a TOKEN_USER; empty when it cannot
// be read.
std::vector<BYTE> user_of_token(HANDLE token)
{
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return {};
    return buffer;
}

std::vector<BYTE> token_user(HANDLE process)
{
    Handle token;
    if (!OpenProcessToken(process, TOKEN_QUERY, token.out()))
        return {};
    return user_of_token(token.get());
}

std::optional<DWORD> session_of_token(HANDLE token)
{
    DWORD session = 0;
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenSessionId, &session, sizeof session, &size))
        return std::nullopt;
    return session;
}

PSID sid_of(std::vector<BYTE> &token_user_bytes)
{
    return reinterpret_cast<TOKEN_USER *>(token_user_bytes.data())->User.Sid;
}

} // namespace

bool commands_use_pipes()
{
    return true;
}

std::optional<QString> user_session_pipe_name()
{
    std::vector<BYTE> user = token_user(GetCurrentProcess());
    if (user.empty())
        return std::nullopt;
    wchar_t *text = nullptr;
    if (!ConvertSidToStringSidW(sid_of(user), &text) || !text)
        return std::nullopt;
    const QString sid = QString::fromWCharArray(text);
    LocalFree(text);
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session))
        return std::nullopt;
    return pipe_name_for(sid, session);
}

PipeOpen open_pipe_client(const QString &name, int timeout_ms)
{
    const QString full = full_pipe_name(name);
    const QDeadlineTimer deadline(timeout_ms);
    while (true) {
        // Identification only: a server may learn who connects, never act as them.
        const HANDLE handle = CreateFileW(wide(full), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                          nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            return {PipeOpenResult::opened, reinterpret_cast<qintptr>(handle)};
        switch (GetLastError()) {
        case ERROR_PIPE_BUSY: {
            const qint64 left = deadline.remainingTime();
            if (left <= 0)
                return {PipeOpenResult::busy, -1};
            if (!WaitNamedPipeW(wide(full), DWORD(std::max<qint64>(1, left))) && GetLastError() == ERROR_FILE_NOT_FOUND)
                return {PipeOpenResult::not_found, -1};
            break;
        }
        case ERROR_ACCESS_DENIED:
            return {PipeOpenResult::refused, -1};
        default:
            return {PipeOpenResult::not_found, -1};
        }
    }
}

PipeServerOwner pipe_server_owner(qintptr handle)
{
    ULONG pid = 0;
    if (!GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(handle), &pid) || pid == 0)
        return PipeServerOwner::unknown;
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    // Another user's process is commonly closed to us: that is not ours either.
    if (!process.get())
        return GetLastError() == ERROR_ACCESS_DENIED ? PipeServerOwner::other_user : PipeServerOwner::unknown;
    std::vector<BYTE> server = token_user(process.get());
    std::vector<BYTE> self = token_user(GetCurrentProcess());
    if (server.empty() || self.empty())
        return PipeServerOwner::unknown;
    return EqualSid(sid_of(server), sid_of(self)) ? PipeServerOwner::this_user : PipeServerOwner::other_user;
}

bool pipe_client_is_this_user(qintptr handle)
{
    // The client's identity is read from its token while impersonating it at
    // the level it allowed (identification, for zelmoctl); the token is opened
    // as ourselves, since an identification token may open nothing.
    if (!ImpersonateNamedPipeClient(reinterpret_cast<HANDLE>(handle)))
        return false;
    Handle client_token;
    const bool opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, client_token.out());
    // Going on as someone else would be worse than stopping.
    if (!RevertToSelf())
        std::abort();
    if (!opened)
        return false;
    Handle own_token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, own_token.out()))
        return false;
    std::vector<BYTE> client = user_of_token(client_token.get());
    std::vector<BYTE> self = user_of_token(own_token.get());
    if (client.empty() || self.empty() || !EqualSid(sid_of(client), sid_of(self)))
        return false;
    // The same user logged on elsewhere (over the network, or as a service) has
    // a session of its own, and the pipe is this session's.
    const std::optional<DWORD> client_session = session_of_token(client_token.get());
    return client_session && client_session == session_of_token(own_token.get());
}

void close_pipe_handle(qintptr handle)
{
    if (handle != -1 && handle != 0)
        CloseHandle(reinterpret_cast<HANDLE>(handle));
}

bool pipe_exists(const QString &name)
{
    // Without a pipe of the name this fails at once with ERROR_FILE_NOT_FOUND;
    // with one it succeeds or times out.
    return WaitNamedPipeW(wide(full_pipe_name(name)), 1) || GetLastError() != ERROR_FILE_NOT_FOUND;
}

} // namespace zelmo::platform
