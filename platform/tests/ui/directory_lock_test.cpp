// The lock of the window directory that every windowed process of a machine
// root shares: a process killed at any moment while it contends for it never
// leaves another process asleep on it while it is free.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_mapping.h"
#include "platform/sync.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace platform::ui::testing {
namespace {

using ::platform::testing::ChildProcess;

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct DirectoryUsersBlock {
  std::atomic<std::uint32_t> stop;
  std::atomic<std::uint32_t> failed;  // rounds in which a window call failed
  std::atomic<std::uint64_t> rounds[2];  // of each survivor
};

constexpr const char* kUserClass = "DirectoryUser";
constexpr int kContenderThreads = 4;

// One round of what windowed programs do all the time, each call taking the
// directory's lock: make a window, find it, post to it and take the post,
// ask about it, destroy it. False when a call failed.
bool use_directory(const std::string& title) {
  HWND window = CreateWindowExA(0, kUserClass, title.c_str(), 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (!window) return false;
  bool good = FindWindowA(kUserClass, title.c_str()) == window && PostMessageA(window, WM_USER, 0, 0);
  MSG message;
  good = good && PeekMessageA(&message, window, 0, 0, PM_REMOVE);
  for (int i = 0; i < 64; ++i) good = good && IsWindow(window);
  return DestroyWindow(window) && good;
}

// args: the progress mapping's name and the role: "0" or "1" for a survivor,
// "contender" for the process killed again and again, whose threads tell the
// test through "directory-contender-started" once one of them had a round.
INKHOST_CHILD_MAIN(ui_directory_user) {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, args.at(0).c_str());
  auto* block = mapping ? static_cast<DirectoryUsersBlock*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
  if (!block) return 2;
  WNDCLASSA user_class{0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, kUserClass};
  RegisterClassA(&user_class);
  const std::string& role = args.at(1);
  if (role == "contender") {
    HANDLE started = OpenEventA(EVENT_MODIFY_STATE, FALSE, "directory-contender-started");
    std::vector<std::thread> threads;
    for (int t = 0; t < kContenderThreads; ++t)
      threads.emplace_back([&, t] {
        const std::string title = "contender " + std::to_string(t);
        for (;;) {
          use_directory(title);
          SetEvent(started);
        }
      });
    for (std::thread& thread : threads) thread.join();
    return 0;
  }
  std::atomic<std::uint64_t>& rounds = block->rounds[role == "1" ? 1 : 0];
  const std::string title = "survivor " + role;
  while (!block->stop.load()) {
    if (!use_directory(title)) ++block->failed;
    ++rounds;
  }
  return 0;
}

// Two survivors use the directory in a loop while a contender with several
// threads doing the same is started and killed at a random moment, again and
// again. After each kill no other process starts, since a waiter left asleep
// on a free lock would only wake when someone else contends: both survivors
// must go on within a bound.
TEST_F(UiTest, AContenderKilledAtAnyMomentNeverLeavesASurvivorAsleepOnTheDirectory) {
  constexpr int kKills = 150;
  constexpr std::int64_t kProgressLimitNs = 5'000'000'000;  // generous: a sound lock needs milliseconds
  HANDLE contender_started = CreateEventA(nullptr, FALSE, FALSE, "directory-contender-started");
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DirectoryUsersBlock),
                                     "directory-users");
  ASSERT_NE(mapping, nullptr);
  auto* block = static_cast<DirectoryUsersBlock*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(block, nullptr);
  ChildProcess first("ui_directory_user", {"directory-users", "0"});
  ChildProcess second("ui_directory_user", {"directory-users", "1"});
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  std::int64_t longest_recovery_ns = 0;
  for (int kill = 0; kill < kKills && !HasFailure(); ++kill) {
    {
      ChildProcess contender("ui_directory_user", {"directory-users", "contender"});
      ASSERT_EQ(WaitForSingleObject(contender_started, 20000), WAIT_OBJECT_0);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
      contender.Kill();
      contender.Wait();
    }
    // Two more rounds each: at least one of them began after the kill.
    const std::int64_t killed = steady_ns();
    const std::uint64_t before[2] = {block->rounds[0].load(), block->rounds[1].load()};
    bool went_on[2] = {false, false};
    while (!(went_on[0] && went_on[1]) && steady_ns() - killed < kProgressLimitNs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      for (int i = 0; i < 2; ++i) went_on[i] = block->rounds[i].load() > before[i] + 1;
    }
    longest_recovery_ns = std::max(longest_recovery_ns, steady_ns() - killed);
    for (int i = 0; i < 2; ++i)
      EXPECT_TRUE(went_on[i]) << "kill " << kill << ": survivor " << i << " made "
                              << block->rounds[i].load() - before[i]
                              << " rounds in 5 s after the kill, the other " << block->rounds[1 - i].load() - before[1 - i];
  }
  block->stop.store(1);
  if (HasFailure()) {
    first.Kill();
    second.Kill();
  }
  EXPECT_EQ(first.Wait(), HasFailure() ? 128 + SIGKILL : 0);
  EXPECT_EQ(second.Wait(), HasFailure() ? 128 + SIGKILL : 0);
  EXPECT_EQ(block->failed.load(), 0u);
  std::cout << "longest time until both survivors went on after a kill " << longest_recovery_ns / 1000 << " us\n";
  UnmapViewOfFile(block);
  CloseHandle(mapping);
  CloseHandle(contender_started);
}

}  // namespace
}  // namespace platform::ui::testing
