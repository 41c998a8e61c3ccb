/*
 * Tests TargetKindName and SegmentList: appending owned FirmwareSegment objects, indexed access
 * that gives nullptr outside the plan, sorting by kind and then by offset, and the first- and
 * last-of-group questions. Segment builds an entry with only the fields a test cares about.
 * Entries snapshots a plan as plain values so that sorted results can be compared. The group
 * questions are checked both right after sorting and after a kind is changed in place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "firmware/SegmentList.h"
#include "firmware/TargetKind.h"

namespace {

// Defaults to a Firmware segment of length 10 so that most tests need to give only a path and an
// offset.
std::unique_ptr<FirmwareSegment> Segment(const std::string& path, uint32_t offset,
                                         TargetKind kind = TargetKind::Firmware,
                                         uint32_t length = 10) {
    auto segment = std::make_unique<FirmwareSegment>();
    segment->path = path;
    segment->offset = offset;
    segment->length = length;
    segment->kind = kind;
    return segment;
}

struct Entry {
    std::string path;
    uint32_t offset;
    TargetKind kind;
};

// Copies path, offset and kind in index order; the length is left out because no test here checks
// it after sorting.
std::vector<Entry> Entries(const SegmentList& plan) {
    std::vector<Entry> entries;
    for (int i = 0; i < plan.Count(); ++i) {
        const FirmwareSegment* s = plan.At(i);
        entries.push_back({s->path, s->offset, s->kind});
    }
    return entries;
}

// The names repeat every four values: 4 gives Firmware, 0x82 (low bits 2) gives Flashcard and 0xFF
// (low bits 3) gives FW-Flashcard, so the high bits are ignored.
TEST(TargetKindName, LooksUpByTheLowTwoBits) {
    const struct {
        uint8_t kind;
        const char* name;
    } cases[] = {
        {0, "Firmware"}, {1, "Boot"},         {2, "Flashcard"},    {3, "FW-Flashcard"},
        {4, "Firmware"}, {7, "FW-Flashcard"}, {0x82, "Flashcard"}, {0xFF, "FW-Flashcard"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(TargetKindName(static_cast<TargetKind>(c.kind)), c.name) << int{c.kind};
    }
}

// Sorting an empty plan must not fail, and both At(0) and At(-1) must give nullptr.
TEST(SegmentList, EmptyPlanStaysEmptyAndHasNoEntries) {
    SegmentList plan;
    plan.Sort();
    EXPECT_EQ(plan.Count(), 0);
    EXPECT_EQ(plan.At(0), nullptr);
    EXPECT_EQ(plan.At(-1), nullptr);
}

TEST(SegmentList, OneEntryIsFirstAndLastOfItsGroup) {
    SegmentList plan;
    plan.Append(Segment("a.blk", 40, TargetKind::Flashcard));
    plan.Sort();
    ASSERT_EQ(plan.Count(), 1);
    EXPECT_EQ(plan.At(0)->offset, 40u);
    // IsFirstIndex is called on the class, so its answer depends only on the index.
    EXPECT_TRUE(SegmentList::IsFirstIndex(0));
    EXPECT_TRUE(plan.IsLastIndex(0));
    EXPECT_TRUE(plan.IsFirstOfGroup(0));
    EXPECT_TRUE(plan.IsLastOfGroup(0));
}

TEST(SegmentList, AtGivesEntriesInOrderAndNoneOutsideThePlan) {
    SegmentList plan;
    plan.Append(Segment("a.blk", 0));
    plan.Append(Segment("a.blk", 100));
    plan.Append(Segment("b.blk", 0));
    EXPECT_EQ(plan.Count(), 3);
    EXPECT_EQ(plan.At(1)->offset, 100u);
    EXPECT_EQ(plan.At(2)->path, "b.blk");
    // Indices below zero and at or past Count all give nullptr.
    for (int index : {-1, 3, 4, -1000}) {
        EXPECT_EQ(plan.At(index), nullptr) << index;
    }
    EXPECT_FALSE(SegmentList::IsFirstIndex(1));
    EXPECT_FALSE(plan.IsLastIndex(1));
    EXPECT_TRUE(plan.IsLastIndex(2));
}

TEST(SegmentList, SortOrdersByKindThenOffsetIgnoringThePath) {
    SegmentList plan;
    // File A has segments at 0 and 500, file B at 0 and 300, listed A then B; a Flashcard
    // segment at 0 sorts after every Firmware segment whatever their offsets.
    plan.Append(Segment("a.blk", 0));
    plan.Append(Segment("a.blk", 500));
    plan.Append(Segment("c.blk", 0, TargetKind::Flashcard));
    plan.Append(Segment("b.blk", 0));
    plan.Append(Segment("b.blk", 300));
    // The path plays no part in the order: b.blk at 300 lands between a.blk at 0 and a.blk at 500.
    plan.Sort();

    const std::vector<Entry> sorted = Entries(plan);
    ASSERT_EQ(sorted.size(), 5u);
    // The two offset-0 Firmware segments come first, in either order.
    EXPECT_EQ((std::set<std::string>{sorted[0].path, sorted[1].path}),
              (std::set<std::string>{"a.blk", "b.blk"}));
    EXPECT_EQ(sorted[0].offset, 0u);
    EXPECT_EQ(sorted[1].offset, 0u);
    EXPECT_EQ(sorted[2].path, "b.blk");
    EXPECT_EQ(sorted[2].offset, 300u);
    EXPECT_EQ(sorted[3].path, "a.blk");
    EXPECT_EQ(sorted[3].offset, 500u);
    EXPECT_EQ(sorted[4].path, "c.blk");
    EXPECT_EQ(sorted[4].kind, TargetKind::Flashcard);
}

// Kind 0x80 has to sort after FwFlashcard and offset 0x80000000 after 0x7FFFFFFF; a signed 8-bit
// kind or a signed 32-bit offset would put both of them first instead.
TEST(SegmentList, SortComparesKindsAndOffsetsUnsigned) {
    SegmentList plan;
    plan.Append(Segment("a.blk", 0x80000000u, static_cast<TargetKind>(0x80)));
    plan.Append(Segment("a.blk", 0x80000000u));
    plan.Append(Segment("a.blk", 0x7FFFFFFFu));
    plan.Append(Segment("a.blk", 0, TargetKind::FwFlashcard));
    plan.Sort();
    const std::vector<Entry> sorted = Entries(plan);
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_EQ(sorted[0].offset, 0x7FFFFFFFu);
    EXPECT_EQ(sorted[1].offset, 0x80000000u);
    EXPECT_EQ(sorted[2].kind, TargetKind::FwFlashcard);
    EXPECT_EQ(static_cast<uint8_t>(sorted[3].kind), 0x80);
}

TEST(SegmentList, SortKeepsEverySegmentOfALargePlan) {
    SegmentList plan;
    std::set<const FirmwareSegment*> appended;
    uint32_t value = 12345;
    for (int i = 0; i < 200; ++i) {
        // A fixed seed makes every run build the same 200 segments.
        value = value * 1103515245u + 12345u;
        // Offsets 0..63 and kinds 0..3 give many entries with equal keys, so the sort is tested on
        // duplicates.
        auto segment = Segment("f" + std::to_string(i % 7) + ".blk", (value >> 8) % 64,
                               static_cast<TargetKind>((value >> 4) & 3));
        appended.insert(segment.get());
        plan.Append(std::move(segment));
    }
    plan.Sort();
    ASSERT_EQ(plan.Count(), 200);
    std::set<const FirmwareSegment*> sorted;
    for (int i = 0; i < plan.Count(); ++i) {
        sorted.insert(plan.At(i));
        if (i > 0) {
            const FirmwareSegment* a = plan.At(i - 1);
            const FirmwareSegment* b = plan.At(i);
            // Each neighbouring pair must be ordered by kind, and by offset when the kinds are
            // equal.
            EXPECT_TRUE(a->kind < b->kind || (a->kind == b->kind && a->offset <= b->offset))
                << "entries " << i - 1 << " and " << i << " out of order";
        }
    }
    // Equal pointer sets together with Count of 200 show that each appended segment appears
    // exactly once.
    EXPECT_EQ(sorted, appended);
}

// After sorting, the kinds are 0, 0, 2: index 0 only starts a group, index 1 only ends it, and
// index 2 is a group on its own.
TEST(SegmentList, GroupQuestionsFollowTheKindsAfterSorting) {
    SegmentList plan;
    plan.Append(Segment("a.blk", 0, TargetKind::Flashcard));
    plan.Append(Segment("a.blk", 100));
    plan.Append(Segment("b.blk", 50));
    plan.Sort();  // kinds 0, 0, 2

    const struct {
        int index;
        bool first;
        bool last;
    } expected[] = {{0, true, false}, {1, false, true}, {2, true, true}};
    for (const auto& e : expected) {
        EXPECT_EQ(plan.IsFirstOfGroup(e.index), e.first) << e.index;
        EXPECT_EQ(plan.IsLastOfGroup(e.index), e.last) << e.index;
    }

    // The run sets the final kinds after sorting; the questions see the kinds as they stand.
    plan.At(1)->kind = TargetKind::Boot;
    // With the kinds now 0, 1, 2 and no new sort, each entry is both the first and the last of its
    // own group.
    EXPECT_TRUE(plan.IsLastOfGroup(0));
    EXPECT_TRUE(plan.IsFirstOfGroup(1));
    EXPECT_TRUE(plan.IsLastOfGroup(1));
    EXPECT_TRUE(plan.IsFirstOfGroup(2));
}

}  // namespace
