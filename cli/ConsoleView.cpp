/*
 * Stands in for the program's window on the console. List items live in an in-memory vector, and
 * message boxes become question events or message lines that are answered without waiting.
 */
#include "cli/ConsoleView.h"

#include "app/FirmwareDownloadApp.h"
#include "cli/ConsoleOutput.h"

ConsoleView::ConsoleView(ConsoleOutput& output, const FirmwareDownloadApp& app)
    : m_output(output), m_app(app) {}

// An index that is negative or past the end appends: index 7 on a three-item list inserts at 3 and
// returns 3.
int ConsoleView::ListInsert(int index, const std::string& text) {
    const int count = ListCount();
    const int at = (index < 0 || index > count) ? count : index;
    m_items.insert(m_items.begin() + at, text);
    return at;
}

int ConsoleView::ListAddSorted(const std::string& text) {
    // Only the dialog's Add and Edit sort, and a console has neither; append.
    return ListInsert(-1, text);
}

void ConsoleView::ListDelete(int index) {
    // Indexes outside the list are ignored.
    if (index >= 0 && index < ListCount()) {
        m_items.erase(m_items.begin() + index);
    }
}

MessageAnswer ConsoleView::ShowMessage(const std::string& text, const std::string&,
                                       MessageButtons buttons, MessageIcon) {
    // Buttons other than YesNo and OkCancel are treated as a plain message, which takes the app's
    // current exit code and answers Ok.
    switch (buttons) {
        case MessageButtons::YesNo:
            m_output.Question(text, "No");
            return MessageAnswer::No;
        case MessageButtons::OkCancel:
            m_output.Question(text, "Cancel");
            return MessageAnswer::Cancel;
        default:
            // Every outcome stores its exit code before its message is shown.
            m_output.Message(text, m_app.m_nExitCode);
            return MessageAnswer::Ok;
    }
}
