// The program's two named mutexes: their names, the instance guard's retry,
// the per-port wait, abandoned mutexes, and releases that free them for
// another owner. Mutexes are owned by threads, so other programs stand in
// as other threads of the same machine root.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "startup/queue_mutexes.h"

namespace jobkeep {
namespace {

TEST(QueueMutexNames, PortAndVersionTagNameBothMutexes) {
  struct Case {
    const char* header;
    const char* output;
    const char* guard;
    const char* port;
  };
  const Case cases[] = {
      {"VF0300 VC0300", "LPT1:", "QuarnCreateReplayProcessVC0300LPT1", "QuarnQueuewrightLPT1"},
      {"VF0300 VC0300", "LPT1", "QuarnCreateReplayProcessVC0300LPT1", "QuarnQueuewrightLPT1"},
      {"VF0300 VC0300", "", "QuarnCreateReplayProcessVC0300", "QuarnQueuewright"},
      {"VF0300 VC0300 VC0301", "LPT1:", "QuarnCreateReplayProcessVC0301LPT1", "QuarnQueuewrightLPT1"},
      {"VF0300 VC0300", "FILE::", "QuarnCreateReplayProcessVC0300FILE:", "QuarnQueuewrightFILE:"},
  };
  for (const Case& c : cases) {
    const QueueMutexNames names = MakeQueueMutexNames(c.header, c.output);
    EXPECT_EQ(names.instance_guard, c.guard) << c.output;
    EXPECT_EQ(names.per_port, c.port) << c.output;
  }
}

class QueueMutexes : public ::testing::Test {
 protected:
  // Whether another owner can take the mutex at once.
  static bool FreeForOthers(const char* name) {
    bool free = false;
    std::thread other([&] {
      HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name);
      if (mutex == nullptr) {
        free = true;  // gone with its last handle
        return;
      }
      const DWORD wait = WaitForSingleObject(mutex, 0);
      free = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
      if (free) ReleaseMutex(mutex);
      CloseHandle(mutex);
    });
    other.join();
    return free;
  }

  platform::testing::ScopedMachineRoot root_;
};

TEST_F(QueueMutexes, AfterTheReleaseAnotherOwnerTakesBothAtOnce) {
  std::thread program([] {
    CQueueMutexes mutexes;
    ASSERT_TRUE(mutexes.TakeInstanceGuard("QuarnCreateReplayProcessVC0300LPT1"));
    ASSERT_TRUE(mutexes.TakePortMutex("QuarnQueuewrightLPT1"));
    // Keep the objects alive past the release, as the program does until it exits.
    HANDLE guard = OpenMutexA(SYNCHRONIZE, FALSE, "QuarnCreateReplayProcessVC0300LPT1");
    HANDLE port = OpenMutexA(SYNCHRONIZE, FALSE, "QuarnQueuewrightLPT1");
    EXPECT_FALSE(FreeForOthers("QuarnQueuewrightLPT1"));
    mutexes.Release();
    mutexes.Release();  // harmless twice
    EXPECT_TRUE(FreeForOthers("QuarnCreateReplayProcessVC0300LPT1"));
    EXPECT_TRUE(FreeForOthers("QuarnQueuewrightLPT1"));
    CloseHandle(guard);
    CloseHandle(port);
  });
  program.join();
}

TEST_F(QueueMutexes, ASecondProgramOfTheSameVersionGivesUpAfterItsRetry) {
  std::atomic<bool> held{false}, done{false};
  std::thread first([&] {
    CQueueMutexes mutexes;
    ASSERT_TRUE(mutexes.TakeInstanceGuard("QuarnCreateReplayProcessVC0300LPT1"));
    held = true;
    while (!done) Sleep(5);
  });
  while (!held) Sleep(5);
  CQueueMutexes second;
  const DWORD start = GetTickCount();
  EXPECT_FALSE(second.TakeInstanceGuard("QuarnCreateReplayProcessVC0300LPT1", 300));
  EXPECT_GE(GetTickCount() - start, 300u);
  EXPECT_FALSE(second.holds_instance_guard());
  done = true;
  first.join();
}

TEST_F(QueueMutexes, ASecondProgramTakesTheGuardWhenTheFirstClosesWithinTheRetry) {
  std::atomic<bool> held{false};
  std::thread first([&] {
    CQueueMutexes mutexes;
    ASSERT_TRUE(mutexes.TakeInstanceGuard("QuarnCreateReplayProcessVC0300LPT1"));
    held = true;
    Sleep(300);
  });
  while (!held) Sleep(5);
  CQueueMutexes second;
  EXPECT_TRUE(second.TakeInstanceGuard("QuarnCreateReplayProcessVC0300LPT1"));
  first.join();
}

TEST_F(QueueMutexes, AnotherVersionWaitsForThePortMutexAndAnAbandonedOneCountsAsTaken) {
  std::atomic<bool> held{false}, waiter_took{false};
  std::thread first([&] {
    CQueueMutexes mutexes;
    ASSERT_TRUE(mutexes.TakeInstanceGuard("QuarnCreateReplayProcessVC0300LPT1"));
    ASSERT_TRUE(mutexes.TakePortMutex("QuarnQueuewrightLPT1"));
    held = true;
    Sleep(200);
  });
  while (!held) Sleep(5);
  std::thread other_version([&] {
    CQueueMutexes mutexes;
    ASSERT_TRUE(mutexes.TakeInstanceGuard("QuarnCreateReplayProcessVC0301LPT1", 0));
    ASSERT_TRUE(mutexes.TakePortMutex("QuarnQueuewrightLPT1"));
    waiter_took = true;
  });
  Sleep(100);
  EXPECT_FALSE(waiter_took);
  first.join();
  other_version.join();
  EXPECT_TRUE(waiter_took);

  // Mutexes whose owner ended without releasing them are taken over.
  std::thread died([] {
    CreateMutexA(nullptr, TRUE, "QuarnCreateReplayProcessVC0300LPT2");
    CreateMutexA(nullptr, TRUE, "QuarnQueuewrightLPT2");
  });
  died.join();
  CQueueMutexes next;
  EXPECT_TRUE(next.TakeInstanceGuard("QuarnCreateReplayProcessVC0300LPT2", 0));
  EXPECT_TRUE(next.TakePortMutex("QuarnQueuewrightLPT2"));
}

}  // namespace
}  // namespace jobkeep
