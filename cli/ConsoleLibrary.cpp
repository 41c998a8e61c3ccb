#include "cli/ConsoleLibrary.h"

#include <algorithm>

#include "app/ExitCodes.h"
#include "cli/ConsoleOutput.h"

namespace {

const char* CommandStep(int command) {
    switch (command) {
        case vek_command::kStart:
        case vek_command::kStartPlain:
            return "start";
        case vek_command::kEnd:
        case vek_command::kEndExtended:
            return "end";
        case vek_command::kSetLineSpeed:
            return "line-speed";
        case vek_command::kAbort:
            return "abort";
        default:
            return "command";
    }
}

}  // namespace

ConsoleLibrary::ConsoleLibrary(VekLibrary& library, ConsoleOutput& output,
                               std::function<bool()> cancelRequested)
    : m_library(library), m_output(output), m_cancelRequested(std::move(cancelRequested)) {}

int ConsoleLibrary::Step(const char* name, const std::function<int()>& call, int kind) {
    m_output.Event("step", [&](JsonObject& o) {
        o.Add("phase", "begin");
        o.Add("step", name);
        if (kind >= 0) {
            o.Add("target", TargetKindName(static_cast<TargetKind>(kind)));
        }
    });
    const int result = call();
    m_output.Event("step", [&](JsonObject& o) {
        o.Add("phase", "end");
        o.Add("step", name);
        o.Add("result", result);
    });
    return result;
}

int ConsoleLibrary::VekRdChanSetupFromIni(const char* iniPath, const char* section,
                                          ChannelSetup& setup) {
    return m_library.VekRdChanSetupFromIni(iniPath, section, setup);
}

int ConsoleLibrary::VekWrChanSetupToIni(const char* iniPath, const char* section,
                                        const ChannelSetup& setup) {
    return m_library.VekWrChanSetupToIni(iniPath, section, setup);
}

int ConsoleLibrary::VekConnectionDialog(WindowHandle window, ChannelSetup& setup) {
    return m_library.VekConnectionDialog(window, setup);
}

int ConsoleLibrary::VekComOpen(VekHandle* handle, ChannelSetup& setup, int mode,
                               WindowHandle window) {
    return Step("open", [&] { return m_library.VekComOpen(handle, setup, mode, window); });
}

int ConsoleLibrary::VekConnectChannel(VekHandle* handle, ChannelSetup& setup, int mode,
                                      WindowHandle window) {
    return Step("connect",
                [&] { return m_library.VekConnectChannel(handle, setup, mode, window); });
}

int ConsoleLibrary::VekComClose(VekHandle handle, int mode, WindowHandle window) {
    return Step("close", [&] { return m_library.VekComClose(handle, mode, window); });
}

int ConsoleLibrary::VekRdStatus(VekHandle handle, int mode, int32_t* status) {
    const int result = Step("status", [&] { return m_library.VekRdStatus(handle, mode, status); });
    if (result == 0 && status != nullptr) {
        m_output.Event("status", [&](JsonObject& o) { o.Add("status", *status); });
    }
    return result;
}

int ConsoleLibrary::VekStop(VekHandle handle, int mode) {
    return Step("stop", [&] { return m_library.VekStop(handle, mode); });
}

int ConsoleLibrary::VekFwDownload(VekHandle handle, int command, int length,
                                  const uint8_t* payload) {
    if (command == vek_command::kErasePoll) {
        // Part of the erase step, whose display brackets the polls.
        m_lastResult = m_library.VekFwDownload(handle, command, length, payload);
        return m_lastResult;
    }
    int kind = -1;
    if ((command == vek_command::kStart || command == vek_command::kEnd ||
         command == vek_command::kEndExtended) &&
        length >= 1 && payload != nullptr) {
        kind = payload[0] & 0x03;  // without the multiflashcard flag
    }
    if (command == vek_command::kStart && kind >= 0) {
        m_kind = static_cast<TargetKind>(kind);
    }
    const int result = Step(
        CommandStep(command),
        [&] { return m_library.VekFwDownload(handle, command, length, payload); }, kind);
    // An accepted start erases next. A start answered 1 is followed by the plain start.
    if ((command == vek_command::kStart && result == 0) || command == vek_command::kStartPlain) {
        m_erasePending = true;
    }
    return result;
}

int ConsoleLibrary::VekFwDownloadData(VekHandle handle, uint32_t address, int count,
                                      const uint8_t* data) {
    m_lastResult = m_library.VekFwDownloadData(handle, address, count, data);
    if (m_lastResult == 0 && m_displayOpen && !m_display.erase && count > 0) {
        m_display.bytes += static_cast<uint64_t>(count);
    }
    return m_lastResult;
}

std::string ConsoleLibrary::VekMessage(int code) {
    return m_library.VekMessage(code);
}

bool ConsoleLibrary::ServesBuiltInEmulator(const ChannelSetup& setup) {
    return m_library.ServesBuiltInEmulator(setup);
}

void ConsoleLibrary::LimitCalls(CallLimit limit) {
    if (limit == CallLimit::kNone && m_cancelRequested && m_cancelRequested()) {
        return;
    }
    m_library.LimitCalls(limit);
}

CallLimit ConsoleLibrary::CallsLimited() {
    const CallLimit limit = m_library.CallsLimited();
    if (limit == CallLimit::kNone && m_cancelRequested && m_cancelRequested()) {
        // The calls after the cancel make their short attempts in the library too.
        m_library.LimitCalls(CallLimit::kCancel);
        return CallLimit::kCancel;
    }
    return limit;
}

int ConsoleLibrary::VekComUnloadDrv(int mode) {
    return m_library.VekComUnloadDrv(mode);
}

int ConsoleLibrary::VekExitInterface() {
    return m_library.VekExitInterface();
}

ProgressHandle ConsoleLibrary::ZRDlgProgress(WindowHandle, int, int, int, int) {
    m_displayOpen = true;
    m_displayBegun = false;
    m_cancelAnswered = false;
    m_lastResult = 0;
    m_display = {};
    return &m_handleToken;
}

void ConsoleLibrary::BeginDisplay(const std::string& heading) {
    m_displayBegun = true;
    m_display.erase = m_erasePending;
    m_erasePending = false;
    if (!m_display.erase) {
        // Transfers follow the plan's order; without a plan the heading names the file.
        if (m_nextSegment < m_plan.size()) {
            m_display.file = m_plan[m_nextSegment].path;
            m_display.totalBytes = m_plan[m_nextSegment].dataBytes;
        } else {
            m_display.file = heading;
        }
        ++m_nextSegment;
    }
    m_output.BeginProgress(DisplayState());
}

ProgressState ConsoleLibrary::DisplayState() const {
    ProgressState state;
    state.erase = m_display.erase;
    state.file = m_display.file;
    state.target = TargetKindName(m_kind);
    state.bytes = m_display.bytes;
    state.totalBytes = m_display.totalBytes;
    return state;
}

int ConsoleLibrary::ZRDlgCallback(ProgressHandle progress, int code, int, const void* data,
                                  int length) {
    if (progress != &m_handleToken || !m_displayOpen) {
        return 0;
    }
    switch (code) {
        case progress_code::kHeading: {
            std::string heading;
            if (data != nullptr && length > 0) {
                // The text up to its NUL, never past the length the caller gave.
                const char* text = static_cast<const char*>(data);
                heading.assign(text, std::find(text, text + length, '\0'));
            }
            if (!m_displayBegun) {
                BeginDisplay(heading);
            }
            return 1;
        }
        case progress_code::kProgress: {
            if (!m_displayBegun) {
                BeginDisplay(std::string());
            }
            m_output.Progress(DisplayState());
            if (m_cancelRequested && m_cancelRequested()) {
                // The run asks its cancel question next; the console answers it for the
                // operator who pressed Ctrl-C.
                m_cancelAnswered = true;
                return progress_code::kCancelRequested;
            }
            return 1;
        }
        case progress_code::kClose:
            if (m_displayBegun) {
                const bool erase = m_display.erase;
                const int last = m_lastResult;
                const bool cancelled = m_cancelAnswered;
                // An erase poll answers 1 once the flash is erased: the step succeeded. A
                // cancelled step ends with the run's code for it, as the log and the outcome
                // tell it, not with the last call's success.
                const int result =
                    cancelled ? (erase ? exit_code::kEraseFailed : exit_code::kTransferCancelled)
                              : (erase && last == 1 ? 0 : last);
                m_output.EndProgress(DisplayState(), [&](JsonObject& o) {
                    o.Add("result", result);
                    o.Add("cancelled", cancelled);
                });
            }
            m_displayOpen = false;
            return 1;
        default:
            return 1;
    }
}
