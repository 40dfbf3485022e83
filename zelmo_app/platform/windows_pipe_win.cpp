#include "zelmo_app/platform/windows_pipe.h"

#include <QDeadlineTimer>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <sddl.h>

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
    explicit Handle(HANDLE h = nullptr) : _h(h) {}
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

// The user SID of a process's token, as the bytes of a TOKEN_USER; empty when
// it cannot be read.
std::vector<BYTE> token_user(HANDLE process)
{
    Handle token;
    if (!OpenProcessToken(process, TOKEN_QUERY, token.out()))
        return {};
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    return buffer;
}

PSID sid_of(std::vector<BYTE> &token_user_bytes)
{
    return reinterpret_cast<TOKEN_USER *>(token_user_bytes.data())->User.Sid;
}

} // namespace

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
            if (!WaitNamedPipeW(wide(full), DWORD(std::max<qint64>(1, left)))
                && GetLastError() == ERROR_FILE_NOT_FOUND)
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
