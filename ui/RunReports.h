// Entries of the run's journal that take work to gather: a listed file's size and checksum,
// and the download plan. Nothing is read when the journal keeps nothing.
#pragma once

#include <string>

class FileSystem;
class RunJournal;
class SegmentList;

// Reads `path` whole for its size and CRC-32. The file is opened and closed again before
// the call returns, so the caller's own exclusive open after it is not refused.
void ReportListedFile(RunJournal& journal, FileSystem& files, const std::string& path);

// Every segment of `plan` in download order, numbered by group.
void ReportPlan(RunJournal& journal, const SegmentList& plan);
