/*
 * Reads a file whole in 64 KiB pieces through an exclusive open. Each piece feeds one CRC-32 and
 * adds to a byte count, and both are stored in the digest only after a read returns 0.
 */
#include "firmware/FileDigest.h"

#include <memory>
#include <vector>

#include "vekcommon/Crc32.h"
#include "firmware/FileAccess.h"

bool DigestFile(FileSystem& files, const std::string& path, FileDigest& digest) {
    std::unique_ptr<ExclusiveFile> file = files.OpenExclusive(path);
    if (!file) {
        return false;
    }
    std::vector<char> buffer(64 * 1024);
    Crc32 crc;
    uint64_t size = 0;
    for (;;) {
        const int64_t got = file->Read(buffer.data(), buffer.size());
        // A device error returns before the digest is written, so the caller's digest keeps its
        // earlier values.
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        crc.Update(buffer.data(), static_cast<std::size_t>(got));
        size += static_cast<uint64_t>(got);
    }
    digest.size = size;
    digest.crc = crc.Value();
    return true;
}
