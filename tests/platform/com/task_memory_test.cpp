/*
 * Checks the COM task allocator's edge cases: growing keeps contents, zero bytes still give a
 * block, a null block reallocates like a fresh allocation, and a failed grow leaves the old block
 * valid.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "platform/com/com.h"

namespace {

TEST(TaskMemoryTest, AllocatesGrowsAndFrees) {
    auto* block = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(block, nullptr);
    // Four bytes include the terminator, which the string comparison after the move relies on.
    std::memcpy(block, "abc", 4);
    block = static_cast<char*>(CoTaskMemRealloc(block, 4096));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "abc");
    CoTaskMemFree(block);
    void* empty = CoTaskMemAlloc(0);
    EXPECT_NE(empty, nullptr);
    CoTaskMemFree(empty);
    void* fresh = CoTaskMemRealloc(nullptr, 16);
    EXPECT_NE(fresh, nullptr);
    CoTaskMemFree(fresh);
    CoTaskMemFree(nullptr);
}

TEST(TaskMemoryTest, AbsurdSizesFailWithoutTouchingTheBlock) {
    const std::size_t absurd = std::numeric_limits<std::size_t>::max() - 8;
    EXPECT_EQ(CoTaskMemAlloc(absurd), nullptr);
    auto* block = static_cast<char*>(CoTaskMemAlloc(8));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "kept", 5);
    // A null result leaves ownership with the caller, so the block is still freed below.
    EXPECT_EQ(CoTaskMemRealloc(block, absurd), nullptr);
    EXPECT_STREQ(block, "kept");
    CoTaskMemFree(block);
}

}  // namespace
