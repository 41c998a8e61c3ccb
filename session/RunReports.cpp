/*
 * Journals a listed file's size and CRC-32, reading the whole file only when the journal keeps
 * entries.
 */
#include "session/RunReports.h"

#include "app/RunJournal.h"
#include "firmware/FileDigest.h"

void ReportListedFile(RunJournal& journal, FileSystem& files, const std::string& path) {
    if (!journal.IsKept()) {
        return;
    }
    FileDigest digest;
    const bool readable = DigestFile(files, path, digest);
    // An unreadable file is still journaled, with its readable flag false.
    journal.ListedFile(path, readable, digest.size, digest.crc);
}
