// A file's size and CRC-32, read whole through the file system's exclusive open.
#pragma once

#include <cstdint>
#include <string>

class FileSystem;

struct FileDigest {
    uint64_t size = 0;
    uint32_t crc = 0;
};

// False when the file cannot be opened or read to its end.
bool DigestFile(FileSystem& files, const std::string& path, FileDigest& digest);
