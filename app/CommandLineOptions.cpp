/*
 * Turns the command-line arguments into option fields. ParseCommandLine strips a leading "/" or
 * "-" and hands each argument to ParseParam. ParseParam sets a flag for a known switch, or, for a
 * value switch (f, c, is, log), marks that value as wanted. The next plain argument fills the
 * first wanted value, and a plain final argument with nothing wanted becomes the command file.
 */
#include "app/CommandLineOptions.h"

#include "app/TextCompare.h"

#include <cstring>

namespace {

// The target switches boot, fwflashcard and multiflashcard match in any case; all the others must
// match exactly, so "no_gui" falls through as an unknown switch.
bool SameNoCase(const char* a, const char* b) {
    return CompareTextNoCase(a, b) == 0;
}
bool Same(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

}  // namespace

void CommandLineOptions::ParseParam(const char* param, bool isSwitch, bool isLast) {
    if (param == nullptr) {
        return;
    }
    if (isSwitch) {
        // The first name that matches takes effect; unknown switches are ignored and never
        // clear a pending value request.
        if (SameNoCase(param, "boot")) {
            m_bBoot = true;
        } else if (SameNoCase(param, "fwflashcard")) {
            m_bFwFlashcard = true;
        } else if (SameNoCase(param, "multiflashcard")) {
            m_bMultiFlashcard = true;
        } else if (Same(param, "NO_GUI")) {
            m_bNoGui = true;
        } else if (Same(param, "NO_BAR")) {
            m_bNoBar = true;
        } else if (Same(param, "VERIFY")) {
            m_bVerify = true;
        } else if (Same(param, "f")) {
            m_bWantFile = true;
        } else if (Same(param, "c")) {
            m_bWantChannelIni = true;
        } else if (Same(param, "is")) {
            m_bWantChannelSection = true;
        } else if (Same(param, "log")) {
            m_bWantLog = true;
        } else if (Same(param, "?")) {
            m_bUsage = true;
        }
        return;
    }
    // Pending value requests are served in the fixed order f, c, is, log, whatever order the
    // switches came in.
    if (m_bWantFile) {
        m_bWantFile = false;
        m_pszFile = param;
    } else if (m_bWantChannelIni) {
        m_bWantChannelIni = false;
        m_pszChannelIni = param;
    } else if (m_bWantChannelSection) {
        m_bWantChannelSection = false;
        m_pszChannelSection = param;
    } else if (m_bWantLog) {
        m_bWantLog = false;
        m_pszLog = param;
    } else if (isLast) {
        m_bFileBySwitch = false;
        m_pszFile = param;
    }
}

void ParseCommandLine(CommandLineOptions& options, const std::vector<const char*>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const char* arg = args[i];
        if (arg == nullptr) {
            continue;
        }
        const bool isSwitch = arg[0] == '/' || arg[0] == '-';
        // A null argument is skipped but still counts in the size, so when it is the final one no
        // argument is marked last.
        options.ParseParam(isSwitch ? arg + 1 : arg, isSwitch, i + 1 == args.size());
    }
}
