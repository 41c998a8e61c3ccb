/*
 * Stores per-user settings as registry values under
 * HKEY_CURRENT_USER\Software\<company>\<app>\<section>, with one key per section. Every call opens
 * its key afresh and closes it through unique_hkey on return. Reads open with query access only
 * and fall back to the caller's default on any failure or wrong type. Writes create missing keys
 * with set access only.
 */
#include "win32/app/Win32Profile.h"

#include <windows.h>

#include <vector>

#include "platform/win32/UniqueHandle.h"

namespace {

unique_hkey OpenKey(const std::string& name, REGSAM access) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, name.c_str(), 0, access, &key) != ERROR_SUCCESS) {
        return unique_hkey();
    }
    return unique_hkey(key);
}

// Creates any missing keys along the path; the handle it returns can only set values.
unique_hkey CreateKey(const std::string& name) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return unique_hkey();
    }
    return unique_hkey(key);
}

}  // namespace

// With companyKey Co and appName App, section Options becomes Software\Co\App\Options.
Win32Profile::Win32Profile(const std::string& companyKey, const std::string& appName)
    : m_strKey("Software\\" + companyKey + "\\" + appName) {}

std::string Win32Profile::SectionKey(const std::string& section) const {
    return m_strKey + "\\" + section;
}

std::string Win32Profile::GetString(const std::string& section, const std::string& entry,
                                    const std::string& defaultValue) {
    unique_hkey key = OpenKey(SectionKey(section), KEY_QUERY_VALUE);
    if (!key) {
        return defaultValue;
    }
    // The value may change size between the two calls; ask again until it fits.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExA(key.get(), entry.c_str(), nullptr, &type, nullptr, &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ) {
            return defaultValue;
        }
        std::vector<char> data(static_cast<std::size_t>(size) + 1, '\0');
        // The read is given size, not the buffer's size + 1, so the extra byte stays free for the
        // NUL even when the stored text fills the reported size.
        DWORD got = size;
        const LONG result = RegQueryValueExA(key.get(), entry.c_str(), nullptr, &type,
                                             reinterpret_cast<BYTE*>(data.data()), &got);
        if (result == ERROR_MORE_DATA) {
            continue;
        }
        if (result != ERROR_SUCCESS || type != REG_SZ) {
            return defaultValue;
        }
        // Stored strings need not carry their NUL; the extra byte above terminates them.
        data[got] = '\0';
        return std::string(data.data());
    }
    return defaultValue;
}

// Only a four-byte REG_DWORD counts; values above INT_MAX wrap, so 0xFFFFFFFF reads as -1.
int Win32Profile::GetInt(const std::string& section, const std::string& entry, int defaultValue) {
    unique_hkey key = OpenKey(SectionKey(section), KEY_QUERY_VALUE);
    if (!key) {
        return defaultValue;
    }
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegQueryValueExA(key.get(), entry.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(value)) {
        return defaultValue;
    }
    return static_cast<int>(value);
}

// Writes the text with its NUL; the size passed counts it, so "ab" is stored as three bytes.
bool Win32Profile::WriteString(const std::string& section, const std::string& entry,
                               const std::string& value) {
    unique_hkey key = CreateKey(SectionKey(section));
    if (!key) {
        return false;
    }
    return RegSetValueExA(key.get(), entry.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

bool Win32Profile::WriteInt(const std::string& section, const std::string& entry, int value) {
    unique_hkey key = CreateKey(SectionKey(section));
    if (!key) {
        return false;
    }
    // Negative numbers keep their bit pattern: -1 is stored as 0xFFFFFFFF, and GetInt turns it
    // back into -1.
    const DWORD data = static_cast<DWORD>(value);
    return RegSetValueExA(key.get(), entry.c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&data), sizeof(data)) == ERROR_SUCCESS;
}

bool Win32Profile::DeleteSection(const std::string& section) {
    const LONG result = RegDeleteKeyA(HKEY_CURRENT_USER, SectionKey(section).c_str());
    // A section that is not there is already deleted.
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}
