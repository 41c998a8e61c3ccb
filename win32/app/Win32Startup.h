// Start-up's platform on Windows: the executable's version resource, the registry, our
// communication library and the main dialog.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "startup/Startup.h"

class StringTable;

class Win32Startup : public StartupPlatform {
public:
    Win32Startup(HINSTANCE instance, MachineRegistry& machine, Profile& profile,
                 VekLibrary& library, const StringTable& strings)
        : m_instance(instance),
          m_machine(machine),
          m_profile(profile),
          m_library(library),
          m_strings(strings) {}

    std::string ProductVersion() override;
    MachineRegistry& Machine() override { return m_machine; }
    Profile& UserProfile() override { return m_profile; }
    VekLibrary& Library() override { return m_library; }
    int RunMainDialog(FirmwareDownloadApp& app) override;
    void Sleep(uint32_t milliseconds) override { ::Sleep(milliseconds); }
    JournalPlatform& Journal() override;
    void ShowMessage(const std::string& text, MessageIcon icon) override;

private:
    HINSTANCE m_instance;
    MachineRegistry& m_machine;
    Profile& m_profile;
    VekLibrary& m_library;
    const StringTable& m_strings;
};

// The arguments after the program name as the C runtime split them (blanks separate,
// double quotes group, as Windows programs do). The texts live as long as the process.
std::vector<const char*> CrtArguments();
