// An emulated VEK controller: the state machine behind both of the library's channels (in
// process and over UDP). It answers every call as a controller would, refuses what a
// controller would refuse, shows the faults its configuration asks for, writes one
// transcript line per call it receives and keeps a flash image per target kind.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "emulator/EmulatorConfig.h"
#include "emulator/FlashImage.h"
#include "vekcommon/Clock.h"
#include "vekcommon/UniqueFile.h"

namespace vekemu {

// An information record as the controller received it: the chunks that began at an
// information marker address and those that continued it.
struct InformationRecord {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
};

class VekEmulator {
public:
    // One answer. `answered` is false when the dead-line fault swallowed the call: it was
    // not carried out and the caller hears nothing.
    struct Reply {
        bool answered = true;
        int result = 0;
        int32_t status = 0;    // ReadStatus
        uint16_t station = 0;  // Connect
        uint32_t crc = 0;      // Digest
    };

    static constexpr int kMaxChunkBytes = 672;
    static constexpr int kKinds = 128;           // kind byte with the multiflashcard flag removed
    static constexpr uint32_t kShiftBytes = 16;  // how far the shift-chunk fault moves a chunk

    // `clock`: the time of erases and delays; tests replace it to run them without sleeping.
    explicit VekEmulator(const EmulatorConfig& config, ClockSource& clock = PlatformClockSource());
    ~VekEmulator();
    VekEmulator(const VekEmulator&) = delete;
    VekEmulator& operator=(const VekEmulator&) = delete;

    Reply Connect(int mode);
    Reply Close(int mode);
    Reply ReadStatus(int mode);
    Reply Stop(int mode);
    Reply Command(int code, const uint8_t* payload, int length);
    // `wireBytes`: the bytes the call's request took on a serial line (shown in the
    // transcript beside the bytes written), 0 when it came another way.
    Reply Data(uint32_t address, const uint8_t* data, int count, std::size_t wireBytes = 0);

    // The CRC-32 of `length` bytes of kind `kind`'s flash from `address` (flag removed), read
    // back from the image: erased bytes read 0xFF. Refused with kUnknownCommand by a
    // controller without the capability (noDigest), kBadPayload for no bytes or more than
    // kMaxDigestBytes, kAddressWrap for a range past the end of the address space. Allowed
    // whether a download runs or not: it changes nothing.
    Reply Digest(int kind, uint32_t address, uint32_t length);
    bool CanDigest() const { return !m_config.noDigest; }

    // A stop, command or data call of another session while a session's download runs: not
    // carried out, answered kSessionBusy, and written to the transcript as received, with
    // "another session" after the answer.
    Reply RefuseStop(int mode);
    Reply RefuseCommand(int code, const uint8_t* payload, int length);
    Reply RefuseData(uint32_t address, const uint8_t* data, int count);
    // Whether a download was started and has not ended (end, abort or a failed start).
    bool DownloadStarted() const { return m_started; }

    // Writes the image files of the kinds changed since the last write. False when a file
    // could not be written; the end commands then answer kRecordWriteFailed.
    bool WriteImages();

    const EmulatorConfig& Config() const { return m_config; }
    const FlashImage& Image(int kind) const {
        return m_images[static_cast<std::size_t>(kind & 0x7F)];
    }
    // The information records received for a kind since its last erase, in arrival order.
    const std::vector<InformationRecord>& Information(int kind) const {
        return m_information[static_cast<std::size_t>(kind & 0x7F)];
    }
    // Whether a chunk at `address` starts an information record: the address words that mark
    // one in a block file (0x00888888, "VORN", and "VORN" reversed).
    static bool IsInformationMarker(uint32_t address);
    uint64_t Calls() const { return m_calls; }
    int32_t LineSpeed() const { return m_lineSpeed; }
    bool RecordsFailed() const { return m_recordsFailed; }

private:
    bool Swallowed();
    Reply Answer(int result) const;
    int StartDownload(int kind, bool plain);
    int ErasePoll(const uint8_t* payload, int length);
    int EndDownload(int kind);
    void Log(const std::string& call, const Reply& reply, const std::string& extra = "");
    // Whether a chunk would change a written byte of `image`; the bytes a shifted chunk
    // spilled past its own end are not counted (the chunk that belongs there programs them).
    bool Conflicts(const FlashImage& image, uint32_t address, const uint8_t* data, int count);

    EmulatorConfig m_config;
    MillisecondClock m_clock;
    vekcommon::UniqueFile m_transcript;
    bool m_recordsFailed = false;
    uint64_t m_calls = 0;
    uint64_t m_chunks = 0;
    int32_t m_status;
    int32_t m_lineSpeed = 9600;
    bool m_started = false;
    bool m_plainStart = false;  // started by command 0: the target kind is not known
    int m_kind = 0;
    bool m_eraseDone = false;
    uint64_t m_eraseStartMs = 0;
    bool WriteImageFiles(std::size_t kind);

    std::array<FlashImage, kKinds> m_images;
    std::array<bool, kKinds> m_imageDirty{};
    // Information records describe a segment; they are not flash contents, and every segment
    // of a group brings its own at the same marker address, so they are kept apart.
    std::array<std::vector<InformationRecord>, kKinds> m_information;
    // The 16 bytes a shifted chunk wrote past its own end, at m_spillStart of kind
    // m_spillKind (-1: none): the next chunk over them programs them again instead of being
    // refused, so the fault shows as wrong flash contents and not as a refused chunk.
    int m_spillKind = -1;
    uint32_t m_spillStart = 0;
    bool m_informationContinues = false;  // the last accepted chunk was information
    uint32_t m_informationNext = 0;       // the address a continuing chunk would have
};

}  // namespace vekemu
