// The run's journal kept as plain text appended to a file: one line per entry, each line
// written through at once and starting with the local time to the millisecond.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/JournalPlatform.h"
#include "app/RunJournal.h"

class FileRunJournal : public RunJournal {
public:
    // Null when `path` cannot be opened for appending.
    static std::unique_ptr<FileRunJournal> Open(JournalPlatform& platform, const std::string& path);

    FileRunJournal(JournalPlatform& platform, std::unique_ptr<AppendFile> file);

    // Called once, at the first line that cannot be written whole (a full disk): the
    // front-end tells the operator. The run itself goes on.
    void OnWriteFailure(std::function<void()> report) { m_writeFailure = std::move(report); }

    bool IsKept() const override { return true; }
    void Usage(const std::string& text) override;
    void ProgramStarted(const std::string& version, const std::string& commandLine) override;
    void Settings(const std::string& description) override;
    void Channel(const std::string& description, bool emulated) override;
    void ListedFile(const std::string& path, bool readable, uint64_t size, uint32_t crc) override;
    void PlanSegment(int number, int count, int group, const std::string& kindName,
                     const std::string& path, uint32_t offset, uint32_t length) override;
    void Step(const std::string& name, int result, const std::string& text,
              uint32_t durationMs) override;
    void SegmentSent(const std::string& path, const std::string& kindName, uint64_t bytes) override;
    void Verify(const VerifyEntry& entry) override;
    void NotVerified() override;
    void Message(const std::string& text) override;
    void Outcome(int exitCode) override;
    void ProgramEnded(int exitCode) override;

private:
    // Writes "<run id> <time> <entry>" as one line; line breaks inside the entry become
    // " | ". After a line that was not written whole (by this run or, found at the open, an
    // earlier one), the next one begins with a line end, so that it never continues a cut
    // line.
    void Write(const std::string& entry);

    JournalPlatform& m_platform;
    std::unique_ptr<AppendFile> m_file;
    std::string m_strRunId;
    bool m_bLineCut;
    std::string m_strLastMessage;
    bool m_bEmulated = false;
    bool m_bFailureReported = false;
    std::function<void()> m_writeFailure;
};

// "YYYY-MM-DD HH:MM:SS.mmm".
std::string FormatLocalTime(const LocalTime& time);

// The arguments as one line: each separated by a blank, quoted when it is empty or holds a
// blank or a tab.
std::string JoinArguments(const std::vector<const char*>& args);
