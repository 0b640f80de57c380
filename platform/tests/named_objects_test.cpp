#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/internal/object_table.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/testing/memory_lender.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::ScopedMachineRoot;
namespace table = platform::object_table;

// Makes a named event, then, holding the shared table's lock, leaves it live
// without holders and dies: what a process killed inside a release (between
// clearing its hold and destroying the object) leaves behind.
INKHOST_CHILD_MAIN(objects_die_inside_a_release) {
  const std::string& name = args.at(0);
  if (!CreateEventA(nullptr, TRUE, FALSE, name.c_str())) return 2;
  auto path = platform::MachineRoot() / "state" / table::kTableFileName;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return 3;
  void* memory = mmap(nullptr, sizeof(table::Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return 4;
  auto* shared = static_cast<table::Table*>(memory);
  pthread_mutex_lock(&shared->header.table_lock);
  bool found = false;
  for (auto& entry : shared->objects) {
    if (entry.status != table::kSlotLive || entry.name_length != name.size() ||
        std::memcmp(entry.name, name.data(), name.size()) != 0)
      continue;
    std::memset(entry.holders, 0, sizeof entry.holders);
    found = true;
  }
  _exit(found ? 0 : 5);
}

TEST(NamedObjects, AnObjectLeftUnheldByAProcessThatDiedHoldingTheTableGoesWithIt) {
  ScopedMachineRoot root;
  // This process stays attached, so the table outlives the child as it is.
  HANDLE kept = CreateEventA(nullptr, TRUE, FALSE, "kept-by-the-test");
  ASSERT_NE(kept, nullptr);
  ChildProcess child("objects_die_inside_a_release", {"left-unheld"});
  ASSERT_EQ(child.Wait(), 0);

  SetLastError(0);
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "left-unheld"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The table stays usable: the name can be made again, afresh.
  HANDLE again = CreateEventA(nullptr, TRUE, FALSE, "left-unheld");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE still = OpenEventA(SYNCHRONIZE, FALSE, "kept-by-the-test");
  EXPECT_NE(still, nullptr);
  CloseHandle(still);
  CloseHandle(again);
  CloseHandle(kept);
}

// Holds a named mutex, starts a process that shares its memory, writes that
// process's id to a file and signals the test.
INKHOST_CHILD_MAIN(objects_hold_and_lend_memory) {
  HANDLE held = CreateMutexA(nullptr, TRUE, args.at(0).c_str());
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, args.at(1).c_str());
  if (!held || !ready) return 2;
  const pid_t lender = platform::testing::StartMemoryLender();
  if (lender < 0) return 4;
  std::ofstream(args.at(2)) << lender << '\n';
  SetEvent(ready);
  Sleep(INFINITE);
  return 0;
}

TEST(NamedObjects, AKilledHolderIsGoneOnceReapedThoughAnotherProcessStillHasItsMemory) {
  if (!platform::testing::MemoryLendingWorks()) GTEST_SKIP() << "no process can share memory under this sanitizer";
  ScopedMachineRoot root;
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "lender-ready");
  ASSERT_NE(ready, nullptr);
  const auto pid_file = root.path() / "lender.pid";
  ChildProcess holder("objects_hold_and_lend_memory", {"held-by-the-killed", "lender-ready", pid_file.string()});
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  pid_t lender = 0;
  std::ifstream(pid_file) >> lender;
  platform::testing::KillAtEnd end_lender(lender);
  ASSERT_GT(lender, 0);
  holder.Kill();
  holder.Wait();

  SetLastError(0);
  HANDLE left = OpenMutexA(SYNCHRONIZE, FALSE, "held-by-the-killed");
  EXPECT_EQ(left, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  if (left) CloseHandle(left);
  HANDLE again = CreateMutexA(nullptr, FALSE, "held-by-the-killed");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(again);
  CloseHandle(ready);
}

}  // namespace
