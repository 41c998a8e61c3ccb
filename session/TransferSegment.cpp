#include "session/TransferSegment.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/ExitCodes.h"
#include "app/PathDisplay.h"
#include "vekcommon/Crc32.h"
#include "firmware/FirmwareFile.h"
#include "link/ControllerLink.h"
#include "resources/resource_ids.h"
#include "session/StepSupport.h"

using session_detail::AskOkCancel;
using session_detail::CancelPending;
using session_detail::Fail;
using session_detail::ProgressDisplay;
using session_detail::ResumeCalls;

namespace {

constexpr int kHeadingPathLength = 30;

std::string ProgressText(const char* kindName, int percent) {
    return std::string("Downloading ") + kindName + " " + std::to_string(percent) +
           " % please wait...";
}

// Data bytes sent so far against the whole file, headers included, truncated toward zero.
int Percent(uint64_t sent, uint32_t fileLength) {
    if (fileLength == 0) {
        return 0;
    }
    return static_cast<int>(static_cast<double>(sent) / static_cast<double>(fileLength) * 100.0);
}

}  // namespace

int TransferSegment(FirmwareFile& reader, ControllerLink& link, const StepContext& run,
                    const char* kindName, uint32_t checkedCrc, ChunkList* sent,
                    uint64_t dataBytes) {
    if (!reader.IsOpen()) {
        // Nothing can be read: leave the controller out of download mode and stop.
        link.AbortDownload();
        link.Close();
        return exit_code::kInvalidFile;
    }
    const char* const kind = kindName != nullptr ? kindName : "";

    session_detail::SegmentReport report(run.journal, link.Library(), reader.Path(), kind);
    ProgressDisplay progress(run);
    ProgressStep shown;
    shown.target = kind;
    shown.heading = ShortenPath(reader.Path(), kHeadingPathLength);
    shown.file = reader.Path();
    shown.totalBytes = dataBytes;
    progress.Open(shown);

    // The file was checked before the download started; when it can no longer be read as
    // it was, the segment cannot be sent whole and the download is abandoned.
    auto failRead = [&]() {
        progress.Close();
        Fail(run, exit_code::kFileUnreadable, IDS_CANNOT_READ, reader.Path(), MessageIcon::Error);
        report.Finish(exit_code::kFileUnreadable);
        link.AbortDownload();
        link.Close();
        return exit_code::kFileUnreadable;
    };

    if (!reader.SeekTo(reader.SegmentOffset())) {
        return failRead();
    }

    uint32_t remaining = reader.SegmentLength();
    uint64_t sentBytes = 0;
    if (sent != nullptr) {
        sent->clear();
    }
    int answer = 1;
    while (remaining > 0) {
        // A record that cannot be read, or runs past the segment's end, means the file is
        // no longer what was checked.
        const std::vector<uint8_t>* record = reader.ReadSegmentRecord(remaining);
        if (record == nullptr) {
            return failRead();
        }
        uint32_t length = reader.RecordLength();
        uint32_t address = reader.RecordAddress();

        const uint8_t* data = record->data();
        // An information record's data do not go into the flash: they are not checked there.
        const bool flashBytes = !reader.RecordIsInformation();
        while (length > 0) {
            const uint32_t n = std::min<uint32_t>(length, kMaxChunkBytes);
            sentBytes += n;
            // A chunk whose call the cancel cut short is asked about, then sent again if the
            // operator goes on.
            for (;;) {
                const bool cancelled = CancelPending(link.Library());
                if (progress.IsShown()) {
                    const int percent = Percent(sentBytes, reader.FileLength());
                    answer = progress.Update(percent, ProgressText(kind, percent));
                }
                if (cancelled) {
                    answer = progress_code::kCancelRequested;
                }
                if (answer == progress_code::kCancelRequested) {
                    if (!AskOkCancel(run, Question::kCancel, IDS_CANCEL_QUESTION)) {
                        progress.Close();
                        report.Finish(exit_code::kTransferCancelled);
                        link.AbortDownload();
                        link.Close();
                        return exit_code::kTransferCancelled;
                    }
                    answer = 1;
                    ResumeCalls(link.Library());
                }
                const int chunkResult = link.SendChunk(address, static_cast<int>(n), data);
                progress.CallResult(chunkResult);
                if (chunkResult == 0) {
                    progress.Accepted(n);
                    break;
                }
                if (!CancelPending(link.Library())) {
                    progress.Close();
                    const int failed =
                        Fail(run, link.m_nLastError, IDS_DOWNLOAD_FAILURE, link.LastErrorText());
                    report.Finish(failed);
                    link.AbortDownload();
                    link.Close();
                    return failed;
                }
            }
            report.Accepted(n);
            if (sent != nullptr && flashBytes) {
                Crc32 crc;
                crc.Update(data, n);
                sent->push_back({address, n, crc.Value()});
            }
            address += n;
            data += n;
            length -= n;
        }
    }

    // Every byte sent came from the file as it is now; the controller has not yet been told
    // that the segment is complete, so bytes other than those checked are abandoned here.
    if (reader.RecordsCrc() != checkedCrc) {
        return failRead();
    }
    progress.Close();
    report.Succeeded();
    return 0;
}
