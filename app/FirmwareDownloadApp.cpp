/*
 * Fills the application object. ApplyOptions copies the parsed command line into the option
 * fields. LoadLastPath picks the starting folder of the file selection from the suite's
 * local-machine key, or from the profile, and SaveLastPath writes it back to the profile. Journal
 * gives the attached journal or the empty one.
 */
#include "app/FirmwareDownloadApp.h"

#include "app/CommandLineOptions.h"
#include "app/Profile.h"
#include "app/RunJournal.h"

namespace {

constexpr const char* kParamSection = "Param";
constexpr const char* kLastPathEntry = "LastPath";
constexpr const char* kAppsDirValue = "AppsDir";
// The suite's folder is read into a buffer of this many bytes, terminating NUL included;
// a longer value counts as missing.
constexpr std::size_t kAppsDirBytes = 512;
constexpr const char* kFirmwarePattern = "\\FW\\*.blk";

}  // namespace

// The key joins SOFTWARE, the company key, QX4, the product version and Global with backslashes.
std::string SuiteKeyName(const std::string& productVersion) {
    return std::string("SOFTWARE\\") + FirmwareDownloadApp::kCompanyKey + "\\QX4\\" +
           productVersion + "\\Global";
}

void FirmwareDownloadApp::LoadLastPath(const std::string& productVersion, MachineRegistry& machine,
                                       Profile& profile) {
    const std::optional<std::string> appsDir =
        machine.ReadString(SuiteKeyName(productVersion), kAppsDirValue, kAppsDirBytes);
    if (!appsDir) {
        m_strLastPath = profile.GetString(kParamSection, kLastPathEntry, std::string());
        return;
    }
    std::string folder = *appsDir;
    // Trailing backslashes are dropped because the pattern starts with one: "C:\Apps\" gives
    // "C:\Apps\FW\*.blk".
    while (!folder.empty() && folder.back() == '\\') {
        folder.pop_back();
    }
    m_strLastPath = folder + kFirmwarePattern;
}

void FirmwareDownloadApp::SaveLastPath(Profile& profile) const {
    profile.WriteString(kParamSection, kLastPathEntry, m_strLastPath);
}

void FirmwareDownloadApp::ApplyOptions(const CommandLineOptions& options) {
    m_bBoot = options.m_bBoot;
    // A command file counts as given whenever a file name was parsed, whether by /f or as the last
    // argument.
    m_bCommandFile = options.m_pszFile != nullptr;
    m_bFwFlashcard = options.m_bFwFlashcard;
    m_bMultiFlashcard = options.m_bMultiFlashcard;
    m_strCommandFile = options.m_pszFile != nullptr ? options.m_pszFile : "";
    m_bNoBar = options.m_bNoBar;
    m_bVerify = options.m_bVerify;
    // Without progress windows there is nobody to answer a message box either.
    m_bNoGui = options.m_bNoGui || options.m_bNoBar;
    m_strChannelIni = options.m_pszChannelIni != nullptr ? options.m_pszChannelIni : "";
    m_strChannelSection = options.m_pszChannelSection != nullptr ? options.m_pszChannelSection : "";
    m_bFileBySwitch = options.m_bFileBySwitch;
    m_strLogFile = options.m_pszLog != nullptr ? options.m_pszLog : "";
}

RunJournal& FirmwareDownloadApp::Journal() const {
    // Without an attachment the empty journal answers, so callers never have to check for null.
    return m_pJournal != nullptr ? *m_pJournal : NoJournal();
}
