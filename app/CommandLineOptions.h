// The program's switches and values from the command line: target options, unattended
// operation, the command file and the channel ini file and section.
#pragma once

#include <vector>

class CommandLineOptions {
public:
    virtual ~CommandLineOptions() = default;

    // Takes one argument. `param` is the argument's text, for a switch without its leading
    // "/" or "-"; `isLast` is true for the final argument only. The text must outlive the
    // options: the text pointers below point into it.
    virtual void ParseParam(const char* param, bool isSwitch, bool isLast);

    bool m_bBoot = false;
    const char* m_pszFile = nullptr;
    bool m_bFwFlashcard = false;
    bool m_bMultiFlashcard = false;
    bool m_bNoGui = false;
    bool m_bNoBar = false;
    // VERIFY: audit the controller's flash against the listed files without writing.
    bool m_bVerify = false;
    const char* m_pszChannelIni = nullptr;
    const char* m_pszChannelSection = nullptr;
    bool m_bFileBySwitch = true;
    bool m_bWantChannelIni = false;
    bool m_bWantFile = false;
    bool m_bWantChannelSection = false;
    // The run log's file (/log FILE) and the request for the usage (/?).
    const char* m_pszLog = nullptr;
    bool m_bWantLog = false;
    bool m_bUsage = false;
};

// Feeds every argument after the program name to `options` in order: an argument that
// begins with "/" or "-" is a switch and is passed without that character; only the final
// argument is marked as last. The arguments must outlive `options`.
void ParseCommandLine(CommandLineOptions& options, const std::vector<const char*>& args);
