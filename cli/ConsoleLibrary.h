// The communication library as kestrel hands it to the download session: every call goes on
// to the real library unchanged, and kestrel watches them on the way. The library's calls
// that talk to the controller become step events (the erase polls and data chunks are told
// by the session's progress instead), and the operator's cancel (a signal) reaches the
// session's cancel points, which ask CallsLimited. A call in flight is cut short by the
// library (its waits end at a slice boundary, never inside a datagram or frame).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "firmware/TargetKind.h"
#include "vekcommon/VekLibrary.h"

class ConsoleOutput;

class ConsoleLibrary : public VekLibrary {
public:
    ConsoleLibrary(VekLibrary& library, ConsoleOutput& output,
                   std::function<bool()> cancelRequested);

    int VekRdChanSetupFromIni(const char* iniPath, const char* section,
                              ChannelSetup& setup) override;
    int VekWrChanSetupToIni(const char* iniPath, const char* section,
                            const ChannelSetup& setup) override;
    int VekConnectionDialog(WindowHandle window, ChannelSetup& setup) override;
    int VekComOpen(VekHandle* handle, ChannelSetup& setup, int mode, WindowHandle window) override;
    int VekConnectChannel(VekHandle* handle, ChannelSetup& setup, int mode,
                          WindowHandle window) override;
    int VekComClose(VekHandle handle, int mode, WindowHandle window) override;
    int VekRdStatus(VekHandle handle, int mode, int32_t* status) override;
    int VekStop(VekHandle handle, int mode) override;
    int VekFwDownload(VekHandle handle, int command, int length, const uint8_t* payload) override;
    int VekFwDownloadData(VekHandle handle, uint32_t address, int count,
                          const uint8_t* data) override;
    int VekFlashDigest(VekHandle handle, int kind, uint32_t address, uint32_t length,
                       uint32_t* crc) override {
        return Step(
            "digest", [&] { return m_library.VekFlashDigest(handle, kind, address, length, crc); },
            kind);
    }
    int VekCanDigest(VekHandle handle, bool* canDigest) override {
        return m_library.VekCanDigest(handle, canDigest);
    }
    std::string VekMessage(int code) override;
    bool ServesBuiltInEmulator(const ChannelSetup& setup) override;
    // The library's limit, raised to a cancel once the operator's cancel was asked for; that
    // cancel is never taken back.
    void LimitCalls(CallLimit limit) override;
    CallLimit CallsLimited() override;
    int VekComUnloadDrv(int mode) override;
    int VekExitInterface() override;
    ProgressHandle ZRDlgProgress(WindowHandle parent, int a, int b, int c, int d) override;
    int ZRDlgCallback(ProgressHandle progress, int code, int value, const void* data,
                      int length) override;

private:
    int Step(const char* name, const std::function<int()>& call, int kind = -1);

    VekLibrary& m_library;
    ConsoleOutput& m_output;
    std::function<bool()> m_cancelRequested;
};
