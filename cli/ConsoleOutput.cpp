/*
 * Writes the run's lines for people to the message stream and, when JSON is on, one event object
 * per line to the event stream. Each event's ms figure is measured from construction by the
 * injected clock. Progress is throttled separately for the two streams by the header's two
 * intervals. ClearLine erases a shown progress line before a message or warning line, so the two
 * never share a row. Outcome uses the exit codes that Message recorded to decide whether a failure
 * still needs its own line.
 */
#include "cli/ConsoleOutput.h"

#include <algorithm>
#include <chrono>

#include "app/ExitCodes.h"
#include "app/OutcomeText.h"

// steady_clock never goes backwards, so differences such as now minus m_startMs are not disturbed
// by wall-clock changes.
MonotonicMs SteadyClockMs() {
    return [] {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    };
}

// Runs of CR, LF, space and tab collapse to one blank. Leading and trailing runs vanish, because a
// blank is written only before a following character: "Error\r\n\r\n  retry " gives "Error retry".
std::string OneLine(const std::string& text) {
    std::string out;
    bool blank = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
            blank = !out.empty();
            continue;
        }
        if (blank) {
            out += ' ';
            blank = false;
        }
        out += c;
    }
    return out;
}

// m_startMs reads m_clock in the initializer list, which works only because members initialize in
// declaration order and m_clock is declared before m_startMs.
ConsoleOutput::ConsoleOutput(std::ostream& events, std::ostream& messages, ConsoleSettings settings,
                             MonotonicMs clock)
    : m_events(events),
      m_messages(messages),
      m_settings(settings),
      m_clock(std::move(clock)),
      m_startMs(m_clock()) {}

// Without JSON this returns at once, so fill never runs. Each object starts with event and ms, and
// fill's members follow.
void ConsoleOutput::Event(const char* event, const std::function<void(JsonObject&)>& fill) {
    if (!m_settings.json) {
        return;
    }
    JsonObject object;
    object.Add("event", event);
    object.Add("ms", m_clock() - m_startMs);
    if (fill) {
        fill(object);
    }
    // One flushed line per event, so a reader sees each event as it happens.
    m_events << object.Text() << std::endl;
}

// "\r" returns to the first column and ESC [K erases to the line's end. m_lineShown makes a second
// clear do nothing.
void ConsoleOutput::ClearLine() {
    if (m_lineShown) {
        m_messages << "\r\x1b[K" << std::flush;
        m_lineShown = false;
    }
}

void ConsoleOutput::DrawLine(const ProgressState& state) {
    m_messages << "\r" << FormatProgressLine(state) << "\x1b[K" << std::flush;
    m_lineShown = true;
}

// The text is flattened for the stderr line and for m_lastMessage, while the JSON event keeps its
// line breaks. The recorded exit code lets Outcome skip a failure line that a message already
// gave.
void ConsoleOutput::Message(const std::string& text, int exitCode) {
    ClearLine();
    m_messages << "kestrel: " << OneLine(text) << " (exit code " << exitCode << ")" << std::endl;
    m_messageCodes.push_back(exitCode);
    m_lastMessage = OneLine(text);
    Event("message", [&](JsonObject& o) {
        o.Add("text", text);
        o.Add("exitCode", exitCode);
    });
}

void ConsoleOutput::Warning(const std::string& text) {
    ClearLine();
    m_messages << "kestrel: warning: " << text << std::endl;
    Event("warning", [&](JsonObject& o) { o.Add("text", text); });
}

// Only an event, so with JSON off a question leaves nothing on the message stream.
void ConsoleOutput::Question(const std::string& text, const std::string& answer) {
    Event("question", [&](JsonObject& o) {
        o.Add("text", text);
        o.Add("answer", answer);
    });
}

// The terminal line is drawn at once, unthrottled, so each step shows its line as soon as it
// begins.
void ConsoleOutput::BeginProgress(const ProgressState& state) {
    m_progressStart = m_clock();
    m_progressOpen = true;
    m_last = state;
    m_last.elapsedMs = 0;
    m_lineDrawn = false;
    Event("step", [&](JsonObject& o) {
        o.Add("phase", "begin");
        o.Add("step", state.erase ? "erase" : "transfer");
        o.Add("target", state.target);
        if (!state.erase) {
            o.Add("file", state.file);
            o.Add("totalBytes", state.totalBytes);
        }
    });
    if (m_settings.progressLine) {
        DrawLine(m_last);
        m_lineDrawn = true;
        m_lastLine = m_progressStart;
    }
}

// Updates before BeginProgress or after EndProgress are dropped. With updates every 40 ms after a
// begin at 0, the line is redrawn at 120, 240 and 360 ms. secondsLeft is left out when
// ProgressSecondsLeft is negative.
void ConsoleOutput::Progress(ProgressState state) {
    if (!m_progressOpen) {
        return;
    }
    const uint64_t now = m_clock();
    state.elapsedMs = now - m_progressStart;
    m_last = state;
    if (m_settings.json &&
        (!m_jsonProgressSent || now - m_lastJsonProgress >= kJsonProgressIntervalMs)) {
        m_jsonProgressSent = true;
        m_lastJsonProgress = now;
        Event("progress", [&](JsonObject& o) {
            o.Add("step", state.erase ? "erase" : "transfer");
            o.Add("target", state.target);
            o.Add("seconds", static_cast<double>(state.elapsedMs) / 1000.0);
            if (!state.erase) {
                o.Add("file", state.file);
                o.Add("percent", ProgressPercent(state));
                o.Add("bytes", state.bytes);
                o.Add("totalBytes", state.totalBytes);
                o.Add("bytesPerSecond", ProgressRate(state));
                const double left = ProgressSecondsLeft(state);
                if (left >= 0.0) {
                    o.Add("secondsLeft", left);
                }
            }
        });
    }
    if (m_settings.progressLine && (!m_lineDrawn || now - m_lastLine >= kLineIntervalMs)) {
        DrawLine(state);
        m_lineDrawn = true;
        m_lastLine = now;
    }
}

void ConsoleOutput::EndProgress(const ProgressState& state,
                                const std::function<void(JsonObject&)>& fill) {
    if (!m_progressOpen) {
        return;
    }
    // The final line is drawn without the throttle and ended with a newline. Clearing m_lineShown
    // keeps the next ClearLine from erasing it.
    m_progressOpen = false;
    m_last = state;
    m_last.elapsedMs = m_clock() - m_progressStart;
    if (m_settings.progressLine) {
        // The erase or transfer stays on screen with its final figures.
        DrawLine(m_last);
        m_messages << "\n" << std::flush;
        m_lineShown = false;
    }
    Event("step", [&](JsonObject& o) {
        o.Add("phase", "end");
        o.Add("step", m_last.erase ? "erase" : "transfer");
        o.Add("target", m_last.target);
        o.Add("seconds", static_cast<double>(m_last.elapsedMs) / 1000.0);
        if (!m_last.erase) {
            o.Add("file", m_last.file);
            o.Add("bytes", m_last.bytes);
        }
        if (fill) {
            fill(o);
        }
    });
}

void ConsoleOutput::Outcome(int exitCode, bool verified, bool notVerified) {
    ClearLine();
    // Any message shown earlier in the run with the same exit code counts as describing the
    // outcome.
    const bool described =
        std::find(m_messageCodes.begin(), m_messageCodes.end(), exitCode) != m_messageCodes.end();
    // The outcome is told in the words of the message that described it, or of the exit
    // code when none did: the same text the run log's outcome entry gives.
    const std::string text = OutcomeText(exitCode, described ? m_lastMessage : std::string());
    // A success gets no line of its own; a failure gets one only when no message carried its code.
    if (exitCode != 0 && !described) {
        m_messages << "kestrel: " << text << " (exit code " << exitCode << ")" << std::endl;
    }
    if (m_emulated) {
        m_messages << "kestrel: exit code " << exitCode << ", " << kEmulatedNote << std::endl;
    }
    // The not-verified note is printed only for a success.
    if (exitCode == 0 && notVerified) {
        m_messages << "kestrel: exit code " << exitCode << ", " << kNotVerifiedNote << std::endl;
    }
    Event("outcome", [&](JsonObject& o) {
        o.Add("exitCode", exitCode);
        o.Add("success", exitCode == 0);
        o.Add("text", text);
        o.Add("emulated", m_emulated);
        o.Add("verified", verified);
        o.Add("seconds", static_cast<double>(m_clock() - m_startMs) / 1000.0);
    });
}

void ConsoleOutput::Verify(const VerifyEntry& entry) {
    Event("verify", [&](JsonObject& o) {
        o.Add("target", entry.kindName);
        o.Add("file", entry.path);
        o.Add("address", entry.address);
        o.Add("length", entry.length);
        o.Add("expectedCrc", entry.expectedCrc);
        o.Add("controllerCrc", entry.controllerCrc);
        o.Add("match", entry.Matches());
        // The bad* members appear only for a mismatch, so a matching range's event carries just
        // the expected and controller CRCs.
        if (!entry.Matches()) {
            o.Add("badAddress", entry.badAddress);
            o.Add("badLength", entry.badLength);
            o.Add("badExpectedCrc", entry.badExpectedCrc);
            o.Add("badControllerCrc", entry.badControllerCrc);
        }
    });
}
