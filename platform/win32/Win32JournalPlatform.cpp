// The run log's file and clock on Windows: a file opened for appended writes, shared for
// reading and writing so that several runs may log into one file and the file can be read
// while a run goes on, and the local time of the system clock.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "app/JournalPlatform.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WidePath.h"

namespace {

// The byte that the appending runs lock: no log grows that far.
constexpr DWORD kLockOffsetLow = 0xFFFFFFFFu;
constexpr DWORD kLockOffsetHigh = 0x3FFFFFFFu;

class Win32AppendFile : public AppendFile {
public:
    explicit Win32AppendFile(unique_hfile handle) : m_handle(std::move(handle)) {}

    bool AppendLine(const std::string& line, bool lineEndFirst) override {
        // With append-only access every write lands at the end of the file, one WriteFile per
        // line. Where the system finds the end and then writes (Wine does), two processes can
        // find the same end and one line overwrites the other; an exclusive lock on one byte
        // far beyond any log's end makes the runs that share the file append one at a time.
        const std::string text = (lineEndFirst ? "\r\n" : "") + line + "\r\n";
        OVERLAPPED lockRange{};
        lockRange.Offset = kLockOffsetLow;
        lockRange.OffsetHigh = kLockOffsetHigh;
        const bool locked =
            LockFileEx(m_handle.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockRange) != FALSE;
        DWORD written = 0;
        const bool whole = WriteFile(m_handle.get(), text.data(), static_cast<DWORD>(text.size()),
                                     &written, nullptr) != FALSE &&
                           written == text.size();
        if (locked) {
            UnlockFileEx(m_handle.get(), 0, 1, 0, &lockRange);
        }
        return whole;
    }

    bool EndsInsideALine() override {
        LARGE_INTEGER size{};
        if (GetFileSizeEx(m_handle.get(), &size) == FALSE || size.QuadPart <= 0) {
            return false;
        }
        OVERLAPPED at{};
        const uint64_t offset = static_cast<uint64_t>(size.QuadPart) - 1;
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        char last = '\n';
        DWORD read = 0;
        return ReadFile(m_handle.get(), &last, 1, &read, &at) != FALSE && read == 1 && last != '\n';
    }

private:
    unique_hfile m_handle;
};

class Win32JournalPlatform : public JournalPlatform {
public:
    std::unique_ptr<AppendFile> OpenForAppend(const std::string& path) override {
        const std::wstring wide = WideOpenPath(path);
        if (wide.empty()) {
            return nullptr;
        }
        // Read access so that the handle may take the append lock and read the last byte.
        unique_hfile handle(CreateFileW(wide.c_str(),
                                        FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle || GetFileType(handle.get()) != FILE_TYPE_DISK) {
            return nullptr;
        }
        return std::make_unique<Win32AppendFile>(std::move(handle));
    }

    unsigned long RunId() override { return GetCurrentProcessId(); }

    LocalTime Now() override {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        LocalTime t;
        t.year = now.wYear;
        t.month = now.wMonth;
        t.day = now.wDay;
        t.hour = now.wHour;
        t.minute = now.wMinute;
        t.second = now.wSecond;
        t.millisecond = now.wMilliseconds;
        return t;
    }
};

}  // namespace

JournalPlatform& PlatformJournal() {
    static Win32JournalPlatform platform;
    return platform;
}
