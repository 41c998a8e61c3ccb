/*
 * Reads one REG_SZ value from the local-machine hive into a buffer of fixed size, closing the key
 * through unique_hkey on every return path.
 */
#include "win32/app/Win32MachineRegistry.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/win32/UniqueHandle.h"

std::optional<std::string> Win32MachineRegistry::ReadString(const std::string& keyName,
                                                            const std::string& valueName,
                                                            std::size_t maxBytes) {
    // Zero leaves no room for a NUL, and the size must fit the DWORD that the registry call takes.
    if (maxBytes == 0 || maxBytes > MAXDWORD) {
        return std::nullopt;
    }
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_QUERY_VALUE, &opened) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    const unique_hkey key(opened);

    std::vector<char> buffer(maxBytes, '\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(maxBytes);
    if (RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS ||
        type != REG_SZ || size > maxBytes) {
        return std::nullopt;
    }
    // A stored string need not end with a NUL; it counts only when one fits the buffer.
    const void* nul = std::memchr(buffer.data(), '\0', size);
    if (nul == nullptr) {
        // With maxBytes 8, eight stored bytes without a NUL leave no room and give none; three
        // bytes get their NUL at buffer[3].
        if (size >= maxBytes) {
            return std::nullopt;
        }
        buffer[size] = '\0';
    }
    return std::string(buffer.data());
}
