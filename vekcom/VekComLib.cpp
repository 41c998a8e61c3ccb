/*
 * Implements the library interface on a map from small integer handles to open channels, each an
 * emulated, UDP or serial link. A channel setup is read from or written to an ini file, and the
 * problem text of the last read or open is kept so VekMessage can append it to the code's text. An
 * emulator configuration is not stored in the setup: it is interned into m_profiles and the setup
 * carries only its 1-based id. One built-in emulator is shared by the emulated links and rebuilt
 * when a link asks for another profile. Progress dialog and call limit calls are passed to the
 * platform and CallBudget functions.
 */
#include "vekcom/VekComLib.h"

#include <sys/stat.h>

#include "vekcom/CallBudget.h"
#include "vekcom/EmulatedChannel.h"
#include "vekcommon/ErrorCodes.h"
#include "vekcom/ErrorTable.h"
#include "vekcom/IniFile.h"
#include "vekcom/Platform.h"
#include "vekcom/SerialLink.h"
#include "vekcom/SetupBytes.h"
#include "vekcom/SetupIni.h"
#include "vekcom/UdpChannel.h"
#include "vekcom/VekCom.h"

namespace vekcom {

namespace {

// False only for something that exists at `path` and is not a regular file. A path whose
// status cannot be read is left to the loading, which tells a missing file from an
// unreadable one.
bool IsRegularFileOrMissing(const std::string& path) {
    // stat follows symbolic links, so a link that ends at a regular file passes.
    struct stat status {};
    return ::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode);
}

}  // namespace

// The clock is held by reference, so it must outlive this library.
VekComLib::VekComLib(std::string defaultIniPath, ClockSource& clock)
    : m_defaultIniPath(std::move(defaultIniPath)), m_clock(clock) {}

// Closes every open link with mode 0 before the members are destroyed.
VekComLib::~VekComLib() {
    CloseAll();
}

// Gives 0 for a default-constructed config, otherwise a 1-based index that is reused for an equal
// config. Example: config A gives 1, then B gives 2, then A again gives 1. Entries are never
// removed, so an id stays valid for the library's life.
uint32_t VekComLib::InternProfile(const vekemu::EmulatorConfig& config) {
    if (config == vekemu::EmulatorConfig()) {
        return 0;
    }
    for (std::size_t i = 0; i < m_profiles.size(); ++i) {
        if (m_profiles[i] == config) {
            return static_cast<uint32_t>(i + 1);
        }
    }
    m_profiles.push_back(config);
    return static_cast<uint32_t>(m_profiles.size());
}

vekemu::EmulatorConfig VekComLib::EmulatorConfigOf(const ChannelSetup& setup) const {
    const uint32_t id = EmulatorProfile(setup);
    // An id of 0 or past the vector, for example from setup bytes made elsewhere, falls back to
    // the default config.
    if (id == 0 || id > m_profiles.size()) {
        return vekemu::EmulatorConfig();
    }
    return m_profiles[id - 1];
}

int VekComLib::VekRdChanSetupFromIni(const char* iniPath, const char* section,
                                     ChannelSetup& setup) {
    // Problem state and setup are reset before any return, so a failed read still leaves the
    // default setup and a VekMessage that describes this call.
    m_iniProblem.clear();
    m_iniTooLarge = false;
    setup = DefaultSetup();
    if (section == nullptr) {
        return vekcom_error::kBadArgument;
    }
    std::string path;
    if (iniPath != nullptr) {
        path = iniPath;
    } else {
        // A path given to the constructor wins over the executable's folder. If both are empty,
        // the path stays empty and is treated as a missing default file below.
        path = m_defaultIniPath.empty() ? DefaultIniPath() : m_defaultIniPath;
    }
    // Only the default file may be missing, or hold no section at all (a file of comments,
    // as a package installs it): that is a machine without settings, and the setup is the
    // real default channel. A file or section the caller named must exist, and a default
    // file that has sections must have this one: otherwise a typing error would run the
    // download on a channel nobody chose.
    const bool named = iniPath != nullptr;
    // Keeps the text for VekMessage and marks the setup with the code. OpenLink then refuses the
    // setup and ServesBuiltInEmulator answers false.
    const auto refuse = [&](int code, const std::string& problem) {
        m_iniProblem = problem;
        SetSetupProblem(setup, code);
        return code;
    };
    // Anything but a regular file (a FIFO, a device, a folder) is refused before it is
    // opened: opening a FIFO would wait for a writer for ever.
    if (!path.empty() && !IsRegularFileOrMissing(path)) {
        return refuse(vekcom_error::kIniReadFailed, "file " + path + " is not a regular file");
    }
    IniFile ini;
    const IniFile::LoadResult loaded =
        path.empty() ? IniFile::LoadResult::kMissing : ini.Load(path);
    if (loaded == IniFile::LoadResult::kMissing) {
        return named ? refuse(vekcom_error::kIniReadFailed,
                              path + ", section [" + section + "]: the file does not exist")
                     : vekcom_error::kOk;
    }
    if (loaded == IniFile::LoadResult::kTooLarge) {
        // Makes VekMessage use the size text for the kIniReadFailed that follows.
        m_iniTooLarge = true;
        return refuse(vekcom_error::kIniReadFailed, "file " + path + " is larger than " +
                                                        std::to_string(IniFile::kMaxFileBytes) +
                                                        " bytes");
    }
    if (loaded == IniFile::LoadResult::kUnreadable) {
        return refuse(vekcom_error::kIniReadFailed, "file " + path);
    }
    // Example: a default file with only [A] asked for [B] gives kIniSectionMissing. A default file
    // of comments only goes on to ReadSetupFromIni.
    if ((named || ini.HasAnySection()) && !ini.HasSection(section)) {
        return refuse(vekcom_error::kIniSectionMissing,
                      path + ", section [" + section + "]: the file has no such section");
    }
    vekemu::EmulatorConfig emulator;
    const int r = ReadSetupFromIni(ini, section, setup, emulator, m_iniProblem);
    // Prefixes the file path so the message names the file the problem came from.
    if (!m_iniProblem.empty()) {
        m_iniProblem = path + ", " + m_iniProblem;
    }
    // The profile is interned even when r reports a failure, so the setup always carries the id of
    // what was read.
    SetEmulatorProfile(setup, InternProfile(emulator));
    return r;
}

int VekComLib::VekWrChanSetupToIni(const char* iniPath, const char* section,
                                   const ChannelSetup& setup) {
    // The default file is only ever read.
    if (iniPath == nullptr || section == nullptr || *section == '\0') {
        return vekcom_error::kBadArgument;
    }
    IniFile ini;
    // A missing file is not refused: the section is written into an empty IniFile and saved as a
    // new file.
    const IniFile::LoadResult loaded = ini.Load(iniPath);
    if (loaded == IniFile::LoadResult::kUnreadable || loaded == IniFile::LoadResult::kTooLarge) {
        return vekcom_error::kIniWriteFailed;
    }
    // The profile id is resolved to its configuration so the emulator settings are written beside
    // the channel fields.
    WriteSetupToIni(ini, section, setup, EmulatorConfigOf(setup));
    return ini.Save(iniPath) ? vekcom_error::kOk : vekcom_error::kIniWriteFailed;
}

int VekComLib::VekConnectionDialog(WindowHandle window, ChannelSetup& setup) {
    const int r = RunConnectionDialog(window, setup);
    // 1 is the dialog's OK. Cancel gives 0 and the posix build gives kNoDialogs, so the setup's
    // problem mark is kept in those cases.
    if (r == 1) {
        // The operator has seen and accepted every field: an earlier ini problem is gone.
        SetSetupProblem(setup, vekcom_error::kOk);
    }
    return r;
}

Channel* VekComLib::Find(VekHandle handle) {
    // The handle is only a map key turned into a pointer. It is never dereferenced, so an unknown
    // value simply misses.
    const auto it = m_links.find(reinterpret_cast<uintptr_t>(handle));
    return it == m_links.end() ? nullptr : it->second.get();
}

// The handle is cleared first so every failure leaves null. The channel is built and connected
// before it is stored, and on any early return the unique_ptr destroys it, so m_links never holds
// a half-open link.
int VekComLib::OpenLink(VekHandle* handle, ChannelSetup& setup, int mode, bool connect) {
    if (handle == nullptr) {
        return vekcom_error::kBadArgument;
    }
    *handle = nullptr;
    m_portProblem.clear();
    if (SetupProblem(setup) != vekcom_error::kOk) {
        return SetupProblem(setup);
    }
    if (m_links.size() >= kMaxLinks) {
        return vekcom_error::kTooManyLinks;
    }
    std::unique_ptr<Channel> channel;
    if (UsesEmulator(setup)) {
        const uint32_t profile = EmulatorProfile(setup);
        // Emulated links share one emulator. A link with a different profile replaces it for the
        // links opened after it.
        if (!m_emulator || m_emulatorProfile != profile) {
            m_emulator = std::make_shared<vekemu::VekEmulator>(EmulatorConfigOf(setup), m_clock);
            m_emulatorProfile = profile;
        }
        channel = std::make_unique<EmulatedChannel>(m_emulator);
    } else if (setup.channelType() == ChannelSetup::kUdp) {
        std::unique_ptr<UdpChannel> udp;
        const int r = UdpChannel::Open(setup.ipAddress(), setup.ipPort(), UdpTimeoutMs(setup),
                                       UdpRetries(setup), udp);
        if (r != vekcom_error::kOk) {
            return r;
        }
        channel = std::move(udp);
    } else if (setup.channelType() == ChannelSetup::kSerial) {
        const int r = OpenSerialLink(setup, m_clock, channel, m_portProblem);
        if (r != vekcom_error::kOk) {
            return r;
        }
    } else {
        return vekcom_error::kChannelNotSupported;
    }
    uint16_t station = 0;
    const int r = channel->Connect(mode, station);
    if (r != vekcom_error::kOk) {
        return r;
    }
    // Only VekConnectChannel writes back the connected flag and, with auto station, the station
    // that Connect reported.
    if (connect) {
        setup.setConnected(1);
        if (setup.autoStation() != 0) {
            setup.setStation(station);
        }
    }
    // Handles start at 1 and only grow, so a closed handle is not reused and null is never handed
    // out.
    const uintptr_t id = m_nextHandle++;
    m_links[id] = std::move(channel);
    *handle = reinterpret_cast<VekHandle>(id);
    return vekcom_error::kOk;
}

int VekComLib::VekComOpen(VekHandle* handle, ChannelSetup& setup, int mode, WindowHandle) {
    return OpenLink(handle, setup, mode, false);
}

int VekComLib::VekConnectChannel(VekHandle* handle, ChannelSetup& setup, int mode, WindowHandle) {
    return OpenLink(handle, setup, mode, true);
}

int VekComLib::VekComClose(VekHandle handle, int mode, WindowHandle) {
    const auto it = m_links.find(reinterpret_cast<uintptr_t>(handle));
    if (it == m_links.end()) {
        return vekcom_error::kLinkNotOpen;
    }
    // The link is erased even when Close fails, and Close's result is returned.
    const int r = it->second->Close(mode);
    m_links.erase(it);
    return r;
}

int VekComLib::VekRdStatus(VekHandle handle, int mode, int32_t* status) {
    Channel* c = Find(handle);
    if (c == nullptr) {
        return vekcom_error::kLinkNotOpen;
    }
    if (status == nullptr) {
        return vekcom_error::kBadArgument;
    }
    return c->ReadStatus(mode, *status);
}

int VekComLib::VekStop(VekHandle handle, int mode) {
    Channel* c = Find(handle);
    return c == nullptr ? vekcom_error::kLinkNotOpen : c->Stop(mode);
}

int VekComLib::VekFwDownload(VekHandle handle, int command, int length, const uint8_t* payload) {
    Channel* c = Find(handle);
    if (c == nullptr) {
        return vekcom_error::kLinkNotOpen;
    }
    // A zero length may come with a null payload. Any chunk is limited to kMaxChunkBytes.
    if (length < 0 || length > kMaxChunkBytes || (length > 0 && payload == nullptr)) {
        return vekcom_error::kBadArgument;
    }
    return c->Command(command, payload, length);
}

int VekComLib::VekFwDownloadData(VekHandle handle, uint32_t address, int count,
                                 const uint8_t* data) {
    Channel* c = Find(handle);
    if (c == nullptr) {
        return vekcom_error::kLinkNotOpen;
    }
    if (count < 0 || (count > 0 && data == nullptr)) {
        return vekcom_error::kBadArgument;
    }
    return c->Data(address, data, count);
}

int VekComLib::VekFlashDigest(VekHandle handle, int kind, uint32_t address, uint32_t length,
                              uint32_t* crc) {
    Channel* c = Find(handle);
    if (c == nullptr) {
        return vekcom_error::kLinkNotOpen;
    }
    // kind must fit the byte it is narrowed to. length must be at least 1 and at most
    // kMaxDigestBytes.
    if (crc == nullptr || kind < 0 || kind > 255 || length == 0 || length > kMaxDigestBytes) {
        return vekcom_error::kBadArgument;
    }
    // A controller that did not announce the digest is never asked.
    if (!c->CanDigest()) {
        return vekcom_error::kDigestNotSupported;
    }
    return c->Digest(static_cast<uint8_t>(kind), address, length, *crc);
}

int VekComLib::VekCanDigest(VekHandle handle, bool* canDigest) {
    Channel* c = Find(handle);
    if (c == nullptr) {
        return vekcom_error::kLinkNotOpen;
    }
    if (canDigest == nullptr) {
        return vekcom_error::kBadArgument;
    }
    *canDigest = c->CanDigest();
    return vekcom_error::kOk;
}

namespace {

constexpr const char* kTooLargeText = "the channel settings file is too large";

}  // namespace

// The problem texts come from the last ini read and the last open, not from the call that returned
// code. An older code may therefore show a newer problem. Example: an oversized file gives the
// size text followed by "(file <path> is larger than <kMaxFileBytes> bytes)".
std::string VekComLib::VekMessage(int code) {
    // An oversized file can be read; it is refused for its size.
    std::string text = code == vekcom_error::kIniReadFailed && m_iniTooLarge
                           ? std::string(kTooLargeText)
                           : VekErrorText(code);
    if ((code == vekcom_error::kIniValueInvalid || code == vekcom_error::kIniReadFailed ||
         code == vekcom_error::kIniSectionMissing) &&
        !m_iniProblem.empty()) {
        text += " (" + m_iniProblem + ")";
    }
    if (code == vekcom_error::kPortOpenFailed && !m_portProblem.empty()) {
        text += " (" + m_portProblem + ")";
    }
    return text;
}

// Each link is closed with mode 0 and its result is ignored.
void VekComLib::CloseAll() {
    for (auto& [id, channel] : m_links) {
        channel->Close(0);
    }
    m_links.clear();
}

// Links and progress windows go, but the emulator and the interned profiles stay for the next
// open.
int VekComLib::VekComUnloadDrv(int) {
    CloseAll();
    CloseAllProgressDialogs();
    return vekcom_error::kOk;
}

int VekComLib::VekExitInterface() {
    CloseAll();
    CloseAllProgressDialogs();
    // The controller goes with the library; its image files are written as it goes.
    m_emulator.reset();
    // With no emulator and profile 0, the next emulated open builds a fresh emulator.
    m_emulatorProfile = 0;
    return vekcom_error::kOk;
}

// The four integer arguments are ignored.
ProgressHandle VekComLib::ZRDlgProgress(WindowHandle parent, int, int, int, int) {
    return OpenProgressDialog(parent);
}

int VekComLib::ZRDlgCallback(ProgressHandle progress, int code, int value, const void* data,
                             int length) {
    return ProgressDialogCallback(progress, code, value, data, length);
}

bool VekComLib::ServesBuiltInEmulator(const ChannelSetup& setup) {
    // A setup marked with an ini problem connects to nothing at all.
    return UsesEmulator(setup) && SetupProblem(setup) == vekcom_error::kOk;
}

// The limit lives in CallBudget. The progress window's Cancel sets CallLimit::kCancel through the
// same SetCallLimit.
void VekComLib::LimitCalls(CallLimit limit) {
    SetCallLimit(limit);
}

CallLimit VekComLib::CallsLimited() {
    return CurrentCallLimit();
}

}  // namespace vekcom

// A function-local static, built on first use with the default ini path and the platform clock.
// Its destructor closes any links still open when the program exits.
VekLibrary& VekComLibrary() {
    static vekcom::VekComLib library;
    return library;
}
