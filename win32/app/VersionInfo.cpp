#include "win32/app/VersionInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The value VerQueryValueA returned, when it lies wholly inside `data`; none otherwise.
bool LocateValue(const std::vector<unsigned char>& data, const std::string& query,
                 const unsigned char*& value, std::size_t& length) {
    void* found = nullptr;
    UINT size = 0;
    if (data.empty() ||
        !VerQueryValueA(const_cast<unsigned char*>(data.data()), query.c_str(), &found, &size) ||
        found == nullptr) {
        return false;
    }
    const auto* begin = data.data();
    const auto* end = begin + data.size();
    const auto* at = static_cast<const unsigned char*>(found);
    if (at < begin || at >= end) {
        return false;
    }
    value = at;
    length = std::min<std::size_t>(size, static_cast<std::size_t>(end - at));
    return true;
}

}  // namespace

std::string ModuleFileName(HMODULE module) {
    // The name is truncated (and the result equals the buffer size) while the buffer is too
    // small; grow it until the whole name fits.
    std::vector<char> buffer(MAX_PATH);
    while (buffer.size() <= 65536) {
        const DWORD got =
            GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (got == 0) {
            return std::string();
        }
        if (got < buffer.size()) {
            return std::string(buffer.data(), got);
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::string();
}

VersionInfo::VersionInfo(HMODULE module) {
    const std::string path = ModuleFileName(module);
    if (!path.empty()) {
        Load(path);
    }
}

VersionInfo::VersionInfo(const std::string& path) {
    Load(path);
}

void VersionInfo::Load(const std::string& path) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) {
        return;
    }
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoA(path.c_str(), handle, size, data.data())) {
        return;
    }
    m_data.swap(data);

    const unsigned char* value = nullptr;
    std::size_t length = 0;
    if (LocateValue(m_data, "\\VarFileInfo\\Translation", value, length) && length >= 4) {
        // Two 16-bit words, language first, then code page.
        WORD words[2];
        std::memcpy(words, value, sizeof(words));
        m_translation = (static_cast<uint32_t>(words[0]) << 16) | words[1];
    }
}

std::string VersionInfo::QueryText(uint32_t translation, const std::string& name) {
    char block[9];
    std::snprintf(block, sizeof(block), "%08lx", static_cast<unsigned long>(translation));
    return std::string("\\StringFileInfo\\") + block + "\\" + name;
}

std::optional<std::string> VersionInfo::GetString(const std::string& name) const {
    if (m_data.empty() || !m_translation) {
        return std::nullopt;
    }
    const unsigned char* value = nullptr;
    std::size_t length = 0;
    if (!LocateValue(m_data, QueryText(*m_translation, name), value, length)) {
        return std::nullopt;
    }
    // The reported length counts characters with the NUL; never read past it or the block.
    const auto* text = reinterpret_cast<const char*>(value);
    return std::string(text, strnlen(text, length));
}
