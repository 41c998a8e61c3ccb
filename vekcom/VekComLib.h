// Our communication library: links to the built-in emulated controller or, over UDP, to the
// emulator program; the channel setup in ini files; error texts; the two dialogs where the
// platform has them. Handles are checked against the open links, so a stale or foreign
// handle gives kLinkNotOpen instead of touching freed memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator/EmulatorConfig.h"
#include "emulator/VekEmulator.h"
#include "vekcommon/VekLibrary.h"
#include "vekcom/Channel.h"

namespace vekcom {

class VekComLib : public VekLibrary {
public:
    static constexpr std::size_t kMaxLinks = 64;

    // `defaultIniPath`: the file read for a null ini path (empty: vekcom.ini beside the
    // executable). `clock`: the built-in emulator's clock.
    explicit VekComLib(std::string defaultIniPath = {}, ClockSource& clock = PlatformClockSource());
    ~VekComLib() override;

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
                       uint32_t* crc) override;
    int VekCanDigest(VekHandle handle, bool* canDigest) override;
    std::string VekMessage(int code) override;
    int VekComUnloadDrv(int mode) override;
    int VekExitInterface() override;
    ProgressHandle ZRDlgProgress(WindowHandle parent, int a, int b, int c, int d) override;
    int ZRDlgCallback(ProgressHandle progress, int code, int value, const void* data,
                      int length) override;
    bool ServesBuiltInEmulator(const ChannelSetup& setup) override;
    void LimitCalls(CallLimit limit) override;
    CallLimit CallsLimited() override;

    // The built-in controller, once a link to it was opened; null before.
    std::shared_ptr<vekemu::VekEmulator> BuiltInEmulator() const { return m_emulator; }
    std::size_t OpenLinks() const { return m_links.size(); }
    // The emulator configuration a setup's library bytes refer to.
    vekemu::EmulatorConfig EmulatorConfigOf(const ChannelSetup& setup) const;

private:
    int OpenLink(VekHandle* handle, ChannelSetup& setup, int mode, bool connect);
    Channel* Find(VekHandle handle);
    uint32_t InternProfile(const vekemu::EmulatorConfig& config);
    void CloseAll();

    std::string m_defaultIniPath;
    ClockSource& m_clock;
    std::map<uintptr_t, std::unique_ptr<Channel>> m_links;
    uintptr_t m_nextHandle = 1;
    std::vector<vekemu::EmulatorConfig> m_profiles;  // profile id n is m_profiles[n - 1]
    std::shared_ptr<vekemu::VekEmulator> m_emulator;
    uint32_t m_emulatorProfile = 0;
    std::string m_iniProblem;    // the last ini read's problem, for VekMessage
    bool m_iniTooLarge = false;  // the last ini read refused the file for its size
    std::string m_portProblem;   // the last open's port and reason, for VekMessage
};

}  // namespace vekcom
