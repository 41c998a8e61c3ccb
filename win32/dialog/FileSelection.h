// The open-file dialog for firmware block files.
#pragma once

#include <windows.h>

#include <string>

// Where the open-file dialog starts for an initial name: a folder with a wildcard pattern
// ("C:\FW\*.blk") opens that folder with no name filled in; a file name opens its folder
// with the name filled in.
struct OpenDialogStart {
    std::string folder;    // empty: the platform's choice
    std::string fileName;  // shown in the name box; a full path when one was given
};
OpenDialogStart OpenDialogStartFor(const std::string& initialName);

// Flags of the dialog: the read-only box starts ticked, the folder and the file must exist.
constexpr DWORD kBlockFileDialogFlags = OFN_READONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;

// Shows the dialog owned by `owner`; the chosen file's full path, or empty when the operator
// cancelled or the dialog failed.
std::string SelectBlockFile(HWND owner, const std::string& initialName);
