// The download session's observer on kestrel's console: messages become message lines,
// questions are answered on the operator's behalf with the answer that stops (No, Cancel),
// the plan becomes the plan event, and each erase or transfer becomes a progress line and
// its step events. kestrel always runs unattended: the session asks the cancel question only
// after the operator pressed Ctrl-C, and the running controller is never stopped.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "cli/ProgressLine.h"
#include "session/DownloadObserver.h"

class ConsoleOutput;

class ConsoleObserver : public DownloadObserver {
public:
    // `listedFiles` is the number of files the command file listed; `cancelRequested` tells
    // whether the operator asked to cancel (a signal).
    ConsoleObserver(ConsoleOutput& output, std::size_t listedFiles,
                    std::function<bool()> cancelRequested);

    WindowHandle Window() override { return nullptr; }
    void PumpMessages() override {}
    void Planned(const DownloadPlan& plan) override;
    void Connected() override {}
    void Tell(const std::string& text, const std::string& caption, MessageIcon icon,
              int exitCode) override;
    MessageAnswer Ask(Question question, const std::string& text, MessageButtons buttons) override;
    // The progress display is always made, drawn or not, since the operator's cancel is
    // taken at its updates.
    bool ProgressOpened(const ProgressStep& step) override;
    bool ProgressUpdated(int position, const std::string& text, uint64_t bytes) override;
    void ProgressClosed(int lastCall, uint64_t bytes) override;

private:
    ConsoleOutput& m_output;
    std::size_t m_listedFiles;
    std::function<bool()> m_cancelRequested;
    ProgressState m_state;
    bool m_progressOpen = false;
    bool m_cancelAnswered = false;
};

// The plan as a JSON array of {file, target, offset, length, dataBytes}.
std::string PlanJson(const DownloadPlan& plan);
