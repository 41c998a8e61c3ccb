// The run log's file and clock natively: a file opened with O_APPEND, so that every line
// lands at the end even when several processes append to the same file, and the local
// wall-clock time.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <string>

#include "app/JournalPlatform.h"
#include "vekcommon/UniqueResource.h"

namespace {

class PosixAppendFile : public AppendFile {
public:
    PosixAppendFile(vekcommon::UniqueFd fd, bool endsInsideALine)
        : m_fd(std::move(fd)), m_endsInsideALine(endsInsideALine) {}

    bool AppendLine(const std::string& line, bool lineEndFirst) override {
        // One write per line: with O_APPEND the line is not interleaved with another
        // process's line. Only a write cut short (a full disk) continues with a second one.
        const std::string text = (lineEndFirst ? "\n" : "") + line + "\n";
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(m_fd.get(), text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool EndsInsideALine() override { return m_endsInsideALine; }

private:
    vekcommon::UniqueFd m_fd;
    bool m_endsInsideALine;
};

// The file's last byte, read through a descriptor of its own (the log's is write-only); a
// file that cannot be read counts as ending with a line end.
bool LastByteIsNoLineEnd(const std::string& path) {
    const vekcommon::UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        return false;
    }
    struct stat status {};
    char last = '\n';
    return ::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
           ::pread(fd.get(), &last, 1, status.st_size - 1) == 1 && last != '\n';
}

class PosixJournalPlatform : public JournalPlatform {
public:
    std::unique_ptr<AppendFile> OpenForAppend(const std::string& path) override {
        // The log is a regular file or a new file in an existing folder. Anything else
        // (a FIFO, a device, a folder) is refused; O_NONBLOCK keeps the open of a FIFO from
        // waiting for a reader for ever.
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            return nullptr;
        }
        vekcommon::UniqueFd fd(::open(
            path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
        if (!fd) {
            return nullptr;
        }
        if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            return nullptr;
        }
        return std::make_unique<PosixAppendFile>(std::move(fd), LastByteIsNoLineEnd(path));
    }

    unsigned long RunId() override { return static_cast<unsigned long>(::getpid()); }

    LocalTime Now() override {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        std::tm parts{};
        ::localtime_r(&now.tv_sec, &parts);
        LocalTime t;
        t.year = parts.tm_year + 1900;
        t.month = parts.tm_mon + 1;
        t.day = parts.tm_mday;
        t.hour = parts.tm_hour;
        t.minute = parts.tm_min;
        t.second = parts.tm_sec;
        t.millisecond = static_cast<int>(now.tv_nsec / 1000000);
        return t;
    }
};

}  // namespace

JournalPlatform& PlatformJournal() {
    static PosixJournalPlatform platform;
    return platform;
}
