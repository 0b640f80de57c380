#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/file_mapping.h"
#include "platform/last_error.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/threads.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::ScopedMachineRoot;

// Opens the named mutex, takes it, tells the parent and then never lets go.
INKHOST_CHILD_MAIN(sync_hold_mutex) {
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, args.at(0).c_str());
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, args.at(1).c_str());
  if (!mutex || !ready) return 2;
  if (WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0) return 3;
  SetEvent(ready);
  Sleep(INFINITE);
  return 0;
}

// Waits for the named event once and reports by its exit code.
INKHOST_CHILD_MAIN(sync_wait_event) {
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, args.at(0).c_str());
  if (!event) return 2;
  return WaitForSingleObject(event, 20000) == WAIT_OBJECT_0 ? 0 : 4;
}

// Creates a named event, tells the parent, and waits to be killed.
INKHOST_CHILD_MAIN(sync_hold_event) {
  HANDLE held = CreateEventA(nullptr, TRUE, FALSE, args.at(0).c_str());
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, args.at(1).c_str());
  if (!held || !ready) return 2;
  SetEvent(ready);
  Sleep(INFINITE);
  return 0;
}

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

HANDLE make_mutex(bool named, const char* name) { return CreateMutexA(nullptr, FALSE, named ? name : nullptr); }

struct Named {
  bool named;
  const char* label;
};
// Test listings show the case by its name.
void PrintTo(const Named& c, std::ostream* out) { *out << c.label; }
class MutexTest : public ::testing::TestWithParam<Named> {
 protected:
  ScopedMachineRoot root_;
};

TEST_P(MutexTest, IsRecursiveAndOnlyItsOwnerReleasesIt) {
  HANDLE mutex = make_mutex(GetParam().named, "recursive");
  ASSERT_NE(mutex, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(mutex, 20), WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  }).join();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ReleaseMutex(mutex)) << i;
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
  }).join();
  EXPECT_TRUE(CloseHandle(mutex));
}

TEST_P(MutexTest, OwnerThreadEndingAbandonsItToTheNextWaitOnly) {
  HANDLE mutex = make_mutex(GetParam().named, "abandoned");
  HANDLE other = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  struct Case {
    const char* how;
    DWORD expected;
  };
  for (const Case& c : {Case{"single wait", WAIT_ABANDONED}, Case{"wait any, index 1", WAIT_ABANDONED_0 + 1},
                        Case{"wait all, index 1", WAIT_ABANDONED_0 + 1}}) {
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); }).join();
    DWORD result;
    HANDLE pair[2] = {other, mutex};
    if (std::string(c.how) == "single wait") {
      result = WaitForSingleObject(mutex, 5000);
    } else if (std::string(c.how) == "wait any, index 1") {
      result = WaitForMultipleObjects(2, pair, FALSE, 5000);
    } else {
      SetEvent(other);
      result = WaitForMultipleObjects(2, pair, TRUE, 5000);
      ResetEvent(other);
    }
    EXPECT_EQ(result, c.expected) << c.how;
    // The abandonment is told once; the mutex is now owned normally.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << c.how;
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex)) << c.how;
  }
  CloseHandle(other);
  CloseHandle(mutex);
}

TEST_P(MutexTest, InitialOwnerHoldsItFromCreation) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, GetParam().named ? "initial" : nullptr);
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT); }).join();
  EXPECT_TRUE(ReleaseMutex(mutex));
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
  }).join();
  CloseHandle(mutex);
}

// Two owners wait for each other's mutex; the impatient one times out and lets
// its own go, which the patient one then takes, as soon as it is free.
TEST_P(MutexTest, OwnersWaitingForEachOtherEndWhenOneTimesOut) {
  HANDLE first = make_mutex(GetParam().named, "cycle-first");
  HANDLE second = make_mutex(GetParam().named, "cycle-second");
  std::latch owning(2);
  DWORD impatient_result = WAIT_FAILED;
  DWORD patient_result = WAIT_FAILED;
  std::thread impatient([&] {
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    owning.arrive_and_wait();
    impatient_result = WaitForSingleObject(second, 300);
    ReleaseMutex(first);
  });
  std::thread patient([&] {
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    owning.arrive_and_wait();
    Sleep(50);  // the impatient wait is queued first: this one closes the cycle
    patient_result = WaitForSingleObject(first, 20000);
    ReleaseMutex(first);
    ReleaseMutex(second);
  });
  impatient.join();
  patient.join();
  EXPECT_EQ(impatient_result, WAIT_TIMEOUT);
  EXPECT_EQ(patient_result, WAIT_OBJECT_0);  // long before its 20 s
  CloseHandle(first);
  CloseHandle(second);
}

INSTANTIATE_TEST_SUITE_P(LocalAndNamed, MutexTest, ::testing::Values(Named{false, "local"}, Named{true, "named"}),
                         [](const auto& info) { return std::string(info.param.label); });

// The waits a killed owner must release: one that blocks on the mutex alone
// and one that watches it among other objects.
TEST(NamedMutex, OwnerProcessKilledGivesAbandonedToTheNextWaiter) {
  ScopedMachineRoot root;
  for (bool several : {false, true}) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "port-lock");
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "port-lock-ready");
    HANDLE idle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ChildProcess owner("sync_hold_mutex", {"port-lock", "port-lock-ready"});
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    std::atomic<DWORD> result{WAIT_FAILED};
    std::thread waiter([&] {
      HANDLE pair[2] = {idle, mutex};
      result = several ? WaitForMultipleObjects(2, pair, FALSE, 20000) : WaitForSingleObject(mutex, 20000);
      ReleaseMutex(mutex);
    });
    owner.Kill();
    owner.Wait();
    waiter.join();
    EXPECT_EQ(result.load(), several ? WAIT_ABANDONED_0 + 1 : WAIT_ABANDONED);
    CloseHandle(idle);
    CloseHandle(ready);
    CloseHandle(mutex);
  }
}

// The processes of the stress below: two survivors take and let go in a loop
// while a contender with several threads doing the same is started and killed
// at random moments. Their progress is kept in a named mapping so that the
// test can watch it.
struct SharerProgress {
  std::atomic<std::uint64_t> turns;            // takes, each let go again
  std::atomic<std::int64_t> longest_wait_ns;  // longest wait during which the other survivor had a turn
  std::atomic<std::int64_t> waiting_since_ns;  // 0 while not waiting
  std::atomic<std::uint32_t> abandoned;
  std::atomic<std::uint32_t> failed;  // waits that timed out or failed
};
struct SharerBlock {
  std::atomic<std::uint32_t> stop;
  SharerProgress survivors[2];
};

constexpr DWORD kSharerWaitMs = 30000;
constexpr int kContenderThreads = 4;
constexpr int kSetEvents = 16;

std::string set_event_name(int i) { return "stress-set-" + std::to_string(i); }

// args: mutex name, event name, progress mapping name, how to wait, and the
// role: "0" or "1" for a survivor, "contender" for the one killed. The waits:
// "single" and "several" take the mutex (alone, or among other objects), set
// the event, let the mutex go and close it, as the system's programs do;
// "all" waits for all of the set events at once, which takes nothing but holds
// each event's own lock while it looks at the others.
INKHOST_CHILD_MAIN(sync_stress_sharer) {
  const std::string& mutex_name = args.at(0);
  const std::string& event_name = args.at(1);
  const std::string& how = args.at(3);
  HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, args.at(2).c_str());
  auto* block = mapping ? static_cast<SharerBlock*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
  HANDLE idle = CreateEventA(nullptr, TRUE, FALSE, nullptr);  // never set: the other object of a wait on several
  std::vector<HANDLE> set_events;
  for (int i = 0; i < kSetEvents; ++i) set_events.push_back(OpenEventA(SYNCHRONIZE, FALSE, set_event_name(i).c_str()));
  if (!block || !idle || std::count(set_events.begin(), set_events.end(), nullptr) > 0) return 2;
  const DWORD taken = how == "several" ? WAIT_OBJECT_0 + 1 : WAIT_OBJECT_0;
  const DWORD abandoned = how == "several" ? WAIT_ABANDONED_0 + 1 : WAIT_ABANDONED;
  auto share = [&](SharerProgress* mine, const SharerProgress* other, HANDLE started) {
    while (!block->stop.load()) {
      HANDLE mutex = how == "all" ? nullptr : OpenMutexA(SYNCHRONIZE, FALSE, mutex_name.c_str());
      HANDLE pair[2] = {idle, mutex};
      const std::uint64_t other_turns = other ? other->turns.load() : 0;
      const std::int64_t began = steady_ns();
      if (mine) mine->waiting_since_ns.store(began);
      DWORD result = how == "all"       ? WaitForMultipleObjects(kSetEvents, set_events.data(), TRUE, kSharerWaitMs)
                     : how == "several" ? WaitForMultipleObjects(2, pair, FALSE, kSharerWaitMs)
                                        : WaitForSingleObject(mutex, kSharerWaitMs);
      const std::int64_t waited = steady_ns() - began;
      if (mine) mine->waiting_since_ns.store(0);
      if (result != taken && result != abandoned) {
        if (mine) ++mine->failed;
        CloseHandle(mutex);
        continue;
      }
      if (started) SetEvent(started);
      if (mutex) {
        HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, event_name.c_str());
        SetEvent(event);
        CloseHandle(event);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
      }
      if (mine) {
        if (result == abandoned) ++mine->abandoned;
        if (other->turns.load() != other_turns && waited > mine->longest_wait_ns.load())
          mine->longest_wait_ns.store(waited);
        ++mine->turns;
      }
    }
  };
  if (args.at(4) == "contender") {
    HANDLE started = OpenEventA(EVENT_MODIFY_STATE, FALSE, "stress-contender-started");
    std::vector<std::thread> threads;
    for (int i = 0; i < kContenderThreads; ++i) threads.emplace_back(share, nullptr, nullptr, started);
    for (std::thread& thread : threads) thread.join();
    return 0;
  }
  const int index = args.at(4) == "1" ? 1 : 0;
  share(&block->survivors[index], &block->survivors[1 - index], nullptr);
  return 0;
}

struct StressCase {
  const char* name;
  const char* wait;  // how every process waits, as the sharer above takes it
};
// Test listings show the case by its name.
void PrintTo(const StressCase& c, std::ostream* out) { *out << c.name; }
class KilledContenderStressTest : public ::testing::TestWithParam<StressCase> {};

// What a killed contender was doing when it died never leaves a survivor asleep
// while what it waits for is free: after every kill both survivors go on at
// once, and neither waits long while the other has its turns.
TEST_P(KilledContenderStressTest, NoSurvivorSleepsWhileTheOtherGoesOn) {
  constexpr int kRounds = 100;
  constexpr std::int64_t kProgressLimitNs = 5'000'000'000;  // generous: sound locks need milliseconds
  ScopedMachineRoot root;
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "stress-lock");
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "stress-event");
  HANDLE contender_started = CreateEventA(nullptr, FALSE, FALSE, "stress-contender-started");
  std::vector<HANDLE> set_events;
  for (int i = 0; i < kSetEvents; ++i) set_events.push_back(CreateEventA(nullptr, TRUE, TRUE, set_event_name(i).c_str()));
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharerBlock), "stress-progress");
  ASSERT_NE(mapping, nullptr);
  auto* block = static_cast<SharerBlock*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(block, nullptr);
  auto sharer_args = [&](const char* role) {
    return std::vector<std::string>{"stress-lock", "stress-event", "stress-progress", GetParam().wait, role};
  };
  ChildProcess first("sync_stress_sharer", sharer_args("0"));
  ChildProcess second("sync_stress_sharer", sharer_args("1"));
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  std::int64_t longest_recovery_ns = 0;
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    {
      ChildProcess contender("sync_stress_sharer", sharer_args("contender"));
      ASSERT_EQ(WaitForSingleObject(contender_started, 20000), WAIT_OBJECT_0);
      Sleep(random() % 8);
      contender.Kill();
      contender.Wait();
    }
    // Each survivor has two turns: at least one began after the kill.
    const std::int64_t killed = steady_ns();
    const std::uint64_t before[2] = {block->survivors[0].turns.load(), block->survivors[1].turns.load()};
    bool went_on[2] = {false, false};
    while (!(went_on[0] && went_on[1]) && steady_ns() - killed < kProgressLimitNs) {
      Sleep(1);
      for (int i = 0; i < 2; ++i) went_on[i] = block->survivors[i].turns.load() > before[i] + 1;
    }
    longest_recovery_ns = std::max(longest_recovery_ns, steady_ns() - killed);
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(went_on[i]) << "round " << round << ": survivor " << i << " had "
                              << block->survivors[i].turns.load() - before[i] << " turns in 5 s after the kill, the other "
                              << block->survivors[1 - i].turns.load() - before[1 - i];
    }
  }
  // A survivor still waiting now counts with the wait so far.
  std::int64_t longest_wait_ns = 0;
  for (const SharerProgress& survivor : block->survivors) {
    const std::int64_t since = survivor.waiting_since_ns.load();
    longest_wait_ns = std::max({longest_wait_ns, survivor.longest_wait_ns.load(), since ? steady_ns() - since : 0});
  }
  block->stop.store(1);
  if (HasFailure()) {
    first.Kill();
    second.Kill();
  }
  EXPECT_EQ(first.Wait(), HasFailure() ? 128 + SIGKILL : 0);
  EXPECT_EQ(second.Wait(), HasFailure() ? 128 + SIGKILL : 0);
  for (int i = 0; i < 2; ++i) {
    const SharerProgress& survivor = block->survivors[i];
    longest_wait_ns = std::max(longest_wait_ns, survivor.longest_wait_ns.load());
    EXPECT_EQ(survivor.failed.load(), 0u) << "survivor " << i;
  }
  // Only a killed owner abandons the mutex, and each kill at most once.
  EXPECT_LE(block->survivors[0].abandoned.load() + block->survivors[1].abandoned.load(),
            static_cast<std::uint32_t>(kRounds));
  EXPECT_LT(longest_wait_ns, kProgressLimitNs);
  std::cout << GetParam().name << ": longest wait while the other had turns " << longest_wait_ns / 1000 << " us, "
            << "longest time until both survivors went on after a kill " << longest_recovery_ns / 1000 << " us\n";
  UnmapViewOfFile(block);
  for (HANDLE h : set_events) CloseHandle(h);
  for (HANDLE h : {mapping, contender_started, event, mutex}) CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Waits, KilledContenderStressTest,
                         ::testing::Values(StressCase{"mutex_single_wait", "single"},
                                           StressCase{"mutex_among_several", "several"},
                                           StressCase{"events_all_at_once", "all"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NamedEvent, AutoResetWakesExactlyOneOfTwoWaitingProcesses) {
  ScopedMachineRoot root;
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "one-at-a-time");
  ChildProcess first("sync_wait_event", {"one-at-a-time"});
  ChildProcess second("sync_wait_event", {"one-at-a-time"});
  Sleep(200);  // let both block (an early set would still wake only one)
  EXPECT_TRUE(SetEvent(event));
  int code = -1;
  auto ended = [&] {
    int done = 0;
    for (int i = 0; i < 50; ++i) {
      done = (first.WaitFor(0, code) ? 1 : 0) + (second.WaitFor(0, code) ? 1 : 0);
      if (done >= 1) break;
      Sleep(40);
    }
    Sleep(300);
    return (first.WaitFor(0, code) ? 1 : 0) + (second.WaitFor(0, code) ? 1 : 0);
  };
  EXPECT_EQ(ended(), 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // the set was used up
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  CloseHandle(event);
}

// Threads blocked on an event, counted through the virtual clock's tally of
// blocked waits so that the test knows they are in place.
struct EventCase {
  const char* name;
  BOOL manual_reset;
  bool pulse;
  int woken_by_one_call;
  bool signalled_after;
};
// Test listings show the case by its name.
void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }
class EventWakeTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventWakeTest, WakesTheRightNumberOfWaiters) {
  const EventCase& c = GetParam();
  ScopedMachineRoot root;
  platform::VirtualClock clock;
  HANDLE event = CreateEventA(nullptr, c.manual_reset, FALSE, nullptr);
  constexpr int kWaiters = 3;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i)
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) ++woken;
    });
  ASSERT_TRUE(clock.WaitForBlockedWaiters(kWaiters));
  EXPECT_TRUE(c.pulse ? PulseEvent(event) : SetEvent(event));
  for (int i = 0; i < 2000 && woken < c.woken_by_one_call; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // room for a wrong extra wake
  EXPECT_EQ(woken.load(), c.woken_by_one_call);
  EXPECT_EQ(WaitForSingleObject(event, 0), c.signalled_after ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
  while (woken < kWaiters) {
    SetEvent(event);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (auto& t : waiters) t.join();
  CloseHandle(event);
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventWakeTest,
    ::testing::Values(EventCase{"auto_reset_set_wakes_one", FALSE, false, 1, false},
                      EventCase{"manual_reset_set_wakes_all_and_stays_set", TRUE, false, 3, true},
                      EventCase{"auto_reset_pulse_wakes_one", FALSE, true, 1, false},
                      EventCase{"manual_reset_pulse_wakes_all_and_resets", TRUE, true, 3, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Event, ResetAndPulseWithoutWaitersLeaveItReset) {
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);  // manual: stays set
  EXPECT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(PulseEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  EXPECT_FALSE(SetEvent(mutex));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(mutex);
  CloseHandle(event);
}

TEST(Semaphore, CountsAndRefusesTooManyPosts) {
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 3, nullptr);
  ASSERT_NE(semaphore, nullptr);
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(semaphore);
  struct Bad {
    LONG initial, maximum;
  };
  for (Bad bad : {Bad{0, 0}, Bad{-1, 2}, Bad{3, 2}}) {
    EXPECT_EQ(CreateSemaphoreA(nullptr, bad.initial, bad.maximum, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

// Two auto-reset events and a semaphore; each row says which are signalled,
// how the wait is made and what it returns and leaves behind.
struct MultiCase {
  const char* name;
  bool set0, set1;
  BOOL wait_all;
  DWORD expected;
  bool left0, left1;  // still signalled afterwards
};
// Test listings show the case by its name.
void PrintTo(const MultiCase& c, std::ostream* out) { *out << c.name; }
class WaitMultipleTest : public ::testing::TestWithParam<MultiCase> {};

TEST_P(WaitMultipleTest, TakesWhatTheWaitAsksFor) {
  const MultiCase& c = GetParam();
  HANDLE events[2] = {CreateEventA(nullptr, FALSE, c.set0, nullptr), CreateEventA(nullptr, FALSE, c.set1, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(2, events, c.wait_all, 0), c.expected);
  EXPECT_EQ(WaitForSingleObject(events[0], 0), c.left0 ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(events[1], 0), c.left1 ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
  CloseHandle(events[0]);
  CloseHandle(events[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, WaitMultipleTest,
    ::testing::Values(MultiCase{"any_none_times_out", false, false, FALSE, WAIT_TIMEOUT, false, false},
                      MultiCase{"any_second_gives_index_1", false, true, FALSE, WAIT_OBJECT_0 + 1, false, false},
                      MultiCase{"any_both_takes_lowest_only", true, true, FALSE, WAIT_OBJECT_0, false, true},
                      MultiCase{"all_one_takes_nothing", false, true, TRUE, WAIT_TIMEOUT, false, true},
                      MultiCase{"all_both_takes_both", true, true, TRUE, WAIT_OBJECT_0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaitMultiple, WaitAllCompletesWhenTheLastObjectArrivesAndNotBefore) {
  HANDLE objects[3] = {CreateEventA(nullptr, FALSE, TRUE, nullptr), CreateSemaphoreA(nullptr, 1, 1, nullptr),
                       CreateMutexA(nullptr, FALSE, nullptr)};
  HANDLE mutex_taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE let_go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread owner([&] {
    WaitForSingleObject(objects[2], INFINITE);
    SetEvent(mutex_taken);
    WaitForSingleObject(let_go, INFINITE);
    ReleaseMutex(objects[2]);
  });
  WaitForSingleObject(mutex_taken, INFINITE);
  EXPECT_EQ(WaitForMultipleObjects(3, objects, TRUE, 30), WAIT_TIMEOUT);
  // Nothing was taken meanwhile.
  LONG previous = -1;
  EXPECT_FALSE(ReleaseSemaphore(objects[1], 1, &previous));
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SetEvent(let_go);
  });
  EXPECT_EQ(WaitForMultipleObjects(3, objects, TRUE, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(objects[0], 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(objects[1], 0), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(objects[2]));
  owner.join();
  releaser.join();
  for (HANDLE h : objects) CloseHandle(h);
  CloseHandle(mutex_taken);
  CloseHandle(let_go);
}

TEST(WaitMultiple, RefusesBadArguments) {
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
  HANDLE stale = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(stale);
  struct Case {
    const char* name;
    std::vector<HANDLE> handles;
    BOOL wait_all;
    DWORD error;
  };
  std::vector<Case> cases{
      {"no handles", {}, FALSE, ERROR_INVALID_PARAMETER},
      {"too many handles", std::vector<HANDLE>(MAXIMUM_WAIT_OBJECTS + 1, event), FALSE, ERROR_INVALID_PARAMETER},
      {"closed handle", {event, stale}, FALSE, ERROR_INVALID_HANDLE},
      {"a mapping cannot be waited on", {mapping}, FALSE, ERROR_INVALID_HANDLE},
      {"the same object twice in a wait for all", {event, event}, TRUE, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(c.handles.size()), c.handles.data(), c.wait_all, 0), WAIT_FAILED)
        << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  EXPECT_EQ(WaitForSingleObject(stale, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE twice[2] = {event, event};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);  // fine when any will do
  CloseHandle(mapping);
  CloseHandle(event);
}

// Create on each kind: a fresh object clears the last error, a second create
// reports ERROR_ALREADY_EXISTS and reaches the same object, open finds it, and
// another kind cannot use its name.
TEST(NamedObjects, CreateOpenAndKindClashes) {
  ScopedMachineRoot root;
  SetLastError(1234);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "shared-name");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE again = CreateEventA(nullptr, FALSE, TRUE, "shared-name");  // the initial state is ignored
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);  // manual reset, as created first

  struct Clash {
    const char* name;
    HANDLE (*open)(const char*);
    DWORD error;
  };
  const Clash clashes[] = {
      {"create mutex", [](const char* n) { return CreateMutexA(nullptr, FALSE, n); }, ERROR_INVALID_HANDLE},
      {"create semaphore", [](const char* n) { return CreateSemaphoreA(nullptr, 0, 1, n); }, ERROR_INVALID_HANDLE},
      {"create mapping",
       [](const char* n) { return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, n); },
       ERROR_INVALID_HANDLE},
      {"open mutex", [](const char* n) { return OpenMutexA(SYNCHRONIZE, FALSE, n); }, ERROR_INVALID_HANDLE},
      {"open mapping", [](const char* n) { return OpenFileMappingA(FILE_MAP_READ, FALSE, n); }, ERROR_INVALID_HANDLE},
  };
  for (const Clash& c : clashes) {
    EXPECT_EQ(c.open("shared-name"), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  struct Absent {
    const char* name;
    HANDLE (*open)(const char*);
  };
  const Absent absent[] = {
      {"event", [](const char* n) { return OpenEventA(SYNCHRONIZE, FALSE, n); }},
      {"mutex", [](const char* n) { return OpenMutexA(SYNCHRONIZE, FALSE, n); }},
      {"semaphore", [](const char* n) { return OpenSemaphoreA(SYNCHRONIZE, FALSE, n); }},
      {"mapping", [](const char* n) { return OpenFileMappingA(FILE_MAP_READ, FALSE, n); }},
      {"different case", [](const char* n) { return OpenEventA(SYNCHRONIZE, FALSE, n); }},
  };
  for (const Absent& a : absent) {
    EXPECT_EQ(a.open(std::string(a.name) == "different case" ? "SHARED-NAME" : "never-made"), nullptr) << a.name;
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << a.name;
  }
  HANDLE opened = OpenEventA(EVENT_ALL_ACCESS, FALSE, "shared-name");
  EXPECT_NE(opened, nullptr);
  // The object lives until its last handle closes; then the name is free.
  CloseHandle(event);
  CloseHandle(again);
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
  CloseHandle(opened);
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "shared-name"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "shared-name");
  EXPECT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(mutex);
}

TEST(NamedObjects, AKilledHolderNoLongerKeepsTheObject) {
  ScopedMachineRoot root;
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "holder-ready");
  ChildProcess holder("sync_hold_event", {"held-by-child", "holder-ready"});
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  HANDLE seen = OpenEventA(SYNCHRONIZE, FALSE, "held-by-child");
  ASSERT_NE(seen, nullptr);
  CloseHandle(seen);
  holder.Kill();
  holder.Wait();
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "held-by-child"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  CloseHandle(ready);
}

TEST(NamedObjects, TwoMachineRootsNeverMeet) {
  HANDLE first;
  {
    ScopedMachineRoot one;
    first = CreateEventA(nullptr, TRUE, FALSE, "same-name");
    ASSERT_NE(first, nullptr);
    ScopedMachineRoot two;
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "same-name"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  }
  CloseHandle(first);
}

}  // namespace
