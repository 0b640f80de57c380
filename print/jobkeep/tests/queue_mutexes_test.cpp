// The program's named mutexes: their names, the instance guard tried once
// under the hand-over mutex, the per-port wait, abandoned mutexes, and
// releases that free them for another owner. Mutexes are owned by threads, so other programs stand in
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

constexpr const char* kHandOver = "QuarnReplayHandOverVC0300LPT1";

TEST(QueueMutexNames, PortAndVersionTagNameBothMutexes) {
  struct Case {
    const char* header;
    const char* output;
    const char* guard;
    const char* port;
    const char* hand_over;
  };
  const Case cases[] = {
      {"VF0300 VC0300", "LPT1:", "QuarnCreateReplayProcessVC0300LPT1", "QuarnQueuewrightLPT1",
       "QuarnReplayHandOverVC0300LPT1"},
      {"VF0300 VC0300", "LPT1", "QuarnCreateReplayProcessVC0300LPT1", "QuarnQueuewrightLPT1",
       "QuarnReplayHandOverVC0300LPT1"},
      {"VF0300 VC0300", "", "QuarnCreateReplayProcessVC0300", "QuarnQueuewright", "QuarnReplayHandOverVC0300"},
      {"VF0300 VC0300 VC0301", "LPT1:", "QuarnCreateReplayProcessVC0301LPT1", "QuarnQueuewrightLPT1",
       "QuarnReplayHandOverVC0301LPT1"},
      {"VF0300 VC0300", "FILE::", "QuarnCreateReplayProcessVC0300FILE:", "QuarnQueuewrightFILE:",
       "QuarnReplayHandOverVC0300FILE:"},
  };
  for (const Case& c : cases) {
    const QueueMutexNames names = MakeQueueMutexNames(c.header, c.output);
    EXPECT_EQ(names.instance_guard, c.guard) << c.output;
    EXPECT_EQ(names.per_port, c.port) << c.output;
    EXPECT_EQ(names.hand_over, c.hand_over) << c.output;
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
    ASSERT_TRUE(mutexes.TakeInstanceGuard("QuarnCreateReplayProcessVC0300LPT1", kHandOver));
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

TEST_F(QueueMutexes, ASecondProgramOfTheSameVersionEndsAtOnce) {
  std::atomic<bool> held{false}, done{false};
  std::thread first([&] {
    CQueueMutexes mutexes;
    ASSERT_TRUE(mutexes.TakeInstanceGuard("QuarnCreateReplayProcessVC0300LPT1", kHandOver));
    held = true;
    while (!done) Sleep(5);
  });
  while (!held) Sleep(5);
  CQueueMutexes second;
  EXPECT_FALSE(second.TakeInstanceGuard("QuarnCreateReplayProcessVC0300LPT1", kHandOver));
  EXPECT_FALSE(second.holds_instance_guard());
  EXPECT_TRUE(FreeForOthers(kHandOver)) << "the second program kept the hand-over mutex";
  done = true;
  first.join();
}

// The first program's rescan found nothing: under the hand-over mutex it
// releases its mutexes. A newcomer that tries the guard meanwhile waits for
// the hand-over mutex and then finds the guard free.
TEST_F(QueueMutexes, ANewcomerWaitsForTheHandOverAndThenFindsTheGuardFree) {
  std::atomic<bool> rescanning{false}, newcomer_answered{false}, newcomer_took{false};
  std::thread first([&] {
    CQueueMutexes mutexes;
    ASSERT_TRUE(mutexes.TakeInstanceGuard("QuarnCreateReplayProcessVC0300LPT1", kHandOver));
    ASSERT_TRUE(mutexes.TakePortMutex("QuarnQueuewrightLPT1"));
    mutexes.HoldHandOver();
    rescanning = true;
    Sleep(300);
    EXPECT_FALSE(newcomer_answered) << "the newcomer did not wait for the hand-over";
    mutexes.Release();
    mutexes.EndHandOver();  // nothing left to end
  });
  while (!rescanning) Sleep(5);
  std::thread newcomer([&] {
    CQueueMutexes mutexes;
    newcomer_took = mutexes.TakeInstanceGuard("QuarnCreateReplayProcessVC0300LPT1", kHandOver);
    newcomer_answered = true;
  });
  first.join();
  newcomer.join();
  EXPECT_TRUE(newcomer_took);
}

// Between rescans the hand-over mutex is free, and the guard's holder ends
// a newcomer at once; a rescan that goes on with the queue ends the hold.
TEST_F(QueueMutexes, BetweenRescansTheHandOverMutexIsFree) {
  CQueueMutexes mutexes;
  ASSERT_TRUE(mutexes.TakeInstanceGuard("QuarnCreateReplayProcessVC0300LPT1", kHandOver));
  EXPECT_TRUE(FreeForOthers(kHandOver));
  mutexes.HoldHandOver();
  EXPECT_FALSE(FreeForOthers(kHandOver));
  mutexes.EndHandOver();
  EXPECT_TRUE(FreeForOthers(kHandOver));
  EXPECT_FALSE(FreeForOthers("QuarnCreateReplayProcessVC0300LPT1"));
}

TEST_F(QueueMutexes, AnotherVersionWaitsForThePortMutexAndAnAbandonedOneCountsAsTaken) {
  std::atomic<bool> held{false}, waiter_took{false};
  std::thread first([&] {
    CQueueMutexes mutexes;
    ASSERT_TRUE(mutexes.TakeInstanceGuard("QuarnCreateReplayProcessVC0300LPT1", kHandOver));
    ASSERT_TRUE(mutexes.TakePortMutex("QuarnQueuewrightLPT1"));
    held = true;
    Sleep(200);
  });
  while (!held) Sleep(5);
  std::thread other_version([&] {
    CQueueMutexes mutexes;
    ASSERT_TRUE(mutexes.TakeInstanceGuard("QuarnCreateReplayProcessVC0301LPT1", "QuarnReplayHandOverVC0301LPT1"));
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
  EXPECT_TRUE(next.TakeInstanceGuard("QuarnCreateReplayProcessVC0300LPT2", "QuarnReplayHandOverVC0300LPT2"));
  EXPECT_TRUE(next.TakePortMutex("QuarnQueuewrightLPT2"));
}

}  // namespace
}  // namespace jobkeep
