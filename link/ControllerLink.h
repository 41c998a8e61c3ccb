// The link to the controller: the configured and working channel setups, the library's
// link handle and the result of the last library call, with one operation per library
// call the download steps make.
#pragma once

#include <cstdint>
#include <string>

#include "firmware/TargetKind.h"
#include "vekcommon/ChannelSetup.h"
#include "vekcommon/VekLibrary.h"

class FirmwareDownloadApp;

class ControllerLink {
public:
    // Loads the channel setup: from the `c` ini file and `is` section when both are given,
    // otherwise from the library's default file, section "GoOnline".
    ControllerLink(VekLibrary& library, const FirmwareDownloadApp& app);
    virtual ~ControllerLink() = default;

    ControllerLink(const ControllerLink&) = delete;
    ControllerLink& operator=(const ControllerLink&) = delete;

    // The owner window handed to the library; set once the main dialog's window exists.
    void SetWindow(WindowHandle window) { m_window = window; }
    WindowHandle Window() const { return m_window; }
    VekLibrary& Library() { return m_library; }
    // The library's text for the last result, the argument of every "Error: %s" line. Taken
    // before the link is closed, since closing replaces the last result.
    std::string LastErrorText() { return m_library.VekMessage(m_nLastError); }

    // Runs the library's settings dialog on the configured setup and adopts an accepted
    // result.
    void EditSettings();
    // The connection description of the working setup: two lines, and a third when the
    // library's built-in emulated controller serves the channel.
    std::string Describe() const;

    int Open();
    int Connect();
    int Close();
    int ReadStatus(int32_t& status);
    int Stop();
    int StartDownload(TargetKind kind);
    int StartDownloadPlain();
    int EndDownload(TargetKind kind);
    int EndDownloadExtended(TargetKind kind, uint8_t variant);
    int AbortDownload();
    int RaiseLineSpeed();
    // One poll of the erase the start command began: 1 erased, 0 still erasing, else the
    // library's code. Not journaled: the erase wait reports the whole wait as one step.
    int PollErase(TargetKind kind);
    int SendChunk(uint32_t address, int count, const uint8_t* data);
    // The CRC-32 of `length` bytes of the controller's `kind` flash from `address`, as it
    // reads them back: 0 with `crc` set, or the library's code (also in m_nLastError), never
    // 0 without a CRC. Ask only when CanDigest(): otherwise the library answers
    // vek_error::kDigestNotSupported.
    int FlashDigest(TargetKind kind, uint32_t address, uint32_t length, uint32_t& crc);
    // Whether the open link's controller announced on connect that it can digest; false when
    // no link is open. Leaves m_nLastError as it was.
    bool CanDigest();

    bool IsOpen() const { return m_hLink != nullptr; }

    int m_nLastError = 0;
    ChannelSetup m_workingSetup;
    ChannelSetup m_savedSetup;
    VekHandle m_hLink = nullptr;

private:
    // The kind byte of the start and extended end commands: bit 0x80 set with multiflashcard.
    uint8_t FlaggedKind(TargetKind kind) const;

    VekLibrary& m_library;
    const FirmwareDownloadApp& m_app;
    WindowHandle m_window = nullptr;
};
