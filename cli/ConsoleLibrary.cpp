/*
 * Forwards every call to the wrapped library unchanged. Open, connect, close, status, stop, digest
 * and each firmware command except the erase poll run inside Step, which puts a begin and an end
 * step event around the call. LimitCalls and CallsLimited fold the operator's cancel into the
 * library's own limit. Once cancelRequested reports true, a request to lift the limit is dropped,
 * and the next CallsLimited query pushes kCancel into the library, so later calls also make only
 * short attempts there.
 */
#include "cli/ConsoleLibrary.h"

#include "app/ExitCodes.h"
#include "cli/ConsoleOutput.h"

namespace {

// Names the step event for a firmware command. Both start variants share "start", both end
// variants share "end", and any command not listed becomes the generic "command".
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

// The begin event goes out before the call and the end event, with the call's return code, after
// it, so a JSON reader sees the step open while the call blocks. Both events are written only when
// ConsoleOutput has JSON on. A negative kind leaves out the target member; any other kind is cast
// to TargetKind and named.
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
    // The status event is sent only for a zero result with a status buffer, so a failed read never
    // reports whatever the buffer held.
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
        // Part of the erase step, which the session's progress brackets.
        return m_library.VekFwDownload(handle, command, length, payload);
    }
    // Kind stays -1, and the event has no target, unless the command is start or end with at least
    // one payload byte. The low two bits of that byte give the target: a first byte of 0x06 gives
    // kind 2. kStartPlain and line-speed never carry a target.
    int kind = -1;
    if ((command == vek_command::kStart || command == vek_command::kEnd ||
         command == vek_command::kEndExtended) &&
        length >= 1 && payload != nullptr) {
        kind = payload[0] & 0x03;  // without the multiflashcard flag
    }
    return Step(
        CommandStep(command),
        [&] { return m_library.VekFwDownload(handle, command, length, payload); }, kind);
}

int ConsoleLibrary::VekFwDownloadData(VekHandle handle, uint32_t address, int count,
                                      const uint8_t* data) {
    return m_library.VekFwDownloadData(handle, address, count, data);
}

std::string ConsoleLibrary::VekMessage(int code) {
    return m_library.VekMessage(code);
}

bool ConsoleLibrary::ServesBuiltInEmulator(const ChannelSetup& setup) {
    return m_library.ServesBuiltInEmulator(setup);
}

void ConsoleLibrary::LimitCalls(CallLimit limit) {
    // Only a lift to kNone is dropped after the operator's cancel; tighter limits such as kCancel
    // still reach the library. With no callback, every limit passes through.
    if (limit == CallLimit::kNone && m_cancelRequested && m_cancelRequested()) {
        return;
    }
    m_library.LimitCalls(limit);
}

CallLimit ConsoleLibrary::CallsLimited() {
    // A limit the library already holds is returned as it is; only a kNone answer is checked
    // against the operator's cancel.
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

ProgressHandle ConsoleLibrary::ZRDlgProgress(WindowHandle parent, int a, int b, int c, int d) {
    return m_library.ZRDlgProgress(parent, a, b, c, d);
}

int ConsoleLibrary::ZRDlgCallback(ProgressHandle progress, int code, int value, const void* data,
                                  int length) {
    return m_library.ZRDlgCallback(progress, code, value, data, length);
}
