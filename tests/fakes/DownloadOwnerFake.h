// The main dialog as the download steps see it: records messages and drains, answers
// prompts from a script (OK when unscripted).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/FirmwareDownloadApp.h"
#include "app/StringTable.h"
#include "link/DownloadOwner.h"

// Stands in for the download owner: ShowMessage stores each message and takes its answer from the
// front of `answers`, PumpMessages counts drains, and App and Strings hand out the held app and
// the built-in string table.
class DownloadOwnerFake : public DownloadOwner {
public:
    struct Message {
        std::string text;
        std::string caption;
        MessageButtons buttons;
        MessageIcon icon;
    };

    FirmwareDownloadApp app;
    std::vector<Message> messages;
    std::deque<MessageAnswer> answers;
    int pumps = 0;
    std::function<void()> onPump;

    WindowHandle Window() override { return reinterpret_cast<WindowHandle>(0x1234); }
    void PumpMessages() override {
        ++pumps;
        if (onPump) {
            // onPump lets a test act as a message dispatched during the drain would.
            onPump();
        }
    }
    MessageAnswer ShowMessage(const std::string& text, const std::string& caption,
                              MessageButtons buttons, MessageIcon icon) override {
        messages.push_back({text, caption, buttons, icon});
        if (answers.empty()) {
            // With the script empty, a Yes/No prompt is answered Yes and any other button set OK.
            return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
        }
        const MessageAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    FirmwareDownloadApp& App() override { return app; }
    const StringTable& Strings() override { return BuiltInStrings(); }
};
