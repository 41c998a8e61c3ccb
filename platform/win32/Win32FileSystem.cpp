// The Windows file system of the firmware reader and the command file. Files are opened
// read-only, sharing only reading: while we hold a file no program can write, replace or
// delete it (others, and our own second open, may read it), and a file that another program
// holds open for writing or deleting cannot be opened. Paths go through the wide API, so a
// path longer than 260 characters opens too.

#include <windows.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "firmware/FileAccess.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WidePath.h"

namespace {

class Win32File : public ExclusiveFile {
public:
    explicit Win32File(unique_hfile handle) : m_handle(std::move(handle)) {}

    bool Size(uint64_t& size) override {
        LARGE_INTEGER value{};
        if (!GetFileSizeEx(m_handle.get(), &value) || value.QuadPart < 0) {
            return false;
        }
        size = static_cast<uint64_t>(value.QuadPart);
        return true;
    }

    bool Seek(uint64_t offset) override {
        if (offset > static_cast<uint64_t>(std::numeric_limits<LONGLONG>::max())) {
            return false;
        }
        LARGE_INTEGER distance{};
        distance.QuadPart = static_cast<LONGLONG>(offset);
        return SetFilePointerEx(m_handle.get(), distance, nullptr, FILE_BEGIN) != FALSE;
    }

    // ReadFile takes at most a DWORD per call; keeps reading until `count` bytes have arrived
    // or the file ends, so a short result always means the end of the file.
    int64_t Read(void* buffer, std::size_t count) override {
        auto* out = static_cast<unsigned char*>(buffer);
        std::size_t total = 0;
        while (total < count) {
            const std::size_t left = count - total;
            const DWORD want = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
            DWORD got = 0;
            if (!ReadFile(m_handle.get(), out + total, want, &got, nullptr)) {
                return -1;
            }
            if (got == 0) {
                break;
            }
            total += got;
        }
        return static_cast<int64_t>(total);
    }

private:
    unique_hfile m_handle;
};

class Win32FileSystem : public FileSystem {
public:
    std::unique_ptr<ExclusiveFile> OpenExclusive(const std::string& path) override {
        const std::wstring wide = WideOpenPath(path);
        if (wide.empty()) {
            return nullptr;
        }
        unique_hfile handle(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        // Only disk files: a device name such as COM1 or a pipe would block a read forever.
        if (!handle || GetFileType(handle.get()) != FILE_TYPE_DISK) {
            return nullptr;
        }
        return std::make_unique<Win32File>(std::move(handle));
    }

    bool Exists(const std::string& path) override {
        const std::wstring wide = WideOpenPath(path);
        return !wide.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
};

}  // namespace

FileSystem& PlatformFileSystem() {
    static Win32FileSystem fileSystem;
    return fileSystem;
}
