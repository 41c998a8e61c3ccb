#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "vekcommon/UniqueResource.h"

namespace {

std::vector<intptr_t> g_closed;

void CloseNumber(int value) {
    g_closed.push_back(value);
}
void ClosePointer(int* value) {
    g_closed.push_back(reinterpret_cast<intptr_t>(value));
}

// A descriptor-like number whose empty value is -1, and a handle-like pointer whose empty
// value is -1 too (null owns nothing as well).
using Number = vekcommon::UniqueResource<int, &CloseNumber, -1>;
using Pointer = vekcommon::UniqueResource<int*, &ClosePointer, -1>;

class UniqueResourceTest : public ::testing::Test {
protected:
    void SetUp() override { g_closed.clear(); }
};

TEST_F(UniqueResourceTest, ClosesWhatItOwnsOnceAndNothingElse) {
    // (value, owned): 0 is a descriptor like any other; only the empty value owns nothing.
    const std::pair<int, bool> cases[] = {{0, true}, {7, true}, {-1, false}};
    for (const auto& [value, owned] : cases) {
        g_closed.clear();
        {
            const Number number(value);
            EXPECT_EQ(static_cast<bool>(number), owned) << value;
        }
        EXPECT_EQ(g_closed, owned ? std::vector<intptr_t>{value} : std::vector<intptr_t>{})
            << value;
    }
    int target = 0;
    {
        const Pointer none(nullptr);
        const Pointer empty(reinterpret_cast<int*>(intptr_t{-1}));
        const Pointer owner(&target);
        EXPECT_FALSE(none);
        EXPECT_FALSE(empty);
        EXPECT_TRUE(owner);
    }
    EXPECT_EQ(g_closed, std::vector<intptr_t>{reinterpret_cast<intptr_t>(&target)});
}

TEST_F(UniqueResourceTest, ReleaseResetAndMoveHandOverWithoutADoubleClose) {
    {
        Number a(3);
        EXPECT_EQ(a.release(), 3);  // given up: never closed here
        EXPECT_FALSE(a);
        EXPECT_EQ(a.get(), -1);

        Number b(4);
        b.reset(5);  // the old value goes at once
        EXPECT_EQ(g_closed, std::vector<intptr_t>{4});

        Number c(std::move(b));
        EXPECT_FALSE(b);
        EXPECT_EQ(c.get(), 5);

        Number d(6);
        d = std::move(c);  // d's own value goes, c's moves in
        EXPECT_EQ(g_closed, (std::vector<intptr_t>{4, 6}));
        EXPECT_EQ(d.get(), 5);
    }
    // Only d still owned something when the owners went.
    EXPECT_EQ(g_closed, (std::vector<intptr_t>{4, 6, 5}));
}

}  // namespace
