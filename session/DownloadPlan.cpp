#include "session/DownloadPlan.h"

#include "app/ExitCodes.h"
#include "app/RunJournal.h"
#include "firmware/FileAccess.h"
#include "firmware/FirmwareFile.h"
#include "firmware/SegmentList.h"
#include "resources/resource_ids.h"
#include "session/DownloadOptions.h"
#include "session/RunReports.h"

namespace {

// Reads the records of `segment` once: its CRC-32 as checked (headers and data) and its data
// bytes. False when they cannot be read whole as the walk found them.
bool MeasureSegment(FirmwareFile& reader, const FirmwareSegment& segment, uint32_t& crc,
                    uint64_t& dataBytes) {
    if (!reader.SeekTo(segment.offset)) {
        return false;
    }
    uint32_t remaining = segment.length;
    dataBytes = 0;
    while (remaining > 0) {
        if (reader.ReadSegmentRecord(remaining) == nullptr) {
            return false;
        }
        dataBytes += reader.RecordLength();
    }
    crc = reader.RecordsCrc();
    return true;
}

PlanProblem Problem(int code, int messageId, const std::string& path, bool errorIcon) {
    PlanProblem problem;
    problem.code = code;
    problem.messageId = messageId;
    problem.path = path;
    problem.errorIcon = errorIcon;
    return problem;
}

}  // namespace

uint64_t DownloadPlan::DataBytes() const {
    uint64_t total = 0;
    for (const PlannedSegment& segment : segments) {
        total += segment.dataBytes;
    }
    return total;
}

DownloadPlan PlanDownload(const std::vector<std::string>& paths, const DownloadOptions& options,
                          FileSystem& files, RunJournal& journal, HeldFiles& held) {
    DownloadPlan plan;
    SegmentList list;
    std::map<const FirmwareSegment*, uint64_t> dataBytes;
    for (const std::string& path : paths) {
        plan.lastFile = path;
        if (!files.Exists(path)) {
            plan.problem = Problem(exit_code::kFileMissing, IDS_FILE_NOT_FOUND, path, false);
            return plan;
        }
        ReportListedFile(journal, files, path);
        std::unique_ptr<FirmwareFile>& reader = held[path];
        if (!reader) {
            reader = std::make_unique<FirmwareFile>(path, 0, 0, files);
        }
        if (!reader->IsOpen()) {
            // Present but held by another program or closed to us.
            plan.problem = Problem(exit_code::kInvalidFile, IDS_CANNOT_OPEN, path, true);
            return plan;
        }
        // An empty file passes the record walk but carries no firmware: downloading it would
        // erase the controller's flash and write nothing back.
        if (!reader->Validate() || reader->FileLength() == 0) {
            plan.problem = Problem(exit_code::kInvalidFile, IDS_NOT_VALID_BLK, path, false);
            return plan;
        }
        const int first = list.Count();
        reader->ParseSegments(list);
        if (!reader->ParseReachedEnd()) {
            // The file could not be read to its end: the plan would lack part of it.
            plan.problem = Problem(exit_code::kFileUnreadable, IDS_CANNOT_READ, path, true);
            return plan;
        }
        for (int j = first; j < list.Count(); ++j) {
            FirmwareSegment& segment = *list.At(j);
            if (!MeasureSegment(*reader, segment, segment.crc, dataBytes[&segment])) {
                plan.problem = Problem(exit_code::kFileUnreadable, IDS_CANNOT_READ, path, true);
                return plan;
            }
        }
        ++plan.filesExamined;
    }
    list.Sort();
    for (int j = 0; j < list.Count(); ++j) {
        FirmwareSegment& entry = *list.At(j);
        // The target options act after the sort: boot takes every segment, fwflashcard then
        // takes the firmware and boot ones.
        if (options.boot) {
            entry.kind = TargetKind::Boot;
        }
        if ((entry.kind == TargetKind::Firmware || entry.kind == TargetKind::Boot) &&
            options.fwFlashcard) {
            entry.kind = TargetKind::FwFlashcard;
        }
    }
    for (int j = 0; j < list.Count(); ++j) {
        const FirmwareSegment& entry = *list.At(j);
        PlannedSegment segment;
        segment.path = entry.path;
        segment.kind = entry.kind;
        segment.offset = entry.offset;
        segment.length = entry.length;
        segment.dataBytes = dataBytes[&entry];
        segment.crc = entry.crc;
        segment.firstOfGroup = list.IsFirstOfGroup(j);
        segment.lastOfGroup = list.IsLastOfGroup(j);
        plan.segments.push_back(std::move(segment));
    }
    return plan;
}

void ReportPlan(RunJournal& journal, const DownloadPlan& plan) {
    if (!journal.IsKept()) {
        return;
    }
    const int count = static_cast<int>(plan.segments.size());
    int group = 0;
    for (int j = 0; j < count; ++j) {
        const PlannedSegment& segment = plan.segments[static_cast<std::size_t>(j)];
        if (segment.firstOfGroup) {
            ++group;
        }
        journal.PlanSegment(j + 1, count, group, TargetKindName(segment.kind), segment.path,
                            segment.offset, segment.length);
    }
}
