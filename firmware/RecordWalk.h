// A walk over the record headers of a block file through a read window, without reading the
// records' data: what validation and segment classification both do first.
#pragma once

#include <cstdint>

#include "firmware/ReadWindow.h"
#include "firmware/RecordFormat.h"

// Records up to this size are walked by reading whole windows; larger ones by positioning at
// each header and reading only its 8 bytes.
constexpr uint64_t kReadAheadRecordBytes = 4096;

// A window no larger than the file: small files need no full-size buffer.
inline std::size_t WindowBytesFor(uint64_t fileSize) {
    return fileSize < ReadWindow::kDefaultCapacity ? static_cast<std::size_t>(fileSize) + 1
                                                   : ReadWindow::kDefaultCapacity;
}

// Walks the record headers of a file of `fileSize` bytes from offset 0 and calls
// `visit(recordStart, header)` for every record that lies whole inside the file, until
// `visit` returns false, a header cannot be read or a record runs past the end. Gives the
// offset reached: the end of the last record visited and accepted.
template <typename Visit>
uint64_t WalkRecordHeaders(ReadWindow& window, uint64_t fileSize, Visit visit) {
    uint64_t walk = 0;
    bool readAhead = true;
    while (walk < fileSize) {
        uint8_t bytes[kRecordHeaderBytes];
        if (window.ReadAt(walk, bytes, kRecordHeaderBytes, readAhead) !=
            static_cast<int64_t>(kRecordHeaderBytes)) {
            break;
        }
        const RecordHeader header = RecordHeader::Read(bytes);
        if (!RecordFitsInFile(walk, header, fileSize) || !visit(walk, header)) {
            break;
        }
        walk += header.Span();
        readAhead = header.Span() <= kReadAheadRecordBytes;
    }
    return walk;
}
