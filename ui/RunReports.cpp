/*
 * Writes journal entries for a listed file and for the plan. Each returns at once when the journal
 * keeps nothing.
 */
#include "ui/RunReports.h"

#include "app/RunJournal.h"
#include "firmware/FileDigest.h"
#include "firmware/SegmentList.h"

void ReportListedFile(RunJournal& journal, FileSystem& files, const std::string& path) {
    if (!journal.IsKept()) {
        return;
    }
    FileDigest digest;
    // An unreadable file is still recorded, with `readable` false and whatever size and CRC the
    // digest holds.
    const bool readable = DigestFile(files, path, digest);
    journal.ListedFile(path, readable, digest.size, digest.crc);
}

void ReportPlan(RunJournal& journal, const SegmentList& plan) {
    if (!journal.IsKept()) {
        return;
    }
    // Groups count from 1: the first segment that starts a group raises 0 to 1. Example: groups
    // starting at segments 0 and 2 of three give groups 1, 1 and 2.
    int group = 0;
    for (int j = 0; j < plan.Count(); ++j) {
        if (plan.IsFirstOfGroup(j)) {
            ++group;
        }
        const FirmwareSegment& segment = *plan.At(j);
        journal.PlanSegment(j + 1, plan.Count(), group, TargetKindName(segment.kind), segment.path,
                            segment.offset, segment.length);
    }
}
