// OpenThread: a running thread of this machine root by its id, in this
// process or another, and no thread once it has ended or outside the root.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/threads.h"

namespace {

// Publishes its thread id in the machine root and waits to be killed.
INKHOST_CHILD_MAIN(publish_thread_id) {
  // Written under a temporary name and then renamed, so a reader that sees "thread-id" finds the
  // whole number in it.
  std::ofstream(platform::StateFolder() / "thread-id.tmp") << GetCurrentThreadId();
  std::filesystem::rename(platform::StateFolder() / "thread-id.tmp", platform::StateFolder() / "thread-id");
  Sleep(INFINITE);
  return 0;
}

// The starting value is neither 0 nor STILL_ACTIVE, so a call that leaves the code untouched can't
// pass for a finished or a running thread.
DWORD ExitCode(HANDLE thread) {
  DWORD code = 12345;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  return code;
}

TEST(OpenThread, AThreadOfThisProcessRunsUntilItEnds) {
  platform::testing::ScopedMachineRoot root;
  HANDLE self = OpenThread(THREAD_QUERY_INFORMATION, FALSE, GetCurrentThreadId());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(ExitCode(self), STILL_ACTIVE);
  CloseHandle(self);

  // Zero means the worker hasn't stored its id yet; `leave` keeps the worker running until its
  // handle has been opened and checked.
  std::atomic<DWORD> id{0};
  std::atomic<bool> leave{false};
  std::thread worker([&] {
    id = GetCurrentThreadId();
    while (!leave) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!id) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  HANDLE opened = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(ExitCode(opened), STILL_ACTIVE);
  leave = true;
  worker.join();
  // The handle opened while the thread ran still gives its exit code after the join, though the id
  // can no longer be opened below.
  EXPECT_EQ(ExitCode(opened), 0u) << "an ended thread is no longer active";
  CloseHandle(opened);
  SetLastError(0);
  EXPECT_EQ(OpenThread(THREAD_QUERY_INFORMATION, FALSE, id), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(OpenThread, AThreadOfAnotherProcessOfTheRootUntilItIsKilled) {
  platform::testing::ScopedMachineRoot root;
  // The folders are made before the child starts, because the child writes into the state folder
  // without creating it.
  platform::EnsureMachineRootLayout();
  platform::testing::ChildProcess child("publish_thread_id");
  const auto published = platform::StateFolder() / "thread-id";
  // Polls for up to 1000 times 10 ms, about ten seconds. If the file never appears, the read
  // leaves `id` at 0 and the assertion stops the test.
  for (int i = 0; i < 1000 && !std::filesystem::exists(published); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  DWORD id = 0;
  std::ifstream(published) >> id;
  ASSERT_NE(id, 0u);
  HANDLE opened = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(ExitCode(opened), STILL_ACTIVE);
  child.Kill();
  // Waits for the killed child to be gone before looking at its thread. The exit code isn't fixed
  // here, only that it is no longer STILL_ACTIVE.
  child.Wait();
  EXPECT_NE(ExitCode(opened), STILL_ACTIVE);
  CloseHandle(opened);
  EXPECT_EQ(OpenThread(THREAD_QUERY_INFORMATION, FALSE, id), nullptr);
}

TEST(OpenThread, NoThreadOutsideTheRootOrWithoutAnId) {
  platform::testing::ScopedMachineRoot root;
  EXPECT_EQ(OpenThread(THREAD_QUERY_INFORMATION, FALSE, 0), nullptr);
  // The host's first process belongs to no machine root of ours.
  EXPECT_EQ(OpenThread(THREAD_QUERY_INFORMATION, FALSE, 1), nullptr);
}

}  // namespace
