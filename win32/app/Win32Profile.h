// The per-user profile in the registry: HKEY_CURRENT_USER\Software\<company>\<application>,
// one subkey per section, string entries as REG_SZ and integer entries as REG_DWORD.
#pragma once

#include <string>

#include "app/Profile.h"

class Win32Profile : public Profile {
public:
    Win32Profile(const std::string& companyKey, const std::string& appName);

    std::string GetString(const std::string& section, const std::string& entry,
                          const std::string& defaultValue) override;
    int GetInt(const std::string& section, const std::string& entry, int defaultValue) override;
    bool WriteString(const std::string& section, const std::string& entry,
                     const std::string& value) override;
    bool WriteInt(const std::string& section, const std::string& entry, int value) override;
    bool DeleteSection(const std::string& section) override;

    // The application's key below HKEY_CURRENT_USER.
    const std::string& KeyName() const { return m_strKey; }

private:
    std::string SectionKey(const std::string& section) const;

    std::string m_strKey;
};
