// String values of a module's version resource ("ProductVersion", "FileVersion", "Author").
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class VersionInfo {
public:
    // Loads the version resource of the file that `module` was loaded from (null: the
    // executable). Without a resource, every GetString gives none.
    explicit VersionInfo(HMODULE module);
    // Loads the version resource of the file at `path`.
    explicit VersionInfo(const std::string& path);
    virtual ~VersionInfo() = default;

    // The value `name` of the first translation's string table; none when the module has no
    // version resource, no translation entry or no such value.
    std::optional<std::string> GetString(const std::string& name) const;

    // The query text of `name` in the string table of `translation` (language in the upper
    // 16 bits, code page in the lower): \StringFileInfo\040904b0\ProductVersion.
    static std::string QueryText(uint32_t translation, const std::string& name);

    bool HasData() const { return !m_data.empty(); }
    std::optional<uint32_t> Translation() const { return m_translation; }

private:
    void Load(const std::string& path);

    std::vector<unsigned char> m_data;
    std::optional<uint32_t> m_translation;
};

// The full path of the file `module` was loaded from, however long; empty on failure.
std::string ModuleFileName(HMODULE module);
