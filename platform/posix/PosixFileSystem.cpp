// The native file system of the firmware reader and the command file.
//
// Windows opens firmware files with a share mode of none. The closest POSIX equivalent is an
// exclusive, non-blocking flock() on the descriptor taken right after open(): a second
// exclusive open of the same file (by us or by any program that also locks) fails while we
// hold it, and we fail to open a file that someone else holds locked. flock() is advisory,
// so a program that never locks can still read or write the file.
//
// The command-line program takes a shared lock instead, so that several of its runs can read
// the same firmware and command files at once; a holder of the exclusive lock still keeps
// them out, and they keep it out.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "firmware/FileAccess.h"
#include "platform/posix/SharedReadFileSystem.h"
#include "vekcommon/UniqueResource.h"

namespace {

class PosixFile : public ExclusiveFile {
public:
    explicit PosixFile(vekcommon::UniqueFd fd) : m_fd(std::move(fd)) {}

    bool Size(uint64_t& size) override {
        struct stat status {};
        if (::fstat(m_fd.get(), &status) != 0 || status.st_size < 0) {
            return false;
        }
        size = static_cast<uint64_t>(status.st_size);
        return true;
    }

    bool Seek(uint64_t offset) override {
        if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
            return false;
        }
        return ::lseek(m_fd.get(), static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
    }

    // Keeps reading until `count` bytes have arrived or the file ends, so a short result
    // always means the end of the file.
    int64_t Read(void* buffer, std::size_t count) override {
        auto* out = static_cast<unsigned char*>(buffer);
        std::size_t total = 0;
        while (total < count) {
            const ssize_t got = ::read(m_fd.get(), out + total, count - total);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return -1;
            }
            if (got == 0) {
                break;
            }
            total += static_cast<std::size_t>(got);
        }
        return static_cast<int64_t>(total);
    }

private:
    vekcommon::UniqueFd m_fd;
};

class PosixFileSystem : public FileSystem {
public:
    // `lock`: LOCK_EX or LOCK_SH.
    explicit PosixFileSystem(int lock) : m_lock(lock) {}

    std::unique_ptr<ExclusiveFile> OpenExclusive(const std::string& path) override {
        // O_NONBLOCK keeps open() from waiting on a FIFO; only regular files are accepted,
        // as on Windows, where a directory or device cannot be opened this way.
        vekcommon::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (!fd) {
            return nullptr;
        }
        struct stat status {};
        if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
            ::flock(fd.get(), m_lock | LOCK_NB) != 0) {
            return nullptr;
        }
        const int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags == -1 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) == -1) {
            return nullptr;
        }
        return std::make_unique<PosixFile>(std::move(fd));
    }

    bool Exists(const std::string& path) override {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0;
    }

private:
    int m_lock;
};

}  // namespace

FileSystem& PlatformFileSystem() {
    static PosixFileSystem fileSystem(LOCK_EX);
    return fileSystem;
}

FileSystem& SharedReadFileSystem() {
    static PosixFileSystem fileSystem(LOCK_SH);
    return fileSystem;
}
