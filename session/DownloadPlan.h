// The download plan, made once per run from the listed files: their segments in the order
// the run sends them, each with its target (the options applied), its place in its file,
// the bytes it sends and the CRC-32 it was checked with. The run, the journal and kestrel's
// plan event and progress totals all read this one value.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "firmware/TargetKind.h"

class FileSystem;
class FirmwareFile;
class RunJournal;
struct DownloadOptions;

struct PlannedSegment {
    std::string path;  // the file that holds the segment
    TargetKind kind = TargetKind::Firmware;
    uint32_t offset = 0;        // of the segment's first record header
    uint32_t length = 0;        // bytes of the file, record headers included
    uint64_t dataBytes = 0;     // bytes sent to the controller: the records' data
    uint32_t crc = 0;           // CRC-32 of the segment's bytes when the file was checked
    bool firstOfGroup = false;  // the start command precedes it
    bool lastOfGroup = false;   // the end command follows it
};

// Why the listed files cannot be downloaded: the code, the message and its argument.
struct PlanProblem {
    int code = 0;  // 0: none
    int messageId = 0;
    std::string path;
    bool errorIcon = false;
};

struct DownloadPlan {
    std::vector<PlannedSegment> segments;
    int filesExamined = 0;
    std::string lastFile;  // the last file examined; the success message names it
    PlanProblem problem;   // set when a file stopped the planning

    uint64_t DataBytes() const;
};

// Every listed file, open from its check to the run's end: the platform keeps other programs
// from writing it meanwhile where it can, and the transfer reads the file it checked.
using HeldFiles = std::map<std::string, std::unique_ptr<FirmwareFile>>;

// Checks every file of `paths` in order and plans their segments: sorted by target and
// offset, then the target options applied (boot takes every segment, fwflashcard then the
// firmware and boot ones). Each file is read once for its check, its segments and their
// CRC-32 and data bytes; the files stay open in `held`. The first file that is missing,
// cannot be opened, is no valid block file or cannot be read whole ends the planning with
// its problem. Each file examined is reported to `journal` first.
DownloadPlan PlanDownload(const std::vector<std::string>& paths, const DownloadOptions& options,
                          FileSystem& files, RunJournal& journal, HeldFiles& held);

// Every segment of `plan` in download order, numbered by group, to `journal` (when it keeps
// anything).
void ReportPlan(RunJournal& journal, const DownloadPlan& plan);
