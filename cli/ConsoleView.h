// The main dialog's window on a console: a list that keeps the listed files, no selection,
// and message boxes that become message lines. kestrel always runs unattended, so every
// question is answered on the operator's behalf with the answer that stops: No or Cancel.
// The run asks the cancel question only after the operator pressed Ctrl-C, and an unattended
// run never stops a running controller.
#pragma once

#include <string>
#include <vector>

#include "ui/DialogView.h"

class ConsoleOutput;
class FirmwareDownloadApp;

class ConsoleView : public DialogView {
public:
    ConsoleView(ConsoleOutput& output, const FirmwareDownloadApp& app);

    int ListInsert(int index, const std::string& text) override;
    int ListAddSorted(const std::string& text) override;
    void ListDelete(int index) override;
    void ListClear() override { m_items.clear(); }
    int ListCount() override { return static_cast<int>(m_items.size()); }
    int ListSelection() override { return -1; }

    void EnableControl(int, bool) override {}
    void FocusControl(int) override {}
    void SetMenuCheck(int, bool) override {}
    void SetStatusText(const std::string& text) override { m_status = text; }
    std::string GetStatusText() override { return m_status; }

    MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                              MessageButtons buttons, MessageIcon icon) override;
    // There is no file dialog: the files come from the command file.
    std::string SelectFile(const std::string&) override { return std::string(); }

    // kestrel starts the run itself and ends when it returns: nothing waits for posted
    // commands or the dialog's end.
    void PostCommand(int) override {}
    void EndDialog(int) override {}
    void PumpMessages() override {}
    void ShowMinimized() override {}
    void ApplyIcon() override {}
    void ApplyFonts() override {}
    void ShowHelp(HelpRequest, unsigned long) override {}
    void ShowAboutBox() override {}
    WindowHandle Window() override { return nullptr; }

private:
    ConsoleOutput& m_output;
    const FirmwareDownloadApp& m_app;
    std::vector<std::string> m_items;
    std::string m_status;
};
