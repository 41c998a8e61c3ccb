// File access of the firmware reader and the command file: files are opened read-only and
// exclusively, so no other program can open a file while we hold it and we cannot open a
// file that another program holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class ExclusiveFile {
public:
    virtual ~ExclusiveFile() = default;
    // The file's size in bytes; false on a device error.
    virtual bool Size(uint64_t& size) = 0;
    // Positions at `offset` from the start; at or beyond the end is no error.
    virtual bool Seek(uint64_t offset) = 0;
    // Reads up to `count` bytes at the current position. Returns the bytes read, fewer at the
    // end of the file, or -1 on a device error.
    virtual int64_t Read(void* buffer, std::size_t count) = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Null when the file cannot be opened (missing, no access, held by another program).
    virtual std::unique_ptr<ExclusiveFile> OpenExclusive(const std::string& path) = 0;
    // True when the file's status can be read, that is, it exists.
    virtual bool Exists(const std::string& path) = 0;
};

// The platform's file system. Implemented once per platform.
FileSystem& PlatformFileSystem();
