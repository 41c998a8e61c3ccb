/*
 * Emulates a controller's download protocol. Each call first goes through Swallowed, which counts
 * it, applies the configured delay and decides whether it is answered at all. The call then acts
 * on per-kind flash images, information records and the download state, and writes a line to the
 * transcript when one is open. A download runs through a start command, erase polls until the
 * erase is done, data chunks, and an end command; data sent before the erase finishes is refused.
 * Configured faults refuse, lose, shift or corrupt chosen chunks, and images are written out as
 * text files on close, abort, end and destruction.
 */
#include "emulator/VekEmulator.h"

#include <algorithm>
#include <cstdarg>

#include "vekcommon/Crc32.h"
#include "vekcommon/ErrorCodes.h"
#include "vekcommon/VekLibrary.h"

namespace vekemu {

namespace {

// Shows payloads in the transcript as lowercase hex; a dash stands for no bytes.
std::string Hex(const uint8_t* data, int length) {
    static const char* hex = "0123456789abcdef";
    if (length <= 0 || data == nullptr) {
        return "-";
    }
    std::string s;
    for (int i = 0; i < length; ++i) {
        s += hex[data[i] >> 4];
        s += hex[data[i] & 15];
    }
    return s;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // vsnprintf cuts lines longer than the buffer and still ends the text with a terminator.
    char buffer[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

}  // namespace

VekEmulator::VekEmulator(const EmulatorConfig& config, ClockSource& clock)
    : m_config(config), m_clock(clock), m_status(config.status) {
    // A transcript that cannot be opened marks the records failed, so a later end of download
    // answers kRecordWriteFailed.
    if (!m_config.transcriptPath.empty()) {
        m_transcript = vekcommon::OpenFile(m_config.transcriptPath, "w");
        if (!m_transcript) {
            m_recordsFailed = true;
        }
    }
}

VekEmulator::~VekEmulator() {
    // Dirty images still reach their files when the emulator goes away without a close.
    WriteImages();
}

bool VekEmulator::Swallowed() {
    // Every call counts, answered or not, and the count numbers the transcript lines. With
    // deadAfter 5, calls 1 to 5 are answered and every call from the sixth on gets none.
    ++m_calls;
    if (m_config.delayMs > 0) {
        m_clock.Sleep(m_config.delayMs);
    }
    return m_config.deadAfter != 0 && m_calls > m_config.deadAfter;
}

VekEmulator::Reply VekEmulator::Answer(int result) const {
    Reply r;
    r.result = result;
    return r;
}

void VekEmulator::Log(const std::string& call, const Reply& reply, const std::string& extra) {
    if (!m_transcript) {
        return;
    }
    // For example "7 STOP mode=0 -> 0". An unanswered call logs none in place of its result and
    // extra.
    std::string line = std::to_string(m_calls) + " " + call + " -> ";
    line += reply.answered ? std::to_string(reply.result) + extra : "none";
    line += '\n';
    // Flushed after each line so the transcript is complete up to the last call; a failed write is
    // remembered for EndDownload.
    if (std::fputs(line.c_str(), m_transcript.get()) < 0 || std::fflush(m_transcript.get()) != 0) {
        m_recordsFailed = true;
    }
}

VekEmulator::Reply VekEmulator::Connect(int mode) {
    Reply r;
    r.answered = !Swallowed();
    r.station = m_config.station;
    if (m_transcript) {
        Log(Format("CONNECT mode=%d", mode), r, " station=" + std::to_string(r.station));
    }
    return r;
}

VekEmulator::Reply VekEmulator::Close(int mode) {
    Reply r;
    r.answered = !Swallowed();
    if (r.answered) {
        // Only an answered close writes the images.
        WriteImages();
    }
    if (m_transcript) {
        Log(Format("CLOSE mode=%d", mode), r);
    }
    return r;
}

VekEmulator::Reply VekEmulator::ReadStatus(int mode) {
    Reply r;
    r.answered = !Swallowed();
    r.status = m_status;
    if (m_transcript) {
        Log(Format("STATUS mode=%d", mode), r, " status=" + std::to_string(r.status));
    }
    return r;
}

VekEmulator::Reply VekEmulator::Stop(int mode) {
    Reply r;
    r.answered = !Swallowed();
    if (r.answered) {
        r.result = m_config.stopError;
        // Status 3 follows only a successful stop; a configured stopError leaves the status as it
        // was.
        if (r.result == 0) {
            m_status = 3;
        }
    }
    if (m_transcript) {
        Log(Format("STOP mode=%d", mode), r);
    }
    return r;
}

int VekEmulator::StartDownload(int kind, bool plain) {
    // Called only for an accepted start; it starts the erase timer that ErasePoll measures.
    m_started = true;
    m_plainStart = plain;
    m_kind = kind;
    m_eraseDone = false;
    m_eraseStartMs = m_clock.Now64();
    // The erase begins with the start: whatever the flash of this kind held is gone.
    m_images[static_cast<std::size_t>(kind)].Clear();
    m_information[static_cast<std::size_t>(kind)].clear();
    m_informationContinues = false;
    // A pending spill on this kind belongs to the erased image and must not exempt bytes of the
    // new download.
    if (m_spillKind == kind) {
        m_spillKind = -1;
    }
    m_imageDirty[static_cast<std::size_t>(kind)] = true;
    return 0;
}

int VekEmulator::ErasePoll(const uint8_t* payload, int length) {
    if (length != 1) {
        return vekcom_error::kBadPayload;
    }
    if (!m_started) {
        return vekcom_error::kNoDownload;
    }
    // After a plain start any kind byte is taken; otherwise the low seven bits must name the
    // started kind.
    if (!m_plainStart && (payload[0] & 0x7F) != m_kind) {
        return vekcom_error::kBadPayload;
    }
    if (m_eraseDone) {
        return 1;
    }
    // Example: with eraseMs 2000 and a start at 1000 ms, a poll at 2500 answers 0 (still erasing)
    // and one at 3000 gets eraseResult. eraseNever keeps answering 0.
    if (m_config.eraseNever || m_clock.Now64() - m_eraseStartMs < m_config.eraseMs) {
        if (m_config.pollMs > 0) {
            m_clock.Sleep(m_config.pollMs);
        }
        return 0;
    }
    // Result 1 means erased and opens the download for data; any other non-zero result is returned
    // as the erase's failure.
    if (m_config.eraseResult == 1) {
        m_eraseDone = true;
        return 1;
    }
    if (m_config.eraseResult != 0) {
        // A failed or abandoned erase ends the download.
        m_started = false;
    }
    // With eraseResult 0 the download stays started, and every later poll past the erase time
    // answers 0 again.
    return m_config.eraseResult;
}

int VekEmulator::EndDownload(int kind) {
    if (!m_started) {
        return vekcom_error::kNoDownload;
    }
    if (!m_plainStart && kind != m_kind) {
        return vekcom_error::kBadPayload;
    }
    if (!m_eraseDone) {
        return vekcom_error::kNotReadyForData;
    }
    if (m_config.endError != 0) {
        return m_config.endError;
    }
    // An end succeeds only when the images reach their files and no earlier transcript or image
    // write failed. On failure the download stays started, so the end can be tried again.
    if (!WriteImages() || m_recordsFailed) {
        return vekcom_error::kRecordWriteFailed;
    }
    m_started = false;
    return 0;
}

VekEmulator::Reply VekEmulator::Command(int code, const uint8_t* payload, int length) {
    Reply r;
    r.answered = !Swallowed();
    // kBadPayload is set whether or not the call is answered; setting length to 0 keeps the
    // transcript from reading the payload.
    if (length < 0 || (length > 0 && payload == nullptr)) {
        r.result = vekcom_error::kBadPayload;
        length = 0;
    } else if (r.answered) {
        switch (code) {
            case vek_command::kStart:
                if (length != 1) {
                    r.result = vekcom_error::kBadPayload;
                } else {
                    // The top bit of the kind byte is ignored. A kind missing from startAnswer
                    // starts at once; a configured non-zero answer refuses and ends any running
                    // download.
                    const int kind = payload[0] & 0x7F;
                    const auto it = m_config.startAnswer.find(kind);
                    r.result = it == m_config.startAnswer.end() ? 0 : it->second;
                    if (r.result == 0) {
                        StartDownload(kind, false);
                    } else {
                        m_started = false;
                    }
                }
                break;
            case vek_command::kStartPlain:
                // Without a target the controller downloads into its firmware flash.
                r.result = length == 0 ? StartDownload(0, true) : vekcom_error::kBadPayload;
                break;
            case vek_command::kSetLineSpeed:
                if (length != 4) {
                    r.result = vekcom_error::kBadPayload;
                } else {
                    // Big-endian: the bytes 00 01 C2 00 give 115200. A value with the top bit set
                    // is negative and refused.
                    const int32_t rate =
                        static_cast<int32_t>((static_cast<uint32_t>(payload[0]) << 24) |
                                             (static_cast<uint32_t>(payload[1]) << 16) |
                                             (static_cast<uint32_t>(payload[2]) << 8) | payload[3]);
                    if (rate <= 0) {
                        r.result = vekcom_error::kBadPayload;
                    } else if (m_config.refuseAllRates || m_config.refusedRates.count(rate)) {
                        r.result = vekcom_error::kRateRefused;
                    } else {
                        // RequestServer::AfterAnswer reads this speed to move the line once the
                        // answer has left.
                        m_lineSpeed = rate;
                    }
                }
                break;
            case vek_command::kErasePoll:
                r.result = ErasePoll(payload, length);
                break;
            case vek_command::kEnd:
                r.result = length == 1 ? EndDownload(payload[0] & 0x7F) : vekcom_error::kBadPayload;
                break;
            case vek_command::kEndExtended:
                // Only the first byte names the kind.
                r.result = length == 2 ? EndDownload(payload[0] & 0x7F) : vekcom_error::kBadPayload;
                break;
            case vek_command::kAbort:
                if (length != 0) {
                    r.result = vekcom_error::kBadPayload;
                } else {
                    // An abort ends the download without the end's checks and still writes what
                    // was programmed.
                    m_started = false;
                    WriteImages();
                }
                break;
            default:
                r.result = vekcom_error::kUnknownCommand;
                break;
        }
    }
    if (m_transcript) {
        Log(Format("CMD %d len=%d data=", code, length) + Hex(payload, std::min(length, 64)), r);
    }
    return r;
}

VekEmulator::Reply VekEmulator::Data(uint32_t address, const uint8_t* data, int count,
                                     std::size_t wireBytes) {
    Reply r;
    r.answered = !Swallowed();
    // Counted before any check and even when swallowed, so refuseChunk, loseChunk and shiftChunk
    // pick the n-th DATA call, not the n-th accepted chunk.
    ++m_chunks;
    const bool lengthOk = count > 0 && count <= kMaxChunkBytes && data != nullptr;
    std::string fault;  // a fault that struck this chunk, for the transcript
    // The checksum is only for the transcript.
    const uint32_t crc =
        lengthOk && m_transcript ? Crc32Of(data, static_cast<std::size_t>(count)) : 0;
    if (r.answered) {
        FlashImage& image = m_images[static_cast<std::size_t>(m_kind)];
        // A chunk at a marker address starts an information record; a chunk at the address right
        // after the previous information chunk continues it.
        const bool information = IsInformationMarker(address) ||
                                 (m_informationContinues && address == m_informationNext);
        if (!lengthOk) {
            r.result = vekcom_error::kChunkTooLong;
        } else if (!m_started || !m_eraseDone) {
            r.result = vekcom_error::kNotReadyForData;
        } else if (static_cast<uint64_t>(address) + static_cast<uint64_t>(count) > 0x100000000ull) {
            r.result = vekcom_error::kAddressWrap;
        } else if (m_config.refuseChunk != 0 && m_chunks == m_config.refuseChunk) {
            r.result = m_config.refuseChunkError;
        } else if (information) {
            auto& records = m_information[static_cast<std::size_t>(m_kind)];
            if (IsInformationMarker(address) || records.empty()) {
                records.push_back({address, {}});
            }
            // Information records are kept apart from the flash image and are never checked for
            // conflicts.
            records.back().bytes.insert(records.back().bytes.end(), data, data + count);
            m_informationContinues = true;
            m_informationNext = address + static_cast<uint32_t>(count);
            m_imageDirty[static_cast<std::size_t>(m_kind)] = true;
        } else {
            // The faults of a controller that lies: a chunk answered 0 but never written, and
            // one written 16 bytes above its address (unless that would run past 2^32).
            const bool lose = m_config.loseChunk != 0 && m_chunks == m_config.loseChunk;
            const bool shift =
                m_config.shiftChunk != 0 && m_chunks == m_config.shiftChunk &&
                static_cast<uint64_t>(address) + static_cast<uint64_t>(count) + kShiftBytes <=
                    0x100000000ull;
            const uint32_t at = shift ? address + kShiftBytes : address;
            // The conflict check runs at the shifted address too, so a shifted chunk can be
            // refused like any other.
            if (Conflicts(image, at, data, count)) {
                r.result = vekcom_error::kFlashConflict;
            } else {
                // A lost chunk still counts as programmed: it ends the information run and marks
                // the image dirty.
                if (lose) {
                    fault = " lost";
                } else {
                    image.Write(at, data, static_cast<std::size_t>(count));
                    if (shift) {
                        fault = Format(" written at 0x%08x", static_cast<unsigned>(at));
                        m_spillKind = m_kind;
                        // The shifted write covered the kShiftBytes bytes after the chunk's own
                        // end. The chunk that programs them next would conflict, so Conflicts
                        // exempts them once.
                        m_spillStart = address + static_cast<uint32_t>(count);
                    }
                    // Unsigned subtraction wraps for addresses below at, so only a flip address
                    // inside [at, at+count) passes. With at 0x1000 and 256 bytes, 0x0FFF gives
                    // 0xFFFFFFFF and is skipped.
                    if (m_config.flipKind == m_kind &&
                        m_config.flipAddress - at < static_cast<uint32_t>(count) &&
                        image.FlipBit0(m_config.flipAddress)) {
                        fault += Format(" bit 0 flipped at 0x%08x",
                                        static_cast<unsigned>(m_config.flipAddress));
                    }
                }
                // A flash chunk ends any information run, so a later chunk at m_informationNext is
                // flash again.
                m_informationContinues = false;
                m_imageDirty[static_cast<std::size_t>(m_kind)] = true;
            }
        }
    }
    if (m_transcript) {
        const std::string wire = wireBytes != 0
                                     ? Format(" wire=%lu", static_cast<unsigned long>(wireBytes))
                                     : std::string();
        Log(Format("DATA addr=0x%08x len=%d%s crc=0x%08x", static_cast<unsigned>(address), count,
                   wire.c_str(), static_cast<unsigned>(crc)),
            r, fault);
    }
    return r;
}

bool VekEmulator::Conflicts(const FlashImage& image, uint32_t address, const uint8_t* data,
                            int count) {
    const uint64_t end = static_cast<uint64_t>(address) + static_cast<uint64_t>(count);
    const uint64_t spillEnd = static_cast<uint64_t>(m_spillStart) + kShiftBytes;
    // With no pending spill for this kind, or a chunk that misses [m_spillStart, m_spillStart +
    // kShiftBytes), the whole range is checked.
    if (m_spillKind != m_kind || end <= m_spillStart || address >= spillEnd) {
        return image.Conflicts(address, data, static_cast<std::size_t>(count));
    }
    // This chunk programs the bytes a shifted chunk spilled over: only the rest is checked.
    m_spillKind = -1;
    const uint64_t lo = std::max<uint64_t>(address, m_spillStart);
    const uint64_t hi = std::min(end, spillEnd);
    // Example with a 16-byte spill at 0x1100 and a chunk of 256 bytes at 0x1100: lo is 0x1100 and
    // hi is 0x1110, so no bytes before the window are checked and the 240 bytes from 0x1110 are.
    return image.Conflicts(address, data, static_cast<std::size_t>(lo - address)) ||
           image.Conflicts(static_cast<uint32_t>(hi), data + (hi - address),
                           static_cast<std::size_t>(end - hi));
}

VekEmulator::Reply VekEmulator::Digest(int kind, uint32_t address, uint32_t length) {
    Reply r;
    r.answered = !Swallowed();
    if (r.answered) {
        if (m_config.noDigest) {
            r.result = vekcom_error::kUnknownCommand;
        } else if (kind < 0 || kind > 255 || length == 0 || length > kMaxDigestBytes) {
            r.result = vekcom_error::kBadPayload;
        } else if (static_cast<uint64_t>(address) + length > 0x100000000ull) {
            r.result = vekcom_error::kAddressWrap;
        } else {
            // Read back from the flash piece by piece, as a controller reads its cells.
            const FlashImage& image = m_images[static_cast<std::size_t>(kind & 0x7F)];
            uint8_t block[4096];
            uint32_t crc = 0;
            // Each block continues the CRC of the blocks before it, and unwritten bytes enter it
            // as 0xFF. A range of 10000 bytes reads blocks of 4096, 4096 and 1808.
            for (uint32_t done = 0; done < length;) {
                const uint32_t n = std::min<uint32_t>(sizeof block, length - done);
                image.Read(address + done, block, n);
                crc = Crc32Of(block, n, crc);
                done += n;
            }
            r.crc = crc;
        }
    }
    if (m_transcript) {
        Log(Format("DIGEST kind=%d addr=0x%08x len=%u", kind, static_cast<unsigned>(address),
                   static_cast<unsigned>(length)),
            r, r.result == 0 ? Format(" crc=0x%08x", static_cast<unsigned>(r.crc)) : std::string());
    }
    return r;
}

VekEmulator::Reply VekEmulator::RefuseStop(int mode) {
    // The refusals answer kSessionBusy and change no download state. They still pass through
    // Swallowed, so they count as calls and can go unanswered on a dead line.
    Reply r = Answer(vekcom_error::kSessionBusy);
    r.answered = !Swallowed();
    if (m_transcript) {
        Log(Format("STOP mode=%d", mode), r, " another session");
    }
    return r;
}

VekEmulator::Reply VekEmulator::RefuseCommand(int code, const uint8_t* payload, int length) {
    Reply r = Answer(vekcom_error::kSessionBusy);
    r.answered = !Swallowed();
    if (m_transcript) {
        // Shows at most 64 payload bytes, and none for a null payload or a negative length.
        const int shown = payload == nullptr || length < 0 ? 0 : std::min(length, 64);
        Log(Format("CMD %d len=%d data=", code, length) + Hex(payload, shown), r,
            " another session");
    }
    return r;
}

VekEmulator::Reply VekEmulator::RefuseData(uint32_t address, const uint8_t* data, int count) {
    Reply r = Answer(vekcom_error::kSessionBusy);
    r.answered = !Swallowed();
    if (m_transcript) {
        const bool lengthOk = count > 0 && count <= kMaxChunkBytes && data != nullptr;
        const uint32_t crc = lengthOk ? Crc32Of(data, static_cast<std::size_t>(count)) : 0;
        Log(Format("DATA addr=0x%08x len=%d crc=0x%08x", static_cast<unsigned>(address), count,
                   static_cast<unsigned>(crc)),
            r, " another session");
    }
    return r;
}

bool VekEmulator::IsInformationMarker(uint32_t address) {
    // Three fixed addresses mark information records instead of flash.
    return address == 0x00888888u || address == 0x4E524F56u /* "VORN" */ ||
           address == 0x564F524Eu /* "NROV" */;
}

bool VekEmulator::WriteImages() {
    // Without an image directory nothing is written and the call succeeds.
    if (m_config.imageDir.empty()) {
        return true;
    }
    bool ok = true;
    for (std::size_t kind = 0; kind < m_images.size(); ++kind) {
        if (!m_imageDirty[kind]) {
            continue;
        }
        // A kind that fails stays dirty, so the next call tries it again, and the failure stays
        // recorded for EndDownload.
        if (WriteImageFiles(kind)) {
            m_imageDirty[kind] = false;
        } else {
            ok = false;
            m_recordsFailed = true;
        }
    }
    return ok;
}

// flash-K.txt: the flash runs; info-K.txt: one line per information record, in the same
// "address length hex" form.
bool VekEmulator::WriteImageFiles(std::size_t kind) {
    const std::string base = m_config.imageDir + "/";
    vekcommon::UniqueFile flash =
        vekcommon::OpenFile(base + "flash-" + std::to_string(kind) + ".txt", "w");
    // The flash file is closed even when its text failed, and a failed close fails the kind too.
    bool written = flash && m_images[kind].WriteText(flash.get());
    written = vekcommon::CloseFile(flash) && written;
    vekcommon::UniqueFile info =
        vekcommon::OpenFile(base + "info-" + std::to_string(kind) + ".txt", "w");
    // With no info file the kind fails at once, even if the flash file was already written.
    if (!info) {
        return false;
    }
    for (const InformationRecord& record : m_information[kind]) {
        std::fprintf(info.get(), "%08x %zu ", static_cast<unsigned>(record.address),
                     record.bytes.size());
        for (uint8_t b : record.bytes) {
            std::fprintf(info.get(), "%02x", b);
        }
        std::fputc('\n', info.get());
    }
    // The fprintf results are not checked one by one; the stream's error flag catches any failed
    // write before the close.
    if (std::ferror(info.get()) != 0) {
        written = false;
    }
    written = vekcommon::CloseFile(info) && written;
    return written;
}

}  // namespace vekemu
