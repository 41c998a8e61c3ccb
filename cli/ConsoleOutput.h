// Everything kestrel tells its caller: message lines on stderr (the text a message box would
// show, on one line, with the exit code), the progress line when stderr is a terminal, and
// with --json one JSON object per event on stdout.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/RunJournal.h"
#include "cli/JsonObject.h"
#include "cli/ProgressLine.h"

struct ConsoleSettings {
    bool json = false;          // JSON events on the event stream
    bool progressLine = false;  // a progress line on the message stream
};

// A millisecond clock with an arbitrary origin; tests replace it.
using MonotonicMs = std::function<uint64_t()>;
MonotonicMs SteadyClockMs();

class ConsoleOutput {
public:
    // JSON progress events come at most this often.
    static constexpr uint64_t kJsonProgressIntervalMs = 250;
    // The terminal line is redrawn at most this often.
    static constexpr uint64_t kLineIntervalMs = 100;

    ConsoleOutput(std::ostream& events, std::ostream& messages, ConsoleSettings settings,
                  MonotonicMs clock = SteadyClockMs());

    // A JSON event object of kind `event`, written when JSON is on; `fill` adds the members.
    void Event(const char* event, const std::function<void(JsonObject&)>& fill);

    // A message box's text with the exit code stored when it was shown.
    void Message(const std::string& text, int exitCode);
    // A line on stderr about something that does not change the outcome (the log cannot be
    // written); a "warning" event in JSON.
    void Warning(const std::string& text);
    // A question answered on the operator's behalf.
    void Question(const std::string& text, const std::string& answer);

    // An erase or transfer began or ended. The step end event carries `fill`'s members.
    void BeginProgress(const ProgressState& state);
    // The current state of the erase or transfer; elapsedMs is filled in here.
    void Progress(ProgressState state);
    // `state` holds the final figures (elapsedMs is filled in here).
    void EndProgress(const ProgressState& state, const std::function<void(JsonObject&)>& fill);
    uint64_t ProgressElapsedMs() const { return m_clock() - m_progressStart; }

    // Marks the run as served by the library's built-in emulated controller: its outcome
    // then says so, on the last stderr line and in the JSON outcome.
    void SetEmulated(bool emulated) { m_emulated = emulated; }

    // The run's end: the outcome event (exit code, the text that tells it, whether the
    // emulated controller served the run, whether the session found the flash verified), a
    // line for a failure that no message described, for an emulated run a line that says
    // so, and for a success with segments the controller could not check a line that says
    // so. `verified` and `notVerified` are the session's outcome; a run that ended before
    // the session has neither.
    void Outcome(int exitCode, bool verified = false, bool notVerified = false);

    // One flash range checked against the controller's digest: a "verify" event.
    void Verify(const VerifyEntry& entry);

    uint64_t NowMs() const { return m_clock(); }

private:
    void ClearLine();
    void DrawLine(const ProgressState& state);

    std::ostream& m_events;
    std::ostream& m_messages;
    ConsoleSettings m_settings;
    MonotonicMs m_clock;
    uint64_t m_startMs;
    uint64_t m_progressStart = 0;
    bool m_progressOpen = false;
    ProgressState m_last;
    bool m_lineShown = false;
    bool m_jsonProgressSent = false;
    uint64_t m_lastJsonProgress = 0;
    bool m_lineDrawn = false;
    uint64_t m_lastLine = 0;
    std::vector<int> m_messageCodes;  // exit codes that message lines carried
    std::string m_lastMessage;        // the text of the last message line
    bool m_emulated = false;
};

// A message box text on one line: its line ends and blank lines become single blanks.
std::string OneLine(const std::string& text);
