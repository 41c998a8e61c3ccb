#include "win32/dialog/FileSelection.h"

#include <commdlg.h>

#include <vector>

namespace {

// One filter, "FW (*.blk)" with the pattern "*.blk", in the list form the dialog reads.
const char kBlockFileFilter[] = "FW (*.blk)\0*.blk\0";

// Room for the chosen path; far beyond what the file systems allow for a path.
constexpr size_t kPathBufferChars = 32768;

}  // namespace

OpenDialogStart OpenDialogStartFor(const std::string& initialName) {
    OpenDialogStart start;
    const std::string::size_type separator = initialName.find_last_of("\\/");
    const std::string name =
        separator == std::string::npos ? initialName : initialName.substr(separator + 1);
    if (separator != std::string::npos) {
        start.folder = initialName.substr(0, separator);
        // A drive's root keeps its separator ("C:\" rather than the drive's current folder).
        if (start.folder.size() == 2 && start.folder[1] == ':') {
            start.folder += initialName[separator];
        }
    }
    if (name.find_first_of("*?") != std::string::npos) {
        return start;
    }
    start.fileName = initialName;
    return start;
}

std::string SelectBlockFile(HWND owner, const std::string& initialName) {
    const OpenDialogStart start = OpenDialogStartFor(initialName);
    if (start.fileName.size() >= kPathBufferChars) {
        return std::string();
    }
    std::vector<char> buffer(kPathBufferChars, '\0');
    start.fileName.copy(buffer.data(), start.fileName.size());

    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = kBlockFileFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.lpstrInitialDir = start.folder.empty() ? nullptr : start.folder.c_str();
    dialog.lpstrDefExt = nullptr;
    dialog.Flags = kBlockFileDialogFlags;
    if (!GetOpenFileNameA(&dialog)) {
        return std::string();
    }
    return std::string(buffer.data());
}
