/*
 * Exercises the two ways of sharing data between threads: critical sections and interlocked
 * operations. The section is first probed step by step, using short-lived threads as outsiders,
 * and then put under load by four threads that enter it twice per round. The interlocked calls are
 * checked one at a time for their return value and stored value, and then from two child processes
 * that update one counter in a named mapping.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/critical_section.h"
#include "platform/file_mapping.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"

namespace {

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  // The probe needs another thread, because the owner can always enter again.
  std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&section)); }).join();
  LeaveCriticalSection(&section);
  // Two enters and one leave so far: the section still belongs to this thread. It comes free with
  // the second leave below.
  std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&section)); }).join();
  LeaveCriticalSection(&section);
  std::thread([&] {
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    // A section has to be left by the thread that entered it, so the probe gives it back before it
    // ends.
    LeaveCriticalSection(&section);
  }).join();

  long plain_counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50000; ++i) {
        EnterCriticalSection(&section);
        EnterCriticalSection(&section);
        // Deliberately not atomic: if two threads were ever inside together, increments could be
        // lost and the total fall short of 4 * 50000 = 200000. Entering twice also shows that the
        // inner leave does not let others in.
        ++plain_counter;
        LeaveCriticalSection(&section);
        LeaveCriticalSection(&section);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(plain_counter, 200000);
  DeleteCriticalSection(&section);
}

TEST(Interlocked, EachOperationReturnsWhatItNames) {
  struct Case {
    const char* name;
    LONG start;
    // Lambdas without captures convert to this plain function pointer, which is why the operands
    // are written inside them.
    LONG (*operation)(LONG volatile*);
    LONG returned;
    LONG after;
  };
  const Case cases[] = {
      {"increment gives the new value", 5, [](LONG volatile* v) { return InterlockedIncrement(v); }, 6, 6},
      {"increment wraps", 0x7FFFFFFF, [](LONG volatile* v) { return InterlockedIncrement(v); }, LONG(0x80000000), LONG(0x80000000)},
      {"decrement gives the new value", -1, [](LONG volatile* v) { return InterlockedDecrement(v); }, -2, -2},
      {"exchange gives the old value", 3, [](LONG volatile* v) { return InterlockedExchange(v, 9); }, 3, 9},
      {"exchange-add gives the old value", 3, [](LONG volatile* v) { return InterlockedExchangeAdd(v, -5); }, 3, -2},
      {"compare-exchange that matches", 4, [](LONG volatile* v) { return InterlockedCompareExchange(v, 8, 4); }, 4, 8},
      {"compare-exchange that does not", 4, [](LONG volatile* v) { return InterlockedCompareExchange(v, 8, 5); }, 4, 4},
  };
  for (const Case& c : cases) {
    LONG value = c.start;
    // Compare-exchange returns the old value whether or not it stored anything. With 4 in memory,
    // comparing to 4 returns 4 and stores 8, while comparing to 5 returns 4 and changes nothing.
    EXPECT_EQ(c.operation(&value), c.returned) << c.name;
    EXPECT_EQ(value, c.after) << c.name;
  }
}

// Adds 1 + 2 - 1 = 2 per round, 40000 in all. The mapping is opened by name and not created, so
// the parent must have made it first. Exit codes 2 and 3 tell which step failed.
INKHOST_CHILD_MAIN(interlocked_count) {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, "instances");
  if (!mapping) return 2;
  auto* counter = static_cast<LONG volatile*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
  if (!counter) return 3;
  for (int i = 0; i < 20000; ++i) {
    InterlockedIncrement(counter);
    InterlockedExchangeAdd(counter, 2);
    InterlockedDecrement(counter);
  }
  return 0;
}

TEST(Interlocked, WorksOnMemorySharedBetweenProcesses) {
  platform::testing::ScopedMachineRoot root;
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "instances");
  auto* counter = static_cast<LONG volatile*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  *counter = -1;
  {
    // Both children are set up before either is waited for, so that their loops can overlap.
    platform::testing::ChildProcess a("interlocked_count");
    platform::testing::ChildProcess b("interlocked_count");
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
  }
  // -1 + 40000 + 40000 = 79999. An update lost between the processes would give another number.
  EXPECT_EQ(*counter, -1 + 2 * 20000 * 2);
  // A pointer to volatile does not convert to the parameter type by itself, hence the cast.
  UnmapViewOfFile(const_cast<LONG*>(counter));
  CloseHandle(mapping);
}

}  // namespace
