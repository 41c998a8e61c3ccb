// The per-user profile (registry under the company key on Windows) and the read-only
// local-machine registry lookup used at start-up.
#pragma once

#include <optional>
#include <string>

class Profile {
public:
    virtual ~Profile() = default;
    virtual std::string GetString(const std::string& section, const std::string& entry,
                                  const std::string& defaultValue) = 0;
    virtual int GetInt(const std::string& section, const std::string& entry, int defaultValue) = 0;
    virtual bool WriteString(const std::string& section, const std::string& entry,
                             const std::string& value) = 0;
    virtual bool WriteInt(const std::string& section, const std::string& entry, int value) = 0;
    // Removes the whole section with every entry in it.
    virtual bool DeleteSection(const std::string& section) = 0;
};

class MachineRegistry {
public:
    virtual ~MachineRegistry() = default;
    // The string value `valueName` of the local-machine key `keyName`, opened for reading
    // values only. None when the key or the value is missing, the value is not a string, or
    // it does not fit in `maxBytes` bytes including its terminating NUL.
    virtual std::optional<std::string> ReadString(const std::string& keyName,
                                                  const std::string& valueName,
                                                  std::size_t maxBytes) = 0;
};
