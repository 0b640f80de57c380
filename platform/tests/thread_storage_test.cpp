/*
 * Checks thread storage slots: values are private to a thread, unallocated slots are refused, and
 * running out is reported. Slots belong to the whole process, so each test frees what it takes.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/last_error.h"
#include "platform/thread_storage.h"

namespace {

TEST(ThreadStorage, EachThreadHasItsOwnValue) {
  DWORD index = TlsAlloc();
  ASSERT_NE(index, TLS_OUT_OF_INDEXES);
  int mine = 1, theirs = 2;
  // A stale error, so the check below proves that a successful read clears it.
  SetLastError(77);
  EXPECT_EQ(TlsGetValue(index), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // a NULL value is not a failure
  EXPECT_TRUE(TlsSetValue(index, &mine));
  // The new thread must see an empty slot although this one has filled it, and its own value must
  // not reach back here.
  std::thread([&] {
    EXPECT_EQ(TlsGetValue(index), nullptr);
    EXPECT_TRUE(TlsSetValue(index, &theirs));
    EXPECT_EQ(TlsGetValue(index), &theirs);
  }).join();
  EXPECT_EQ(TlsGetValue(index), &mine);
  EXPECT_TRUE(TlsFree(index));
  // Freed and taken again, the slot starts empty in every thread.
  DWORD again = TlsAlloc();
  EXPECT_EQ(again, index);
  EXPECT_EQ(TlsGetValue(again), nullptr);
  EXPECT_TRUE(TlsFree(again));
}

TEST(ThreadStorage, RefusesSlotsNotAllocated) {
  DWORD index = TlsAlloc();
  TlsFree(index);
  // A slot just freed, a number out of range, and the value TlsAlloc returns on failure.
  for (DWORD bad : {index, DWORD{5000}, TLS_OUT_OF_INDEXES}) {
    SetLastError(0);
    EXPECT_EQ(TlsGetValue(bad), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(TlsSetValue(bad, &index));
    EXPECT_FALSE(TlsFree(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(ThreadStorage, RunsOutOfSlotsWithAnError) {
  std::vector<DWORD> taken;
  for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  EXPECT_GE(taken.size(), TLS_MINIMUM_AVAILABLE);
  for (DWORD index : taken) EXPECT_TRUE(TlsFree(index));
}

}  // namespace
