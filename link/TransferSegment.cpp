#include "link/TransferSegment.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/ExitCodes.h"
#include "app/FirmwareDownloadApp.h"
#include "app/PathDisplay.h"
#include "vekcommon/Crc32.h"
#include "firmware/FirmwareFile.h"
#include "link/ControllerLink.h"
#include "link/DownloadOwner.h"
#include "link/StepJournal.h"
#include "link/StepSupport.h"
#include "resources/resource_ids.h"

using link_detail::AskOkCancel;
using link_detail::CancelPending;
using link_detail::ProgressDisplay;
using link_detail::ResumeCalls;
using link_detail::ShowError;

namespace {

constexpr uint32_t kRecordHeaderBytes = 8;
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

bool TransferSegment(FirmwareFile& reader, ControllerLink& link, DownloadOwner& owner,
                     const char* kindName, uint32_t checkedCrc, ChunkList* sent) {
    if (!reader.IsOpen()) {
        // Nothing can be read: leave the controller out of download mode and stop.
        link.AbortDownload();
        link.Close();
        return false;
    }
    FirmwareDownloadApp& app = owner.App();
    const char* const kind = kindName != nullptr ? kindName : "";

    link_detail::SegmentReport report(app, link.Library(), reader.Path(), kind);
    ProgressDisplay progress(link.Library(), owner);
    progress.Open(ShortenPath(reader.Path(), kHeadingPathLength));

    // The file was checked before the download started; when it can no longer be read as
    // it was, the segment cannot be sent whole and the download is abandoned.
    auto failRead = [&]() {
        progress.Close();
        app.m_nExitCode = exit_code::kFileUnreadable;
        ShowError(owner, IDS_CANNOT_READ, reader.Path(), MessageIcon::Error);
        report.Finish();
        link.AbortDownload();
        link.Close();
        return false;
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
        const std::vector<uint8_t>* record = reader.ReadRecord();
        if (record == nullptr) {
            return failRead();
        }
        uint32_t length = reader.RecordLength();
        uint32_t address = reader.RecordAddress();
        // A record that runs past the segment's end, or whose data the reader does
        // not hold whole, means the file is no longer what was checked.
        const uint64_t recordBytes = static_cast<uint64_t>(length) + kRecordHeaderBytes;
        if (recordBytes > remaining || record->size() < length) {
            return failRead();
        }
        remaining -= static_cast<uint32_t>(recordBytes);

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
                    if (!AskOkCancel(owner, IDS_CANCEL_QUESTION)) {
                        app.m_nExitCode = exit_code::kTransferCancelled;
                        progress.Close();
                        report.Finish();
                        link.AbortDownload();
                        link.Close();
                        return false;
                    }
                    answer = 1;
                    ResumeCalls(link.Library());
                }
                if (link.SendChunk(address, static_cast<int>(n), data) == 0) {
                    break;
                }
                if (!CancelPending(link.Library())) {
                    progress.Close();
                    app.m_nExitCode = link.m_nLastError;
                    ShowError(owner, IDS_DOWNLOAD_FAILURE, link.LastErrorText());
                    report.Finish();
                    link.AbortDownload();
                    link.Close();
                    return false;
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
    return true;
}
