/*
 * Drives the controller through the library: each step sets up the setup block or payload a
 * library call needs, runs the call inside a JournaledStep so it is logged, keeps the library's
 * code in m_nLastError and returns it. m_savedSetup holds the configured channel, read at
 * construction or accepted in the settings dialog. m_workingSetup is what the calls actually send:
 * Open overwrites it with probe values, and Connect and EditSettings copy the saved setup back
 * into it. Open and Connect fill m_hLink, every transfer command uses it, and Close clears it.
 */
#include "link/ControllerLink.h"

#include <string>

#include "app/ExitCodes.h"
#include "app/FirmwareDownloadApp.h"
#include "vekcommon/Clock.h"
#include "link/StepJournal.h"
#include "resources/resource_ids.h"

// The setup block is exchanged with the library as 512 bytes at fixed offsets: the fields the
// link reads and writes must lie inside it, in order and without overlapping.
static_assert(sizeof(ChannelSetup) == ChannelSetup::kSize, "the setup is its bytes alone");
static_assert(ChannelSetup::kSize == 512, "the library's setup block has 512 bytes");
// Each offset plus its field's width must not pass the next offset, and the last field must end by
// kSize. The width is 2 for 16-bit fields, 4 for 32-bit ones and the declared size for the two
// texts. A layout edit that overlaps fields or overruns the block therefore stops the build.
static_assert(ChannelSetup::kChannelTypeOffset + 2 <= ChannelSetup::kComPortOffset &&
                  ChannelSetup::kComPortOffset + 2 <= ChannelSetup::kKymModeOffset &&
                  ChannelSetup::kKymModeOffset + 4 <= ChannelSetup::kSettingAOffset &&
                  ChannelSetup::kSettingAOffset + 4 <= ChannelSetup::kSettingBOffset &&
                  ChannelSetup::kSettingBOffset + 4 <= ChannelSetup::kBaudRateOffset &&
                  ChannelSetup::kBaudRateOffset + 4 <= ChannelSetup::kDontCloseOffset &&
                  ChannelSetup::kDontCloseOffset + 4 <= ChannelSetup::kConnectedOffset &&
                  ChannelSetup::kConnectedOffset + 4 <= ChannelSetup::kAutoStationOffset &&
                  ChannelSetup::kAutoStationOffset + 4 <= ChannelSetup::kModemNameOffset &&
                  ChannelSetup::kModemNameOffset + ChannelSetup::kModemNameSize <=
                      ChannelSetup::kWaitingOffset &&
                  ChannelSetup::kWaitingOffset + 4 <= ChannelSetup::kPhoneNumberOffset &&
                  ChannelSetup::kPhoneNumberOffset + ChannelSetup::kPhoneNumberSize <=
                      ChannelSetup::kStationOffset &&
                  ChannelSetup::kStationOffset + 2 <= ChannelSetup::kFdlStationOffset &&
                  ChannelSetup::kFdlStationOffset + 2 <= ChannelSetup::kIpPortOffset &&
                  ChannelSetup::kIpPortOffset + 2 <= ChannelSetup::kIpAddressOffset &&
                  ChannelSetup::kIpAddressOffset + 4 <= ChannelSetup::kSize,
              "the setup's fields lie in order inside the block");
// The library's codes that the contract names pass through as exit codes.
static_assert(!exit_code::IsProgramCode(vek_error::kTimeout) &&
                  !exit_code::IsProgramCode(vek_error::kEraseAbandoned) &&
                  !exit_code::IsProgramCode(vek_error::kDigestNotSupported),
              "a contract code overlaps the program's exit codes");

namespace {

constexpr const char* kDefaultSection = "GoOnline";
constexpr const char* kEmulatorNote = "built-in emulated controller (no hardware)";
constexpr const char* kStoppedCloseText = "second cancel: port released at once";

// Probe values of the programming port.
constexpr int32_t kProbeBaudRate = 9600;
constexpr uint16_t kProbeStation = 254;

// Mode arguments the library expects.
constexpr int kOpenMode = 0;
constexpr int kConnectMode = 17;
constexpr int kCloseMode = 0;
constexpr int kStatusMode = 0;
constexpr int kStopMode = 8;

// Line speeds tried, fastest first, when the channel runs at the probe speed.
constexpr int32_t kLineSpeeds[] = {115200, 38400};

// Both switches are needed. A file without a section, or a section without a file, makes the
// constructor read the default section, and EditSettings then never writes anything.
bool BothChannelSwitches(const FirmwareDownloadApp& app) {
    return !app.m_strChannelIni.empty() && !app.m_strChannelSection.empty();
}

std::string DottedIpv4(uint32_t address) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!text.empty()) {
            text += '.';
        }
        text += std::to_string((address >> shift) & 0xFFu);
    }
    return text;
}

}  // namespace

// What is read here is copied into m_savedSetup, the only place the configured channel survives
// once Open overwrites the working copy.
ControllerLink::ControllerLink(VekLibrary& library, const FirmwareDownloadApp& app)
    : m_library(library), m_app(app) {
    if (BothChannelSwitches(m_app)) {
        m_library.VekRdChanSetupFromIni(m_app.m_strChannelIni.c_str(),
                                        m_app.m_strChannelSection.c_str(), m_workingSetup);
    } else {
        m_library.VekRdChanSetupFromIni(nullptr, kDefaultSection, m_workingSetup);
    }
    m_savedSetup = m_workingSetup;
}

void ControllerLink::EditSettings() {
    // The dialog starts from the configured channel, not from what the last run negotiated
    // (line speed, probe values, the connected mark): accepting it writes back only what the
    // operator changed.
    m_workingSetup = m_savedSetup;
    m_workingSetup.setKymMode(0);
    // Only a dialog result of 1 counts as accepted. On any other result the saved setup stays as
    // it was, and the working copy keeps the saved values with Kym mode off.
    if (m_library.VekConnectionDialog(m_window, m_workingSetup) != 1) {
        return;
    }
    // The default section is only ever read; an edited setup is stored only in the
    // section the command line named.
    if (BothChannelSwitches(m_app)) {
        m_library.VekWrChanSetupToIni(m_app.m_strChannelIni.c_str(),
                                      m_app.m_strChannelSection.c_str(), m_workingSetup);
    }
    // The saved copy takes the edit even when it was not written to a file, so Connect uses it for
    // the rest of this run.
    m_savedSetup = m_workingSetup;
}

std::string ControllerLink::Describe() const {
    const ChannelSetup& s = m_workingSetup;
    // The connected mark chooses the first line and also, below, whether Auto station may be
    // shown; once connected, the station number is reported instead.
    const std::string header = s.connected() != 0 ? "Connected to" : "Connecting to";

    std::string busMode;
    if (s.connected() == 0 && s.autoStation() != 0) {
        busMode = "in Orvex mode with Auto station";
    } else {
        busMode = "in Orvex mode to station " + std::to_string(s.station());
    }
    // Kym mode replaces the bus mode only for serial and USB channels; every other type below
    // always reports the bus mode.
    const std::string fullMode = s.kymMode() != 0 ? std::string("in Kym mode") : busMode;
    const std::string comPort = std::to_string(s.comPort());
    const std::string baudRate = std::to_string(s.baudRate());
    const std::string ipAddress = DottedIpv4(s.ipAddress());
    const std::string ipPort = std::to_string(s.ipPort());

    std::string body;
    // The type is compared as unsigned, so negative values fall into "Invalid port".
    switch (static_cast<uint16_t>(s.channelType())) {
        case ChannelSetup::kSerial:
            // For a serial channel on port 1 at 9600 with station 254 and Kym mode off, this gives
            // "COM1 at 9600 bauds in Orvex mode to station 254".
            body = "COM" + comPort + " at " + baudRate + " bauds " + fullMode;
            break;
        case ChannelSetup::kModem:
            if (s.waiting() != 0) {
                body = s.modemName() + " on COM" + comPort + " (Waiting) " + busMode;
            } else {
                body =
                    s.modemName() + " on COM" + comPort + " (T:" + s.phoneNumber() + ") " + busMode;
            }
            break;
        case ChannelSetup::kRasDialUp:
            body = "RAS " + s.modemName() + " on COM" + comPort + " (T:" + s.phoneNumber() + ") " +
                   busMode;
            break;
        case ChannelSetup::kPc104:
            body = "PC104 " + busMode;
            break;
        case ChannelSetup::kTarn:
            body = "Tarn on COM" + comPort + " at " + baudRate + " bauds " + busMode;
            break;
        case ChannelSetup::kUdp:
            body = "udp " + ipAddress + ":" + ipPort + " " + busMode;
            break;
        case ChannelSetup::kUsb:
            body = "USB " + fullMode;
            break;
        case ChannelSetup::kWendelGateway:
            body = "Wendel " + ipAddress + ":" + ipPort + " fdl station " +
                   std::to_string(s.fdlStation()) + " " + busMode;
            break;
        default:
            body = "Invalid port";
            break;
    }
    const int16_t type = s.channelType();
    if ((type == ChannelSetup::kModem || type == ChannelSetup::kRasDialUp) && s.dontClose() != 0) {
        body += " Don't close";
    }
    std::string text = header + "\r\n" + body;
    // A run into the emulator must never pass for an update of a real controller.
    if (m_library.ServesBuiltInEmulator(s)) {
        text += "\r\n";
        text += kEmulatorNote;
    }
    return text;
}

int ControllerLink::Open() {
    // The programming port answers on fixed settings, whatever the configured channel says.
    m_workingSetup.setKymMode(0);
    m_workingSetup.setSettingA(2);
    m_workingSetup.setSettingB(1);
    m_workingSetup.setBaudRate(kProbeBaudRate);
    m_workingSetup.setDontClose(0);
    m_workingSetup.setStation(kProbeStation);
    link_detail::JournaledStep step(m_app, m_library, "open");
    m_nLastError = m_library.VekComOpen(&m_hLink, m_workingSetup, kOpenMode, m_window);
    return step.Done(m_nLastError);
}

int ControllerLink::Connect() {
    // Restoring the saved setup drops the probe values and any line speed RaiseLineSpeed reached.
    // Don't close is forced off for this call only, and the saved copy is left unchanged.
    m_workingSetup = m_savedSetup;
    m_workingSetup.setDontClose(0);
    link_detail::JournaledStep step(m_app, m_library, "connect");
    m_nLastError = m_library.VekConnectChannel(&m_hLink, m_workingSetup, kConnectMode, m_window);
    return step.Done(m_nLastError);
}

int ControllerLink::Close() {
    link_detail::JournaledStep step(m_app, m_library, "close");
    // A second cancel releases the port without waiting for the controller; the log says so.
    const bool stopped = m_library.CallsLimited() == CallLimit::kStop;
    m_nLastError = m_library.VekComClose(m_hLink, kCloseMode, m_window);
    // The handle is cleared whatever the close returned, so CanDigest answers false afterwards and
    // no later command reuses the closed handle.
    m_hLink = nullptr;
    return step.Done(m_nLastError, stopped ? kStoppedCloseText : nullptr);
}

int ControllerLink::ReadStatus(int32_t& status) {
    link_detail::JournaledStep step(m_app, m_library, "status");
    m_nLastError = m_library.VekRdStatus(m_hLink, kStatusMode, &status);
    // Only a successful read puts the status value into the log; value stays alive until Done has
    // used its text.
    if (m_nLastError == 0) {
        const std::string value = "status " + std::to_string(status);
        return step.Done(m_nLastError, value.c_str());
    }
    return step.Done(m_nLastError);
}

int ControllerLink::Stop() {
    link_detail::JournaledStep step(m_app, m_library, "stop");
    m_nLastError = m_library.VekStop(m_hLink, kStopMode);
    return step.Done(m_nLastError);
}

namespace {

uint8_t KindByte(TargetKind kind) {
    return static_cast<uint8_t>(kind);
}

}  // namespace

// The top bit marks a multi-flashcard run: Boot gives 0x01, or 0x81 when m_bMultiFlashcard is set.
// Start and the extended end send the flagged byte; the plain end, the erase poll and the digest
// send the bare kind.
uint8_t ControllerLink::FlaggedKind(TargetKind kind) const {
    return static_cast<uint8_t>(KindByte(kind) | (m_app.m_bMultiFlashcard ? 0x80 : 0x00));
}

int ControllerLink::StartDownload(TargetKind kind) {
    link_detail::JournaledStep step(m_app, m_library, std::string("start ") + TargetKindName(kind));
    const uint8_t payload[1] = {FlaggedKind(kind)};
    m_nLastError = m_library.VekFwDownload(m_hLink, vek_command::kStart, 1, payload);
    return step.Done(m_nLastError);
}

int ControllerLink::StartDownloadPlain() {
    link_detail::JournaledStep step(m_app, m_library, "start without target");
    m_nLastError = m_library.VekFwDownload(m_hLink, vek_command::kStartPlain, 0, nullptr);
    return step.Done(m_nLastError);
}

int ControllerLink::EndDownload(TargetKind kind) {
    link_detail::JournaledStep step(m_app, m_library, std::string("end ") + TargetKindName(kind));
    const uint8_t payload[1] = {KindByte(kind)};
    m_nLastError = m_library.VekFwDownload(m_hLink, vek_command::kEnd, 1, payload);
    return step.Done(m_nLastError);
}

// A variant of 1 is logged as an intermediate end and any other value as the last end. The payload
// is the flagged kind followed by the variant byte.
int ControllerLink::EndDownloadExtended(TargetKind kind, uint8_t variant) {
    link_detail::JournaledStep step(
        m_app, m_library,
        std::string(variant == 1 ? "intermediate end " : "last end ") + TargetKindName(kind));
    const uint8_t payload[2] = {FlaggedKind(kind), variant};
    m_nLastError = m_library.VekFwDownload(m_hLink, vek_command::kEndExtended, 2, payload);
    return step.Done(m_nLastError);
}

int ControllerLink::AbortDownload() {
    link_detail::JournaledStep step(m_app, m_library, "abort");
    m_nLastError = m_library.VekFwDownload(m_hLink, vek_command::kAbort, 0, nullptr);
    return step.Done(m_nLastError);
}

int ControllerLink::RaiseLineSpeed() {
    // Only a working setup at the probe speed is raised. At any other rate this returns 0 without
    // a call, which includes a second call after a successful raise.
    if (m_workingSetup.baudRate() != kProbeBaudRate) {
        return 0;
    }
    for (const int32_t rate : kLineSpeeds) {
        // After a cancel the erase wait asks the operator; no other speed is tried.
        if (m_library.CallsLimited() != CallLimit::kNone) {
            break;
        }
        const uint32_t r = static_cast<uint32_t>(rate);
        // The rate goes out big-endian: 115200 is 0x0001C200, sent as 00 01 C2 00.
        const uint8_t payload[4] = {static_cast<uint8_t>(r >> 24), static_cast<uint8_t>(r >> 16),
                                    static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r)};
        link_detail::JournaledStep step(m_app, m_library, "line speed " + std::to_string(rate));
        m_nLastError =
            step.Done(m_library.VekFwDownload(m_hLink, vek_command::kSetLineSpeed, 4, payload));
        // On success the working copy takes the new rate; an error other than a timeout moves on
        // to the next, slower rate.
        if (m_nLastError == 0) {
            m_workingSetup.setBaudRate(rate);
            break;
        }
        if (m_nLastError == vek_error::kTimeout) {
            break;  // the controller answers at no rate: another rate cannot help
        }
    }
    return m_nLastError;
}

// Unlike the other commands, this poll opens no journaled step, so a poll adds nothing to the log;
// its code is still kept in m_nLastError.
int ControllerLink::PollErase(TargetKind kind) {
    const uint8_t payload[1] = {KindByte(kind)};
    m_nLastError = m_library.VekFwDownload(m_hLink, vek_command::kErasePoll, 1, payload);
    return m_nLastError;
}

int ControllerLink::SendChunk(uint32_t address, int count, const uint8_t* data) {
    m_nLastError = m_library.VekFwDownloadData(m_hLink, address, count, data);
    return m_nLastError;
}

int ControllerLink::FlashDigest(TargetKind kind, uint32_t address, uint32_t length, uint32_t& crc) {
    link_detail::JournaledStep step(m_app, m_library,
                                    std::string("digest ") + TargetKindName(kind));
    // The kind's plain value, without the multi-flashcard flag, is passed as an int, and &crc lets
    // the library store the digest.
    m_nLastError = m_library.VekFlashDigest(m_hLink, static_cast<int>(kind), address, length, &crc);
    return step.Done(m_nLastError);
}

bool ControllerLink::CanDigest() {
    bool can = false;
    // Without a link this is false without asking the library. Otherwise it needs both a kOk
    // return and a true answer, so a failed query counts as unable.
    return m_hLink != nullptr && m_library.VekCanDigest(m_hLink, &can) == vek_error::kOk && can;
}
