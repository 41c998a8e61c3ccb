// The program's help: HTML pages shipped beside the executable (in a "help" folder or
// directly beside it), opened through the shell. Three requests as the dialog issues them:
// the contents, the page of a help context, and quitting, which closes nothing since the
// pages live in the operator's browser, not in a window of ours.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "ui/DialogView.h"

// File names of the pages.
constexpr const char* kHelpContentsPage = "index.html";
constexpr const char* kHelpMainDialogPage = "main-dialog.html";

// The page for a request: the main dialog's context gives its page, every other request but
// Quit the contents. None for Quit.
std::optional<std::string> HelpPageName(HelpRequest request, unsigned long data);

// The full path of `page` under `programFolder`: "help\page" first, then "page" beside the
// program. None when neither file exists.
std::optional<std::string> FindHelpPage(const std::string& programFolder, const std::string& page);

// The folder of the running executable, without a trailing separator.
std::string ProgramFolder();

class HelpViewer {
public:
    // Opens the page of `request` for `owner`; beeps when the page is missing or the shell
    // cannot open it. Quit does nothing: the browser's window is not ours to close. False
    // when nothing was opened.
    bool Show(HWND owner, HelpRequest request, unsigned long data);
};
