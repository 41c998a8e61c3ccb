/*
 * Writes the run journal as text lines appended to a file opened through JournalPlatform. Each
 * RunJournal entry builds a prefixed text and hands it to Write, which adds the run id and the
 * local time, folds line breaks and appends through AppendFile. Message keeps the latest message
 * so that Outcome can quote it, and Outcome then clears it for the next run. Channel records
 * whether the controller is emulated so that outcome lines say so.
 */
#include "app/FileRunJournal.h"

#include <cstdio>
#include <vector>

#include "app/OutcomeText.h"

namespace {

// The entry on one line: every run of line breaks (CR, LF, blank lines between) becomes
// " | ".
std::string OneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Example: "a\r\n\r\nb\n" gives "a | b | ": the CR, LF and blank line collapse into one
    // separator, and a trailing break still adds one.
    bool inBreak = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            inBreak = true;
            continue;
        }
        if (inBreak) {
            out += " | ";
            inBreak = false;
        }
        out += c;
    }
    if (inBreak) {
        out += " | ";
    }
    return out;
}

std::string Hex32(uint32_t value) {
    // Eleven bytes hold "0x", eight hex digits and the NUL, so every 32-bit value fits without
    // truncation.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

std::string FormatLocalTime(const LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    return text;
}

std::string JoinArguments(const std::vector<const char*>& args) {
    std::string line;
    for (const char* arg : args) {
        if (arg == nullptr) {
            continue;
        }
        if (!line.empty()) {
            line += ' ';
        }
        const std::string text(arg);
        // Example: the arguments a b (one argument), an empty one and c give "a b" "" c; the empty
        // argument is quoted so that it stays visible.
        if (text.empty() || text.find_first_of(" \t") != std::string::npos) {
            line += '"' + text + '"';
        } else {
            line += text;
        }
    }
    return line;
}

std::unique_ptr<FileRunJournal> FileRunJournal::Open(JournalPlatform& platform,
                                                     const std::string& path) {
    std::unique_ptr<AppendFile> file = platform.OpenForAppend(path);
    if (!file) {
        return nullptr;
    }
    return std::make_unique<FileRunJournal>(platform, std::move(file));
}

FileRunJournal::FileRunJournal(JournalPlatform& platform, std::unique_ptr<AppendFile> file)
    : m_platform(platform),
      m_file(std::move(file)),
      m_strRunId(std::to_string(platform.RunId())),
      m_bLineCut(m_file->EndsInsideALine()) {}

void FileRunJournal::Write(const std::string& entry) {
    // A line that cannot be written (a full disk) is lost; the run itself goes on. The
    // platform's line end before the line closes a part that the failed write may have left.
    std::string line = m_strRunId + " " + FormatLocalTime(m_platform.Now()) + " " + OneLine(entry);
    const bool written = m_file->AppendLine(line, m_bLineCut);
    m_bLineCut = !written;
    // m_bFailureReported limits the callback to the first failure, even when later lines succeed
    // and then fail again.
    if (!written && !m_bFailureReported) {
        m_bFailureReported = true;
        if (m_writeFailure) {
            m_writeFailure();
        }
    }
}

void FileRunJournal::Settings(const std::string& description) {
    Write("settings: " + description);
}

void FileRunJournal::Usage(const std::string& text) {
    Write("usage: " + text);
}

void FileRunJournal::ProgramStarted(const std::string& version, const std::string& commandLine) {
    // An empty version is written as "(no version)" so that the entry never ends after a bare
    // blank.
    Write("program: Kestrel " + (version.empty() ? std::string("(no version)") : version));
    Write("command line: " + commandLine);
}

void FileRunJournal::Channel(const std::string& description, bool emulated) {
    // Kept for Outcome, which adds kEmulatedNote to every later outcome line of this journal.
    m_bEmulated = emulated;
    Write("channel: " + description);
}

void FileRunJournal::ListedFile(const std::string& path, bool readable, uint64_t size,
                                uint32_t crc) {
    if (!readable) {
        Write("file: " + path + ", cannot be read");
        return;
    }
    Write("file: " + path + ", " + std::to_string(size) + " bytes, CRC-32 " + Hex32(crc));
}

void FileRunJournal::PlanSegment(int number, int count, int group, const std::string& kindName,
                                 const std::string& path, uint32_t offset, uint32_t length) {
    Write("plan: segment " + std::to_string(number) + " of " + std::to_string(count) + ", group " +
          std::to_string(group) + ", " + kindName + ", " + path + " at offset " +
          std::to_string(offset) + ", " + std::to_string(length) + " bytes");
}

void FileRunJournal::Step(const std::string& name, int result, const std::string& text,
                          uint32_t durationMs) {
    std::string entry = "step: " + name + ", result " + std::to_string(result);
    if (!text.empty()) {
        entry += " (" + text + ")";
    }
    Write(entry + ", " + std::to_string(durationMs) + " ms");
}

void FileRunJournal::SegmentSent(const std::string& path, const std::string& kindName,
                                 uint64_t bytes) {
    Write("sent: " + path + ", " + kindName + ", " + std::to_string(bytes) + " bytes");
}

void FileRunJournal::Verify(const VerifyEntry& entry) {
    std::string line = "verify: " + entry.kindName + ", " + entry.path + " at " +
                       Hex32(entry.address) + ", " + std::to_string(entry.length) +
                       " bytes, expected CRC-32 " + Hex32(entry.expectedCrc) + ", controller " +
                       Hex32(entry.controllerCrc) + (entry.Matches() ? ", match" : ", differs");
    // The bad-chunk fields are written only when the CRCs differ, because only then were they
    // filled in.
    if (!entry.Matches()) {
        line += ", first bad chunk at " + Hex32(entry.badAddress) + ", " +
                std::to_string(entry.badLength) + " bytes, expected " +
                Hex32(entry.badExpectedCrc) + ", controller " + Hex32(entry.badControllerCrc);
    }
    Write(line);
}

void FileRunJournal::NotVerified() {
    Write(std::string("verify: ") + kNotVerifiedNote);
}

void FileRunJournal::Message(const std::string& text) {
    // Only the latest message is kept; Outcome uses it as the outcome text.
    m_strLastMessage = text;
    Write("message: " + text);
}

void FileRunJournal::Outcome(int exitCode) {
    std::string entry = "outcome: exit code " + std::to_string(exitCode) + ", " +
                        OutcomeText(exitCode, m_strLastMessage);
    // The success message of an emulated run says it already.
    if (m_bEmulated && entry.find(kEmulatedNote) == std::string::npos) {
        entry += std::string(", ") + kEmulatedNote;
    }
    Write(entry);
    // Cleared so that a following run without a message gets its exit code's text instead of this
    // run's message.
    m_strLastMessage.clear();
}

void FileRunJournal::ProgramEnded(int exitCode) {
    Write("exit: " + std::to_string(exitCode));
}
