/*
 * Checks global blocks and private heaps: how a movable handle differs from a fixed one, how locks
 * are counted, what a reallocation keeps, and how bad or freed handles are refused. The last test
 * makes one chosen allocation fail and compares the count of live allocations before and after.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/last_error.h"
#include "platform/memory.h"

namespace {

TEST(GlobalMemory, MovableHandleIsDistinctFromItsPointerAndCountsLocks) {
  HGLOBAL h = GlobalAlloc(GHND, 100);
  ASSERT_NE(h, nullptr);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(static_cast<void*>(p), h);
  EXPECT_EQ(p[0], 0);  // zero-initialised
  EXPECT_EQ(p[99], 0);
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_EQ(GlobalSize(h), 100u);
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
  EXPECT_TRUE(GlobalUnlock(h));  // still locked once
  // GlobalUnlock returns FALSE both when the count reaches 0 and when it fails, so only the last
  // error tells them apart. The planted 1234 proves that the unlock reaching 0 sets ERROR_SUCCESS
  // itself.
  SetLastError(1234);
  EXPECT_FALSE(GlobalUnlock(h));  // now unlocked
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, FixedBlockHandleIsItsPointerAndReallocKeepsContents) {
  HGLOBAL h = GlobalAlloc(GMEM_FIXED, 4);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalLock(h), h);
  std::memcpy(h, "abc", 4);
  // Growing from 4 to 1048576 bytes may move the block, so only the returned handle is used from
  // here on. GMEM_ZEROINIT clears the added bytes, of which the last is checked.
  HGLOBAL grown = GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE | GMEM_ZEROINIT);
  ASSERT_NE(grown, nullptr);
  EXPECT_STREQ(static_cast<char*>(grown), "abc");
  EXPECT_EQ(static_cast<unsigned char*>(grown)[(1 << 20) - 1], 0);
  EXPECT_EQ(GlobalSize(grown), 1u << 20);
  EXPECT_EQ(GlobalFree(grown), nullptr);
}

TEST(GlobalMemory, BadHandlesFailWithoutTouchingMemory) {
  int not_a_block = 0;
  EXPECT_EQ(GlobalLock(&not_a_block), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // GlobalFree reports failure by giving the handle back and success by returning null.
  EXPECT_EQ(GlobalFree(&not_a_block), &not_a_block);
  EXPECT_EQ(GlobalSize(&not_a_block), 0u);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(GlobalFree(h), h);  // freed twice: refused
}

TEST(Heaps, AllocateFreeAndDestroyPrivateHeaps) {
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  void* a = HeapAlloc(heap, HEAP_ZERO_MEMORY, 64);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(HeapSize(heap, 0, a), 64u);
  void* b = HeapReAlloc(heap, HEAP_ZERO_MEMORY, a, 4096);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(b)[4095], 0);
  EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, b));  // not a block of that heap
  EXPECT_TRUE(HeapDestroy(heap));                  // frees what is left
  EXPECT_FALSE(HeapDestroy(heap));
  EXPECT_EQ(HeapAlloc(heap, 0, 1), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Allocation, FailureInjectionFailsExactlyTheNthAllocation) {
  std::size_t before = platform::LiveAllocationCount();
  // Counting starts with this call, so the second allocation fails, and the third shows that the
  // failure does not repeat.
  platform::FailNthAllocation(2);
  HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 16);
  HGLOBAL second = GlobalAlloc(GMEM_MOVEABLE, 16);
  HGLOBAL third = GlobalAlloc(GMEM_MOVEABLE, 16);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  // Read after the third allocation, whose success has to leave the error of the second in place.
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_NE(third, nullptr);
  GlobalFree(first);
  GlobalFree(third);
  EXPECT_EQ(platform::LiveAllocationCount(), before);
}

}  // namespace
