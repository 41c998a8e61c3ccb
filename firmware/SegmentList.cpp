#include "firmware/SegmentList.h"

#include <algorithm>
#include <utility>

namespace {

// Kind first (as unsigned bytes), then offset (as unsigned 32-bit). The path is not part of
// the key, so segments of different files interleave by their offsets.
bool ComesBefore(const std::unique_ptr<FirmwareSegment>& a,
                 const std::unique_ptr<FirmwareSegment>& b) {
    const uint8_t kindA = static_cast<uint8_t>(a->kind);
    const uint8_t kindB = static_cast<uint8_t>(b->kind);
    if (kindA != kindB) {
        return kindA < kindB;
    }
    return a->offset < b->offset;
}

}  // namespace

void SegmentList::Append(std::unique_ptr<FirmwareSegment> segment) {
    if (segment) {
        m_entries.push_back(std::move(segment));
    }
}

void SegmentList::Sort() {
    if (m_entries.size() < 2) {
        return;
    }
    // Entries equal in kind and offset (only possible across files) may come out in any
    // order; nothing downstream depends on their relative order.
    std::sort(m_entries.begin(), m_entries.end(), ComesBefore);
}

int SegmentList::Count() const {
    return static_cast<int>(m_entries.size());
}

FirmwareSegment* SegmentList::At(int index) const {
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return m_entries[static_cast<std::size_t>(index)].get();
}

bool SegmentList::IsLastIndex(int index) const {
    return index == Count() - 1;
}

bool SegmentList::IsFirstOfGroup(int index) const {
    if (index <= 0) {
        return true;
    }
    const FirmwareSegment* previous = At(index - 1);
    const FirmwareSegment* current = At(index);
    // An index beyond the plan has no group; answering true keeps a careless caller from
    // reading outside the list.
    if (previous == nullptr || current == nullptr) {
        return true;
    }
    return previous->kind != current->kind;
}

bool SegmentList::IsLastOfGroup(int index) const {
    if (index >= Count() - 1) {
        return true;
    }
    const FirmwareSegment* current = At(index);
    const FirmwareSegment* next = At(index + 1);
    if (current == nullptr || next == nullptr) {
        return true;
    }
    return current->kind != next->kind;
}
