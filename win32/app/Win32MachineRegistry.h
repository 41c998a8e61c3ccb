// The read-only local-machine registry lookup of start-up.
#pragma once

#include "app/Profile.h"

class Win32MachineRegistry : public MachineRegistry {
public:
    // Opens HKEY_LOCAL_MACHINE\`keyName` for reading values only and reads `valueName` into
    // a buffer of `maxBytes` bytes. Only a REG_SZ value counts, and only when its text and a
    // terminating NUL fit in the buffer; the text ends at its first NUL.
    std::optional<std::string> ReadString(const std::string& keyName, const std::string& valueName,
                                          std::size_t maxBytes) override;
};
