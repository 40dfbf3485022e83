// SPDX-License-Identifier: MIT
#include "zelmo_app/platform/run_key.h"

#include "zelmo_app/platform/windows_headers.h"

#include <vector>

namespace zelmo::platform {

namespace {

// Backs the members of one shared RunKey with registry calls under HKEY_CURRENT_USER. Each
// function converts its texts to UTF-16 first and folds the system's error code into an empty
// optional or false.
const wchar_t RUN_SUBKEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

std::optional<QString> read_value(const QString &name)
{
    DWORD bytes = 0;
    const std::wstring value = wide(name);
    // Without a buffer this call only reports the size in bytes, which the second call then needs.
    if (RegGetValueW(HKEY_CURRENT_USER, RUN_SUBKEY, value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes)
        != ERROR_SUCCESS)
        return std::nullopt;
    // One element more than reported, all zeroed: 20 bytes give 11 elements. A value that outgrows
    // this before the second call makes that call fail, and the value reads as absent.
    std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = DWORD(data.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, RUN_SUBKEY, value.c_str(), RRF_RT_REG_SZ, nullptr, data.data(), &bytes)
        != ERROR_SUCCESS)
        return std::nullopt;
    return QString::fromWCharArray(data.data());
}

bool write_value(const QString &name, const QString &data)
{
    const std::wstring value = wide(name);
    const std::wstring text = wide(data);
    // The size is in bytes and counts the terminating null: "abc" is passed as 8.
    return RegSetKeyValueW(HKEY_CURRENT_USER, RUN_SUBKEY, value.c_str(), REG_SZ, text.c_str(),
                           DWORD((text.size() + 1) * sizeof(wchar_t)))
           == ERROR_SUCCESS;
}

bool remove_value(const QString &name)
{
    const std::wstring value = wide(name);
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN_SUBKEY, value.c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

} // namespace

RunKey &run_key()
{
    static RunKey instance{&read_value, &write_value, &remove_value};
    return instance;
}

} // namespace zelmo::platform
