// The run's journal: what the program and its download runs did, entry by entry, for a
// script or an engineer who reads it after the run. The download run and the download
// steps report to it; the program's own journal when no log was asked for keeps nothing.
#pragma once

#include <cstdint>
#include <string>

// One flash range's check: the CRC-32 of the bytes as checked against the CRC-32 the
// controller read back from its flash. When they differ, the first chunk (as sent) that
// differs, found by asking for halves of the range.
struct VerifyEntry {
    std::string kindName;
    std::string path;
    uint32_t address = 0;
    uint32_t length = 0;
    uint32_t expectedCrc = 0;
    uint32_t controllerCrc = 0;
    uint32_t badAddress = 0;  // the first differing chunk, when the CRCs differ
    uint32_t badLength = 0;
    uint32_t badExpectedCrc = 0;
    uint32_t badControllerCrc = 0;
    bool Matches() const { return expectedCrc == controllerCrc; }
};

// Said of a run whose controller cannot report its flash: nothing it wrote was verified.
constexpr const char* kNotVerifiedNote = "not verified (the controller cannot report its flash)";

class RunJournal {
public:
    virtual ~RunJournal() = default;

    // False for a journal that keeps nothing: callers skip work done only for the journal
    // (reading a file for its checksum, asking the library for an error text).
    virtual bool IsKept() const = 0;

    // The program's usage, asked for on the command line.
    virtual void Usage(const std::string& text) = 0;
    virtual void ProgramStarted(const std::string& version, const std::string& commandLine) = 0;
    // Where the channel settings come from: the file read and its section, or that there
    // is none.
    virtual void Settings(const std::string& description) = 0;
    // The channel's description as the status box shows it; `emulated` when the library's
    // built-in emulated controller serves it (the outcome then says so).
    virtual void Channel(const std::string& description, bool emulated) = 0;
    // A listed file as it was examined: its size and CRC-32, or that it could not be read.
    virtual void ListedFile(const std::string& path, bool readable, uint64_t size,
                            uint32_t crc) = 0;
    // Segment `number` (from 1) of `count` in the order of the download, in `group` (from 1).
    virtual void PlanSegment(int number, int count, int group, const std::string& kindName,
                             const std::string& path, uint32_t offset, uint32_t length) = 0;
    // One call to the controller: its result code, the library's text for it (empty for
    // success) and how long it took.
    virtual void Step(const std::string& name, int result, const std::string& text,
                      uint32_t durationMs) = 0;
    // The data bytes of one segment that the controller accepted.
    virtual void SegmentSent(const std::string& path, const std::string& kindName,
                             uint64_t bytes) = 0;
    // One flash range checked against the controller's digest, in the order checked.
    virtual void Verify(const VerifyEntry& entry) { (void)entry; }
    // The run wrote or audited segments that it could not check: kNotVerifiedNote.
    virtual void NotVerified() {}
    // A message of an outcome, recorded whether or not it was shown.
    virtual void Message(const std::string& text) = 0;
    // The end of one download run with its exit code and its last message, or the text of
    // the exit code when there was none.
    virtual void Outcome(int exitCode) = 0;
    virtual void ProgramEnded(int exitCode) = 0;
};

// The journal that keeps nothing.
RunJournal& NoJournal();
