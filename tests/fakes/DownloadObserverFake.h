// The download session's observer as the download steps see it: records messages, questions
// and drains, answers questions from a script (Yes or OK when unscripted), and shows the
// progress through the library's progress dialog as the main dialog does (unless NO_BAR or
// without `library`). Its `app` holds the options the steps are run with.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/FirmwareDownloadApp.h"
#include "app/StringTable.h"
#include "session/DownloadObserver.h"
#include "session/StepSupport.h"
#include "ui/LibraryProgress.h"

class DownloadObserverFake : public DownloadObserver {
public:
    struct Message {
        std::string text;
        std::string caption;
        MessageButtons buttons;
        MessageIcon icon;
    };

    FirmwareDownloadApp app;
    VekLibrary* library = nullptr;  // whose progress dialog shows the progress
    std::vector<Message> messages;
    std::vector<Question> questions;
    std::vector<int> messageCodes;  // the exit code each message was told with
    std::deque<MessageAnswer> answers;
    int pumps = 0;
    std::function<void()> onPump;

    // The steps' context: this observer, the built-in texts, the app's journal and options.
    StepContext Steps() {
        return StepContext{*this, BuiltInStrings(), app.Journal(), DownloadOptionsOf(app)};
    }

    WindowHandle Window() override { return reinterpret_cast<WindowHandle>(0x1234); }
    void PumpMessages() override {
        ++pumps;
        if (onPump) {
            onPump();
        }
    }
    void Planned(const DownloadPlan&) override {}
    void Connected() override {}
    void Tell(const std::string& text, const std::string& caption, MessageIcon icon,
              int exitCode) override {
        messages.push_back({text, caption, MessageButtons::Ok, icon});
        messageCodes.push_back(exitCode);
    }
    MessageAnswer Ask(Question question, const std::string& text, MessageButtons buttons) override {
        messages.push_back({text, std::string(), buttons, MessageIcon::None});
        questions.push_back(question);
        if (answers.empty()) {
            return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
        }
        const MessageAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    bool ProgressOpened(const ProgressStep& step) override {
        if (app.m_bNoBar || library == nullptr) {
            return false;
        }
        if (!m_progress) {
            m_progress = std::make_unique<LibraryProgress>(*library, [this] { PumpMessages(); });
        }
        return m_progress->Open(Window(), step.heading, app.m_bFileBySwitch);
    }
    bool ProgressUpdated(int position, const std::string& text, uint64_t) override {
        return m_progress && m_progress->Update(position, text);
    }
    void ProgressClosed(int, uint64_t) override {
        if (m_progress) {
            m_progress->Close();
        }
    }

private:
    std::unique_ptr<LibraryProgress> m_progress;
};
