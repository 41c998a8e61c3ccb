// The download plan: the segments of every listed file, ordered by target kind and offset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "firmware/TargetKind.h"

struct FirmwareSegment {
    std::string path;     // full path of the file that holds the segment
    uint32_t offset = 0;  // offset of the segment's first record header
    uint32_t length = 0;  // bytes of the file the segment covers
    TargetKind kind = TargetKind::Firmware;
    uint32_t crc = 0;  // CRC-32 of the segment's bytes when the file was checked
};

class SegmentList {
public:
    SegmentList() = default;
    virtual ~SegmentList() = default;
    SegmentList(const SegmentList&) = delete;
    SegmentList& operator=(const SegmentList&) = delete;

    void Append(std::unique_ptr<FirmwareSegment> segment);
    // Orders by kind, then offset; entries equal in both may come out in any order.
    void Sort();
    int Count() const;
    // None when index is below 0 or not below Count().
    FirmwareSegment* At(int index) const;
    static bool IsFirstIndex(int index) { return index == 0; }
    bool IsLastIndex(int index) const;
    // Group questions; index must lie in 0..Count()-1.
    bool IsFirstOfGroup(int index) const;
    bool IsLastOfGroup(int index) const;

private:
    std::vector<std::unique_ptr<FirmwareSegment>> m_entries;
};
