// The main dialog's window as a test sees it: a list box that keeps its items and selection
// (sorted insertion by display text, ignoring case) and can refuse an insertion, the
// buttons' enabled state, menu checks and status text, and a log of everything else the
// dialog asked for. Message answers and file selections come from scripts.
#pragma once

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/DialogView.h"

class DialogViewFake : public DialogView {
public:
    struct Message {
        std::string text;
        std::string caption;
        MessageButtons buttons;
        MessageIcon icon;
    };

    // List box.
    std::vector<std::string> items;
    int selection = -1;
    int refuseInsertions = 0;  // the next this many insertions are refused
    int maxItems = -1;         // a full list box refuses further items; -1: no limit

    // Controls.
    std::map<int, bool> enabled;
    std::vector<int> focused;  // controls that took the focus, in order
    std::map<int, bool> menuChecks;
    std::string statusText;

    // What the dialog asked for, in order ("ApplyIcon", "SetMenuCheck 32778 1", ...).
    std::vector<std::string> log;
    std::vector<Message> messages;
    std::deque<MessageAnswer> answers;   // default: Yes for Yes/No, else OK
    std::deque<std::string> selections;  // what the file dialog returns; empty: cancelled
    std::vector<std::string> selectionInitialNames;
    std::vector<int> posted;
    std::vector<int> endResults;
    std::vector<std::pair<HelpRequest, unsigned long>> help;
    int pumps = 0;
    int aboutBoxes = 0;
    bool minimized = false;
    std::function<void()> onPump;     // runs inside PumpMessages, as a dispatched message would
    std::function<void()> onMessage;  // runs when a message box is shown

    int ListInsert(int index, const std::string& text) override {
        if (Refuse()) {
            return -1;
        }
        const int count = static_cast<int>(items.size());
        const int at = (index < 0 || index > count) ? count : index;
        items.insert(items.begin() + at, text);
        if (selection >= at) {
            ++selection;
        }
        log.push_back("ListInsert " + text);
        return at;
    }
    int ListAddSorted(const std::string& text) override {
        if (Refuse()) {
            return -1;
        }
        const auto later = std::find_if(items.begin(), items.end(), [&](const std::string& item) {
            return Folded(item) > Folded(text);
        });
        const int at = static_cast<int>(later - items.begin());
        items.insert(later, text);
        if (selection >= at) {
            ++selection;
        }
        log.push_back("ListAddSorted " + text);
        return at;
    }
    void ListDelete(int index) override {
        if (index < 0 || index >= static_cast<int>(items.size())) {
            return;
        }
        items.erase(items.begin() + index);
        if (selection == index) {
            selection = -1;
        } else if (selection > index) {
            --selection;
        }
        log.push_back("ListDelete " + std::to_string(index));
    }
    void ListClear() override {
        items.clear();
        selection = -1;
        log.push_back("ListClear");
    }
    int ListCount() override { return static_cast<int>(items.size()); }
    int ListSelection() override { return selection; }

    void EnableControl(int id, bool on) override {
        enabled[id] = on;
        log.push_back("EnableControl " + std::to_string(id) + " " + (on ? "1" : "0"));
    }
    void FocusControl(int id) override {
        if (enabled.count(id) == 0 || enabled[id]) {
            focused.push_back(id);
        }
    }
    void SetMenuCheck(int id, bool checked) override {
        menuChecks[id] = checked;
        log.push_back("SetMenuCheck " + std::to_string(id) + " " + (checked ? "1" : "0"));
    }
    void SetStatusText(const std::string& text) override { statusText = text; }
    std::string GetStatusText() override { return statusText; }

    MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                              MessageButtons buttons, MessageIcon icon) override {
        messages.push_back({text, caption, buttons, icon});
        log.push_back("ShowMessage");
        if (onMessage) {
            onMessage();
        }
        if (answers.empty()) {
            return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
        }
        const MessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::string SelectFile(const std::string& initialName) override {
        selectionInitialNames.push_back(initialName);
        if (selections.empty()) {
            return std::string();
        }
        std::string chosen = selections.front();
        selections.pop_front();
        return chosen;
    }

    void PostCommand(int id) override {
        posted.push_back(id);
        log.push_back("PostCommand " + std::to_string(id));
    }
    void EndDialog(int result) override {
        endResults.push_back(result);
        log.push_back("EndDialog " + std::to_string(result));
    }
    void PumpMessages() override {
        ++pumps;
        if (onPump) {
            onPump();
        }
    }
    void ShowMinimized() override {
        minimized = true;
        log.push_back("ShowMinimized");
    }
    void ApplyIcon() override { log.push_back("ApplyIcon"); }
    void ApplyFonts() override { log.push_back("ApplyFonts"); }
    void ShowHelp(HelpRequest request, unsigned long data) override {
        help.emplace_back(request, data);
    }
    void ShowAboutBox() override { ++aboutBoxes; }
    WindowHandle Window() override { return reinterpret_cast<WindowHandle>(0x5150); }

    // The list's display texts joined with "|", handy for order asserts.
    std::string ItemsJoined() const {
        std::string out;
        for (const std::string& item : items) {
            out += (out.empty() ? "" : "|") + item;
        }
        return out;
    }
    // Index in the log of the first entry equal to `entry`, or -1.
    int LogIndex(const std::string& entry) const {
        const auto it = std::find(log.begin(), log.end(), entry);
        return it == log.end() ? -1 : static_cast<int>(it - log.begin());
    }

private:
    bool Refuse() {
        if (maxItems >= 0 && static_cast<int>(items.size()) >= maxItems) {
            return true;
        }
        if (refuseInsertions > 0) {
            --refuseInsertions;
            return true;
        }
        return false;
    }
    static std::string Folded(const std::string& text) {
        std::string out = text;
        for (char& c : out) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return out;
    }
};
