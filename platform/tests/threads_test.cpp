/*
 * Runs real threads through the Windows thread calls and checks exit codes, suspension counts,
 * priorities and the lifecycle hook. The start routines take their orders from a Shared object on
 * the test's stack and report back through it, so a test waits for its thread to end before that
 * object goes. Suspension is checked by watching a counter stand still or move on. Where a thread
 * must first get going, the tests poll instead of trusting a fixed delay.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/last_error.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sanitizer_build.h"
#include "platform/threads.h"

namespace {

struct Shared {
  std::atomic<long> counter{0};
  std::atomic<bool> stop{false};
  HANDLE event = nullptr;
  // Not atomic: the thread writes it before its wait, and the test reads it only after the thread
  // has ended.
  DWORD id_seen = 0;
};

// Keeps the counter moving for as long as the thread really runs, so a still counter means a
// suspended thread. The exit code 7 shows that the routine returned normally.
DWORD WINAPI count_until_stopped(LPVOID parameter) {
  auto* shared = static_cast<Shared*>(parameter);
  while (!shared->stop.load()) shared->counter.fetch_add(1);
  return 7;
}

// Stays alive until the event is set; the counter then tells whether it got past the wait.
DWORD WINAPI wait_then_count(LPVOID parameter) {
  auto* shared = static_cast<Shared*>(parameter);
  shared->id_seen = GetCurrentThreadId();
  WaitForSingleObject(shared->event, INFINITE);
  shared->counter.fetch_add(1);
  return 11;
}

// The exit code must come from ExitThread, 99, and not from the return below it.
DWORD WINAPI exit_early(LPVOID) {
  ExitThread(99);
  return 0;  // never reached
}

// Returns the count once two samples 20 ms apart agree, or -1 if it still moves after 200 samples,
// about four seconds. Only useful for a thread that counts without pause, since a slow one would
// look suspended.
long settled_count(Shared& shared) {
  // A suspension takes effect asynchronously: wait until the count stands still.
  long previous = -1;
  for (int i = 0; i < 200; ++i) {
    long now = shared.counter.load();
    if (now == previous) return now;
    previous = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

TEST(Threads, RunReportExitCodesAndCanBeWaitedOn) {
  Shared shared;
  // Manual reset: once set it stays set, so the thread passes its wait even if it gets there late.
  shared.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, wait_then_count, &shared, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  HANDLE both[2] = {thread, shared.event};
  // Waits for either one. Neither the thread nor the event is signalled yet, so the time must run
  // out.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 20), WAIT_TIMEOUT);
  SetEvent(shared.event);
  EXPECT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
  EXPECT_EQ(shared.id_seen, id);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 11u);
  CloseHandle(thread);

  HANDLE exiting = CreateThread(nullptr, 0, exit_early, nullptr, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(exiting, 20000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(exiting, &code));
  EXPECT_EQ(code, 99u);
  CloseHandle(exiting);
  CloseHandle(shared.event);
  // The handle is closed by now, so the exit code can no longer be asked for.
  EXPECT_FALSE(GetExitCodeThread(exiting, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Threads, CreatedSuspendedRunsOnlyWhenResumed) {
  Shared shared;
  HANDLE thread = CreateThread(nullptr, 0, count_until_stopped, &shared, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
  EXPECT_EQ(shared.counter.load(), 0);
  // ResumeThread returns the suspension count from before the call: 1 for a thread created
  // suspended, 0 for one already running.
  EXPECT_EQ(ResumeThread(thread), 1u);
  while (shared.counter.load() == 0) std::this_thread::yield();
  EXPECT_EQ(ResumeThread(thread), 0u);  // not suspended any more
  shared.stop = true;
  EXPECT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 7u);
  CloseHandle(thread);
}

TEST(Threads, SuspendStopsARunningThreadUntilEveryResume) {
  Shared shared;
  HANDLE thread = CreateThread(nullptr, 0, count_until_stopped, &shared, 0, nullptr);
  while (shared.counter.load() == 0) std::this_thread::yield();
  // Suspensions add up. The calls return the earlier counts 0 and 1 and leave the count at 2, so
  // the resumes below return 2 and then 1, and only the second lets the thread run.
  EXPECT_EQ(SuspendThread(thread), 0u);
  EXPECT_EQ(SuspendThread(thread), 1u);
  long stopped_at = settled_count(shared);
  ASSERT_GE(stopped_at, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(shared.counter.load(), stopped_at);
  EXPECT_EQ(ResumeThread(thread), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(shared.counter.load(), stopped_at);  // one suspension is left
  EXPECT_EQ(ResumeThread(thread), 1u);
  while (shared.counter.load() == stopped_at) std::this_thread::yield();
  shared.stop = true;
  EXPECT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
  CloseHandle(thread);
}

TEST(Threads, ASuspendedWaiterDoesNotFinishUntilResumed) {
  Shared shared;
  shared.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, wait_then_count, &shared, 0, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(SuspendThread(thread), 0u);
  // The event is set while its waiter is suspended. The waiter must neither count nor end before
  // the resume, and must then still find the event set.
  SetEvent(shared.event);
  EXPECT_EQ(WaitForSingleObject(thread, 100), WAIT_TIMEOUT);
  EXPECT_EQ(shared.counter.load(), 0);
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(shared.counter.load(), 1);
  CloseHandle(thread);
  CloseHandle(shared.event);
}

DWORD WINAPI suspend_self(LPVOID parameter) {
  auto* shared = static_cast<Shared*>(parameter);
  SuspendThread(GetCurrentThread());
  shared->counter = 1;
  return 0;
}

TEST(Threads, AThreadCanSuspendItself) {
  Shared shared;
  HANDLE thread = CreateThread(nullptr, 0, suspend_self, &shared, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 100), WAIT_TIMEOUT);
  // On a busy machine the thread may not have reached its own suspension yet:
  // a resume before it would leave it suspended for good.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  DWORD count = 0;
  // A result of 0 means the thread had not suspended itself yet, so this suspension is undone and
  // tried again. A result of 1 means its own suspension is in place and the count is now 2.
  while ((count = SuspendThread(thread)) == 0 && std::chrono::steady_clock::now() < deadline) {
    ResumeThread(thread);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(count, 1u) << "the thread never suspended itself";
  // Takes back only the suspension added by the loop; the thread's own remains, so the counter
  // must still be 0.
  EXPECT_EQ(ResumeThread(thread), 2u);
  EXPECT_EQ(shared.counter.load(), 0);
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(shared.counter.load(), 1);
  CloseHandle(thread);
}

TEST(Threads, PriorityIsKeptAndCheckedPerThread) {
  Shared shared;
  shared.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, wait_then_count, &shared, CREATE_SUSPENDED, nullptr);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  // Ends on a value other than normal, so the later checks can tell that refused values changed
  // nothing and that this thread's own priority was not touched.
  for (int priority : {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                       THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL,
                       THREAD_PRIORITY_LOWEST}) {
    EXPECT_TRUE(SetThreadPriority(thread, priority)) << priority;
    EXPECT_EQ(GetThreadPriority(thread), priority);
  }
  // Values in the gaps: 3 and 14 lie between highest (2) and time critical (15), -3 between idle
  // (-15) and lowest (-2), and 16 is above them all.
  for (int bad : {3, -3, 14, 16}) {
    EXPECT_FALSE(SetThreadPriority(thread, bad)) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
  SetEvent(shared.event);
  ResumeThread(thread);
  EXPECT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
  CloseHandle(thread);
  CloseHandle(shared.event);
  EXPECT_EQ(SuspendThread(thread), static_cast<DWORD>(-1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

std::atomic<int> g_attached{0};
std::atomic<int> g_detached{0};

TEST(Threads, LifecycleHookSeesEveryStartAndEnd) {
  platform::SetThreadLifecycleHook([](bool starting) { ++(starting ? g_attached : g_detached); });
  // Exits with 0 only if exactly one start was counted before its routine ran, so it must be the
  // first thread created under the hook.
  HANDLE normal = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return g_attached.load() == 1 ? 0 : 1; }, nullptr, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(normal, 20000), WAIT_OBJECT_0);
  // Leaving through ExitThread must be reported to the hook just like a normal return.
  HANDLE exiting = CreateThread(nullptr, 0, exit_early, nullptr, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(exiting, 20000), WAIT_OBJECT_0);
  platform::SetThreadLifecycleHook(nullptr);
  DWORD code = 9;
  GetExitCodeThread(normal, &code);
  EXPECT_EQ(code, 0u);  // attached before its start routine ran
  EXPECT_EQ(g_attached.load(), 2);
  EXPECT_EQ(g_detached.load(), 2);
  CloseHandle(normal);
  CloseHandle(exiting);
}

// Creates, sets, waits on and closes a named event without pause, so that a suspension can land
// inside any of these calls. The zero timeout keeps the wait from blocking if another user of the
// same name took the signal first.
DWORD WINAPI churn_objects(LPVOID parameter) {
  auto* shared = static_cast<Shared*>(parameter);
  while (!shared->stop.load()) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "churn");
    SetEvent(event);
    WaitForSingleObject(event, 0);
    CloseHandle(event);
    shared->counter.fetch_add(1);
  }
  return 0;
}

// A thread suspended at random points of its calls into the layer (handle
// table, object table, object states) never holds up another thread there.
TEST(Threads, ASuspendedThreadNeverBlocksOthersInsideTheLayer) {
  if (platform::testing::kAddressSanitizerBuild) {
    // The sanitizer's allocator takes process-wide locks inside malloc and free,
    // where a suspended thread may hold them (as with any heap lock).
    GTEST_SKIP() << "allocator locks of the sanitizer runtime";
  }
  platform::testing::ScopedMachineRoot root;
  Shared shared;
  HANDLE thread = CreateThread(nullptr, 0, churn_objects, &shared, 0, nullptr);
  while (shared.counter.load() == 0) std::this_thread::yield();
  // Each round stops the thread wherever it happens to be; many rounds reach many different
  // points.
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(SuspendThread(thread), 0u);
    std::atomic<bool> done{false};
    // Uses the same event name as the suspended thread, so both meet at the same object, then an
    // unnamed mutex that it owns from creation and releases.
    std::thread other([&] {
      HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "churn");
      SetEvent(event);
      WaitForSingleObject(event, 0);
      CloseHandle(event);
      HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
      ReleaseMutex(mutex);
      CloseHandle(mutex);
      done = true;
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    EXPECT_TRUE(done.load()) << "blocked by the suspended thread in round " << i;
    // Resumed before the join: if the other thread is blocked by the suspended one, joining first
    // would never return.
    EXPECT_EQ(ResumeThread(thread), 1u);
    other.join();
    if (!done.load()) break;
    // Waits for a full pass of the loop, so the next round does not stop the thread at the same
    // spot.
    long before = shared.counter.load();
    while (shared.counter.load() == before) std::this_thread::yield();  // it really runs again
  }
  shared.stop = true;
  EXPECT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
  CloseHandle(thread);
}

}  // namespace
