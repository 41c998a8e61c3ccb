// The journal entry of a listed file, which takes work to gather: its size and checksum.
// Nothing is read when the journal keeps nothing.
#pragma once

#include <string>

class FileSystem;
class RunJournal;

// Reads `path` whole for its size and CRC-32. The file is opened and closed again before
// the call returns, so the caller's own exclusive open after it is not refused.
void ReportListedFile(RunJournal& journal, FileSystem& files, const std::string& path);
