/*
 * Builds the download plan without sending anything. Each listed file is opened and checked, and
 * its segments are gathered into one SegmentList, which is then sorted. Each sorted entry becomes
 * a PlannedSegment with the kind the boot and fwflashcard options give it, and is reopened at its
 * offset so its data bytes can be counted. Any failure gives an empty plan, never a partial one.
 */
#include "cli/DownloadPlan.h"

#include <exception>

#include "app/FirmwareDownloadApp.h"
#include "cli/JsonObject.h"
#include "firmware/FileAccess.h"
#include "firmware/FirmwareFile.h"
#include "firmware/SegmentList.h"

namespace {

// Each record takes its data length plus this many header bytes in the file, so a segment's length
// is the sum of both.
constexpr uint32_t kRecordHeaderBytes = 8;

// The data bytes of one segment: its length without the record headers. False when the
// records cannot be read as they were checked.
bool CountDataBytes(PlannedSegment& segment, FileSystem& files) {
    FirmwareFile reader(segment.path, segment.offset, segment.length, files);
    try {
        if (!reader.IsOpen() || !reader.SeekTo(segment.offset)) {
            return false;
        }
        // The records must fill the segment exactly. With a length of 40, a record of 24 data
        // bytes uses 32 and leaves 8; a record of 0 data bytes then uses the last 8, leaving 0 and
        // dataBytes 24.
        uint32_t remaining = segment.length;
        while (remaining > 0) {
            const std::vector<uint8_t>* record = reader.ReadRecord();
            if (record == nullptr) {
                return false;
            }
            // Widened to 64 bits so that a record length near the 32-bit limit plus the header
            // cannot wrap round and slip past the check below.
            const uint64_t recordBytes =
                static_cast<uint64_t>(reader.RecordLength()) + kRecordHeaderBytes;
            // A record that would run past the segment's end fails the count rather than being cut
            // short.
            if (recordBytes > remaining) {
                return false;
            }
            remaining -= static_cast<uint32_t>(recordBytes);
            segment.dataBytes += reader.RecordLength();
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace

std::vector<PlannedSegment> PlanDownload(const std::vector<std::string>& paths,
                                         const FirmwareDownloadApp& app, FileSystem& files) {
    SegmentList list;
    for (const std::string& path : paths) {
        FirmwareFile reader(path, 0, 0, files);
        if (!reader.IsOpen() || !reader.Validate() || reader.FileLength() == 0) {
            return {};
        }
        reader.ParseSegments(list);
        if (!reader.ParseReachedEnd()) {
            return {};
        }
    }
    list.Sort();

    std::vector<PlannedSegment> plan;
    for (int i = 0; i < list.Count(); ++i) {
        const FirmwareSegment& entry = *list.At(i);
        PlannedSegment segment;
        segment.path = entry.path;
        segment.offset = entry.offset;
        segment.length = entry.length;
        segment.kind = entry.kind;
        // The target options act after the sort, as in the run: boot takes every segment,
        // fwflashcard then takes the firmware and boot ones.
        if (app.m_bBoot) {
            segment.kind = TargetKind::Boot;
        }
        // With both options, a Flashcard segment first becomes Boot here and then FwFlashcard.
        if (app.m_bFwFlashcard &&
            (segment.kind == TargetKind::Firmware || segment.kind == TargetKind::Boot)) {
            segment.kind = TargetKind::FwFlashcard;
        }
        if (!CountDataBytes(segment, files)) {
            return {};
        }
        plan.push_back(std::move(segment));
    }
    return plan;
}

std::string PlanJson(const std::vector<PlannedSegment>& plan) {
    std::string out = "[";
    for (std::size_t i = 0; i < plan.size(); ++i) {
        JsonObject o;
        o.Add("file", plan[i].path);
        o.Add("target", TargetKindName(plan[i].kind));
        o.Add("offset", plan[i].offset);
        o.Add("length", plan[i].length);
        o.Add("dataBytes", plan[i].dataBytes);
        // The comma goes before every element but the first, so an empty plan gives [].
        out += (i > 0 ? "," : "") + o.Text();
    }
    return out + "]";
}
