// The download plan as kestrel announces it: the listed files' segments in the order the run
// sends them, with the bytes each sends, for the plan event and the progress totals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/TargetKind.h"

class FileSystem;
class FirmwareDownloadApp;

struct PlannedSegment {
    std::string path;
    TargetKind kind = TargetKind::Firmware;
    uint32_t offset = 0;
    uint32_t length = 0;     // bytes of the file, record headers included
    uint64_t dataBytes = 0;  // bytes sent to the controller
};

// The plan of `paths` with the app's target options applied, as the run builds it. Empty
// when a file cannot be opened, is not a valid block file or cannot be read whole: the run
// itself then reports that file.
std::vector<PlannedSegment> PlanDownload(const std::vector<std::string>& paths,
                                         const FirmwareDownloadApp& app, FileSystem& files);

// The plan as a JSON array of {file, target, offset, length, dataBytes}.
std::string PlanJson(const std::vector<PlannedSegment>& plan);
