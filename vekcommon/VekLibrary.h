// The communication library as the program sees it: one operation per library function,
// arguments in the library's order. Every operation but VekMessage and ZRDlgProgress returns
// 0 for success or an error code that VekMessage describes.
#pragma once

#include <cstdint>
#include <string>

#include "vekcommon/ChannelSetup.h"

using VekHandle = void*;       // opaque link handle, null while no link is open
using WindowHandle = void*;    // the owner window handed to the library
using ProgressHandle = void*;  // progress dialog handle, null when none was made

// Library error codes the program relies on by value. Every library code is below 256 and
// none lies in 100..114, the program's own exit codes.
namespace vek_error {
constexpr int kOk = 0;
constexpr int kTimeout = 22;         // no answer from the controller
constexpr int kEraseAbandoned = 28;  // the controller abandoned the erase
// VekFlashDigest on a link whose controller did not announce that it can report the CRC of
// its flash: nothing was sent.
constexpr int kDigestNotSupported = 37;
}  // namespace vek_error

// Codes of VekFwDownload.
namespace vek_command {
constexpr int kStartPlain = 0;
constexpr int kEnd = 2;
constexpr int kSetLineSpeed = 3;
constexpr int kErasePoll = 4;
constexpr int kStart = 16;
constexpr int kEndExtended = 18;
constexpr int kAbort = 255;
}  // namespace vek_command

// Codes of ZRDlgCallback.
namespace progress_code {
constexpr int kHeading = 0;
constexpr int kClose = 4;
constexpr int kOption = 5;
constexpr int kProgress = 10;
constexpr int kCancelRequested = 2;  // answer of kProgress after the operator pressed Cancel
}  // namespace progress_code

constexpr int kMaxChunkBytes = 672;
// Longest range one flash digest covers; a longer one is refused before anything is sent.
constexpr uint32_t kMaxDigestBytes = 64u << 20;

// How the library's calls wait once the operator has cancelled. Set from any thread (a
// signal watcher) or from the progress window while a call waits for an answer.
enum class CallLimit {
    kNone,    // every call waits and retries as its channel is configured
    kCancel,  // a call waiting when this is set gives up at once with no answer (22); a call
              // started while it holds makes one attempt of at most 500 ms (or the
              // configured timeout when that is shorter)
    kStop,    // every call gives up at once; a close only releases the port
};

class VekLibrary {
public:
    virtual ~VekLibrary() = default;

    virtual int VekRdChanSetupFromIni(const char* iniPath, const char* section,
                                      ChannelSetup& setup) = 0;
    virtual int VekWrChanSetupToIni(const char* iniPath, const char* section,
                                    const ChannelSetup& setup) = 0;
    // 1 when the operator accepted the edited setup.
    virtual int VekConnectionDialog(WindowHandle window, ChannelSetup& setup) = 0;
    virtual int VekComOpen(VekHandle* handle, ChannelSetup& setup, int mode,
                           WindowHandle window) = 0;
    virtual int VekConnectChannel(VekHandle* handle, ChannelSetup& setup, int mode,
                                  WindowHandle window) = 0;
    virtual int VekComClose(VekHandle handle, int mode, WindowHandle window) = 0;
    virtual int VekRdStatus(VekHandle handle, int mode, int32_t* status) = 0;
    virtual int VekStop(VekHandle handle, int mode) = 0;
    virtual int VekFwDownload(VekHandle handle, int command, int length,
                              const uint8_t* payload) = 0;
    virtual int VekFwDownloadData(VekHandle handle, uint32_t address, int count,
                                  const uint8_t* data) = 0;
    // Asks the controller for the CRC-32 (vekcommon/Crc32.h) of `length` bytes of its flash
    // of target kind `kind` (0..255, the multiflashcard flag ignored) from `address`, as it
    // reads them back (erased bytes read 0xFF). 0 with `*crc` set, or an error code and
    // `*crc` untouched: kDigestNotSupported when the link's controller cannot digest (nothing
    // is sent), the controller's refusal (e.g. a range past the address space), or no answer.
    // `length` must be 1..kMaxDigestBytes.
    virtual int VekFlashDigest(VekHandle handle, int kind, uint32_t address, uint32_t length,
                               uint32_t* crc) = 0;
    // Whether the open link's controller announced on connect that it can digest: 0 with
    // `*canDigest` set, or an error code (link not open, null pointer).
    virtual int VekCanDigest(VekHandle handle, bool* canDigest) = 0;
    virtual std::string VekMessage(int code) = 0;
    virtual int VekComUnloadDrv(int mode) = 0;
    virtual int VekExitInterface() = 0;
    virtual ProgressHandle ZRDlgProgress(WindowHandle parent, int a, int b, int c, int d) = 0;
    virtual int ZRDlgCallback(ProgressHandle progress, int code, int value, const void* data,
                              int length) = 0;

    // True when a connect with this setup reaches the library's built-in emulated controller
    // instead of hardware, so the program can tell the operator that nothing real is updated.
    virtual bool ServesBuiltInEmulator(const ChannelSetup& setup) = 0;

    // The operator's cancel as the library's waits see it (see CallLimit). Both may be
    // called from any thread; a limit stays until it is set again.
    virtual void LimitCalls(CallLimit limit) = 0;
    virtual CallLimit CallsLimited() = 0;
};
