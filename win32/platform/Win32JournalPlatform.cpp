// The run log's file and clock on Windows: a file opened for appended writes only, shared
// for reading and writing so that several runs may log into one file and the file can be
// read while a run goes on, and the local time of the system clock.

#include <windows.h>

#include <memory>
#include <string>
#include <utility>

#include "app/JournalPlatform.h"
#include "win32/UniqueHandle.h"
#include "win32/platform/WidePath.h"

namespace {

class Win32AppendFile : public AppendFile {
public:
    explicit Win32AppendFile(unique_hfile handle) : m_handle(std::move(handle)) {}

    bool AppendLine(const std::string& line) override {
        // With append-only access every write lands at the end of the file, also when another
        // process appends between two lines.
        const std::string text = line + "\r\n";
        DWORD written = 0;
        return WriteFile(m_handle.get(), text.data(), static_cast<DWORD>(text.size()), &written,
                         nullptr) != FALSE &&
               written == text.size();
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
        unique_hfile handle(CreateFileW(wide.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle || GetFileType(handle.get()) != FILE_TYPE_DISK) {
            return nullptr;
        }
        return std::make_unique<Win32AppendFile>(std::move(handle));
    }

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
