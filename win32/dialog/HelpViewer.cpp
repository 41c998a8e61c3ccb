/*
 * Opens the program's HTML help through the shell. HelpPageName maps a request to a page file.
 * FindHelpPage looks for that file in the help folder and then beside the executable. Show chains
 * these with ProgramFolder and beeps when the file is missing or the shell fails.
 */
#include "win32/dialog/HelpViewer.h"

#include <shellapi.h>

#include "resources/resource_ids.h"
#include "win32/app/VersionInfo.h"

namespace {

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A directory with the page's name does not count as the page.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

std::optional<std::string> HelpPageName(HelpRequest request, unsigned long data) {
    switch (request) {
        case HelpRequest::Quit:
            return std::nullopt;
        case HelpRequest::Context:
            if (data == HELP_CONTEXT_MAIN_DIALOG) {
                return std::string(kHelpMainDialogPage);
            }
            return std::string(kHelpContentsPage);
        case HelpRequest::Contents:
        default:
            return std::string(kHelpContentsPage);
    }
}

std::optional<std::string> FindHelpPage(const std::string& programFolder, const std::string& page) {
    std::string folder = programFolder;
    // A separator is added only when missing, so "C:\App" and "C:\App\" both give
    // "C:\App\help\index.html"; an empty folder leaves both paths relative to the current
    // directory.
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') {
        folder += '\\';
    }
    for (const std::string& candidate : {folder + "help\\" + page, folder + page}) {
        if (IsFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string ProgramFolder() {
    const std::string path = ModuleFileName(nullptr);
    const std::string::size_type separator = path.find_last_of("\\/");
    // A module path without a separator gives an empty folder, and FindHelpPage then tries
    // relative paths.
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

bool HelpViewer::Show(HWND owner, HelpRequest request, unsigned long data) {
    const std::optional<std::string> page = HelpPageName(request, data);
    if (!page) {
        return false;
    }
    const std::optional<std::string> path = FindHelpPage(ProgramFolder(), *page);
    if (!path) {
        MessageBeep(MB_ICONEXCLAMATION);
        return false;
    }
    const auto result = reinterpret_cast<intptr_t>(
        ShellExecuteA(owner, "open", path->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteA reports success only with a value above 32.
    if (result <= 32) {
        MessageBeep(MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}
