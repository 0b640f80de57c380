#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/file_mapping.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::ScopedMachineRoot;

// Creates or opens the named mapping, writes its text at the start when it
// made it, signals the ready event, then waits for its finish event (or to be
// killed) and exits, closing everything.
INKHOST_CHILD_MAIN(map_hold) {
  const std::string& name = args.at(0);
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, name.c_str());
  if (!mapping) return 2;
  bool created = GetLastError() != ERROR_ALREADY_EXISTS;
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  if (!view) return 3;
  if (created) std::strcpy(view, args.at(1).c_str());
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, (name + "-ready").c_str());
  HANDLE finish = OpenEventA(SYNCHRONIZE, FALSE, args.at(2).c_str());
  if (!ready || !finish) return 4;
  SetEvent(ready);
  WaitForSingleObject(finish, INFINITE);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  return 0;
}

std::string read_mapping(const char* name) {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
  if (!mapping) return "<absent>";
  auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  std::string text = view ? std::string(view) : "<no view>";
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  return text;
}

// Two processes hold the mapping in turn; the mapping survives its creator as
// long as anyone holds it, however the holders end, and is gone afterwards.
struct LifetimeCase {
  const char* name;
  bool kill_holders;
  bool parent_holds;
};
// Test listings show the case by its name.
void PrintTo(const LifetimeCase& c, std::ostream* out) { *out << c.name; }
class MappingLifetimeTest : public ::testing::TestWithParam<LifetimeCase> {};

TEST_P(MappingLifetimeTest, LivesUntilTheLastHolderIsGone) {
  const LifetimeCase& c = GetParam();
  ScopedMachineRoot root;
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "pipe-ready");
  HANDLE finish_creator = CreateEventA(nullptr, TRUE, FALSE, "creator-finish");
  HANDLE finish_reader = CreateEventA(nullptr, TRUE, FALSE, "reader-finish");
  HANDLE parent_handle = nullptr;
  {
    ChildProcess creator("map_hold", {"pipe", "written by the creator", "creator-finish"});
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    ChildProcess reader("map_hold", {"pipe", "unused", "reader-finish"});
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    if (c.parent_holds) parent_handle = OpenFileMappingA(FILE_MAP_READ, FALSE, "pipe");
    // The creator goes; the reader still holds the mapping and its text.
    if (c.kill_holders) creator.Kill();
    else SetEvent(finish_creator);
    creator.Wait();
    EXPECT_EQ(read_mapping("pipe"), "written by the creator");
    if (c.kill_holders) reader.Kill();
    else SetEvent(finish_reader);
    reader.Wait();
  }
  if (c.parent_holds) {
    EXPECT_EQ(read_mapping("pipe"), "written by the creator");
    CloseHandle(parent_handle);
  }
  EXPECT_EQ(read_mapping("pipe"), "<absent>");
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "pipe"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A new mapping of the same name is fresh and zeroed.
  HANDLE fresh = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, "pipe");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  auto* view = static_cast<const char*>(MapViewOfFile(fresh, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[0], 0);
  UnmapViewOfFile(view);
  CloseHandle(fresh);
  CloseHandle(ready);
  CloseHandle(finish_creator);
  CloseHandle(finish_reader);
}

INSTANTIATE_TEST_SUITE_P(Holders, MappingLifetimeTest,
                         ::testing::Values(LifetimeCase{"holders_exit", false, false},
                                           LifetimeCase{"holders_killed", true, false},
                                           LifetimeCase{"holders_killed_parent_holds_on", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileMapping, AViewKeepsTheMappingAliveAfterItsHandleCloses) {
  ScopedMachineRoot root;
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, "viewed");
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 100));
  ASSERT_NE(view, nullptr);
  std::strcpy(view, "kept");
  CloseHandle(mapping);
  EXPECT_EQ(read_mapping("viewed"), "kept");
  EXPECT_TRUE(FlushViewOfFile(view + 10, 5));
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_EQ(read_mapping("viewed"), "<absent>");
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

// Views mapped and unmapped in turn, as callers holding a view for one
// operation do: each shows the data as it stands, two views at once have
// addresses of their own, and a mapping made again under a gone one's name
// shows its own fresh memory.
TEST(FileMapping, ViewsMappedInTurnShowTheCurrentDataOfTheirOwnMapping) {
  ScopedMachineRoot root;
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, "turns");
  HANDLE writer = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, "turns");
  auto* write = static_cast<char*>(MapViewOfFile(writer, FILE_MAP_WRITE, 0, 0, 64));
  ASSERT_NE(write, nullptr);
  for (const char* text : {"first", "second", "third"}) {
    std::strcpy(write, text);
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 64));
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view, text);
    auto* both = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 64));
    EXPECT_NE(both, view);
    EXPECT_STREQ(both, text);
    EXPECT_TRUE(UnmapViewOfFile(both));
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(view));
  }
  UnmapViewOfFile(write);
  CloseHandle(writer);
  CloseHandle(mapping);
  for (int round = 0; round < 3; ++round) {
    HANDLE again = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, "turns");
    ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
    auto* view = static_cast<char*>(MapViewOfFile(again, FILE_MAP_WRITE, 0, 0, 64));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], '\0') << "round " << round;
    std::strcpy(view, "old");
    UnmapViewOfFile(view);
    CloseHandle(again);
  }
}

// A mapping closed by its last holder and made again under its name, in this
// process or another, of the same size or not: each new one reads as zeros,
// every process that holds it sees the same memory, and what is left of
// closed mappings stays within a few segments and goes with the processes.
constexpr DWORD kKeptSize = 137000;  // the size of the status programs' short window table

// The host segments of the current machine root's mappings.
int SegmentsOfThisRoot() {
  const std::string prefix = "inkhost-" + platform::MachineRootToken() + "-";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm"))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) ++count;
  return count;
}

// Creates the mapping: 'f' when it read as fresh zeros (else 'o'), then
// writes the text and closes it, or keeps it open until told to finish.
INKHOST_CHILD_MAIN(remake_mapping) {
  const std::string& name = args.at(0);
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kKeptSize, name.c_str());
  if (!mapping || GetLastError() == ERROR_ALREADY_EXISTS) return 2;
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kKeptSize));
  if (!view) return 3;
  bool zeros = true;
  for (DWORD i = 0; i < kKeptSize; ++i) zeros = zeros && view[i] == 0;
  std::strcpy(view, args.at(1).c_str());
  UnmapViewOfFile(view);
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, (name + "-ready").c_str());
  if (args.size() > 2) {
    HANDLE finish = OpenEventA(SYNCHRONIZE, FALSE, args.at(2).c_str());
    SetEvent(ready);
    WaitForSingleObject(finish, INFINITE);
  }
  CloseHandle(mapping);
  if (args.size() <= 2) {
    SetEvent(ready);
    Sleep(INFINITE);  // killed by the test, its closed mapping still listed
  }
  return zeros ? 0 : 1;
}

// Makes the mapping, checks it reads as zeros, writes the text, closes it.
::testing::AssertionResult MakeFreshAndWrite(const char* name, DWORD size, const char* text) {
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
  if (!mapping) return ::testing::AssertionFailure() << "not made: " << GetLastError();
  if (GetLastError() != ERROR_SUCCESS) return ::testing::AssertionFailure() << "not fresh";
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (!view) return ::testing::AssertionFailure() << "no view";
  DWORD first_set = size;
  for (DWORD i = 0; i < size && first_set == size; ++i)
    if (view[i] != 0) first_set = i;
  std::strcpy(view, text);
  view[size - 1] = 'e';
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  if (first_set != size) return ::testing::AssertionFailure() << "byte " << first_set << " of " << size << " was set";
  return ::testing::AssertionSuccess();
}

TEST(FileMappingRemade, EveryRemadeMappingIsFreshWhateverItsSizeOrKind) {
  ScopedMachineRoot root;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(MakeFreshAndWrite("table", kKeptSize, "first"));
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "table"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(read_mapping("table"), "<absent>");
    EXPECT_TRUE(MakeFreshAndWrite("table", kKeptSize, "second"));
    EXPECT_TRUE(MakeFreshAndWrite("table", kKeptSize + 4096, "larger"));
    EXPECT_TRUE(MakeFreshAndWrite("table", kKeptSize, "smaller again"));
    EXPECT_TRUE(MakeFreshAndWrite("table", 4 << 20, "too large to keep"));
  }
  // The name is free for another kind of object.
  EXPECT_TRUE(MakeFreshAndWrite("table", kKeptSize, "last"));
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "table");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(mutex);
  EXPECT_TRUE(MakeFreshAndWrite("table", kKeptSize, "after the mutex"));
  // A view held while the mapping is made again shows the same memory.
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kKeptSize, "table");
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[0], 0);
  HANDLE other = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kKeptSize, "table");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  auto* second = static_cast<char*>(MapViewOfFile(other, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(second, nullptr);
  std::strcpy(second, "shared");
  EXPECT_STREQ(view, "shared");
  UnmapViewOfFile(second);
  UnmapViewOfFile(view);
  CloseHandle(other);
  CloseHandle(mapping);
}

TEST(FileMappingRemade, AnotherProcessRemakingItGetsFreshMemoryThatBothSee) {
  ScopedMachineRoot root;
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "table-ready");
  HANDLE finish = CreateEventA(nullptr, TRUE, FALSE, "table-finish");
  // Closed here, made again by the child: fresh, and this process sees what
  // the child writes.
  EXPECT_TRUE(MakeFreshAndWrite("table", kKeptSize, "the parent's"));
  {
    ChildProcess child("remake_mapping", {"table", "the child's", "table-finish"});
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(read_mapping("table"), "the child's");
    SetEvent(finish);
    EXPECT_EQ(child.Wait(), 0) << "the child found the parent's bytes";
  }
  // Closed by the child, which has ended: gone (before any other process
  // looks), and fresh when made here again.
  EXPECT_EQ(SegmentsOfThisRoot(), 0) << "an ended process left its closed mapping";
  EXPECT_EQ(read_mapping("table"), "<absent>");
  ResetEvent(finish);
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kKeptSize, "table");
  ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[0], 0);
  std::strcpy(view, "held by the parent");
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  // Made again here and held: the child opening it sees this memory.
  mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kKeptSize, "table");
  view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[0], 0);
  std::strcpy(view, "made again here");
  {
    ChildProcess reader("map_hold", {"table", "unused", "table-finish"});
    HANDLE reader_ready = OpenEventA(SYNCHRONIZE, FALSE, "table-ready");
    ASSERT_EQ(WaitForSingleObject(reader_ready, 20000), WAIT_OBJECT_0);
    CloseHandle(reader_ready);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    EXPECT_EQ(read_mapping("table"), "made again here");
    SetEvent(finish);
    EXPECT_EQ(reader.Wait(), 0);
  }
  CloseHandle(ready);
  CloseHandle(finish);
}

TEST(FileMappingRemade, ClosedMappingsLeaveFewSegmentsAndNoneAfterAKilledProcess) {
  ScopedMachineRoot root;
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(MakeFreshAndWrite(("table " + std::to_string(i)).c_str(), 4096, "x"));
  EXPECT_LE(SegmentsOfThisRoot(), 4);
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(MakeFreshAndWrite(("table " + std::to_string(i)).c_str(), 4096, "y"));
  // A killed process's closed mapping goes when the next process looks.
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "killed-ready");
  const int before = SegmentsOfThisRoot();
  ChildProcess child("remake_mapping", {"killed", "closed, then killed"});
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(SegmentsOfThisRoot(), before + 1);
  child.Kill();
  child.Wait();
  HANDLE look = CreateMutexA(nullptr, FALSE, "any named object");
  EXPECT_EQ(SegmentsOfThisRoot(), before);
  EXPECT_TRUE(MakeFreshAndWrite("killed", kKeptSize, "made after the kill"));
  CloseHandle(look);
  CloseHandle(ready);
}

// Nothing restarts a removed test root, so removing it must take its
// segments along: mappings kept after their close and ones left open.
TEST(FileMappingRemade, ARemovedTestRootLeavesNoSegment) {
  std::string token;
  HANDLE left_open = nullptr;
  {
    ScopedMachineRoot root;
    token = platform::MachineRootToken();
    EXPECT_TRUE(MakeFreshAndWrite("kept after its close", 4096, "x"));
    left_open = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "left open");
    ASSERT_NE(left_open, nullptr);
    EXPECT_EQ(SegmentsOfThisRoot(), 2);
  }
  int left = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm"))
    if (entry.path().filename().string().starts_with("inkhost-" + token + "-")) ++left;
  EXPECT_EQ(left, 0);
}

TEST(FileMapping, SecondCreateReachesTheSameMemoryWithItsSize) {
  ScopedMachineRoot root;
  HANDLE first = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 32, "block");
  SetLastError(0);
  HANDLE second = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x50000, "block");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  auto* a = static_cast<DWORD*>(MapViewOfFile(first, FILE_MAP_WRITE, 0, 0, 32));
  auto* b = static_cast<DWORD*>(MapViewOfFile(second, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_TRUE(a && b);
  a[3] = 0x12345678;
  EXPECT_EQ(b[3], 0x12345678u);
  EXPECT_EQ(MapViewOfFile(second, FILE_MAP_WRITE, 0, 0, 33), nullptr);  // the first size holds
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  UnmapViewOfFile(a);
  UnmapViewOfFile(b);
  CloseHandle(first);
  CloseHandle(second);
}

TEST(FileMapping, UnnamedMappingViewsShareMemoryInTheProcess) {
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x20000, nullptr);
  auto* whole = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  auto* second_half = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0x10000, 0x10000));
  ASSERT_TRUE(whole && second_half);
  whole[0x10005] = 0xA5;
  EXPECT_EQ(second_half[5], 0xA5);
  UnmapViewOfFile(whole);
  UnmapViewOfFile(second_half);
  CloseHandle(mapping);
}

TEST(FileMapping, RefusesBadRequests) {
  ScopedMachineRoot root;
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x20000, "checked");
  HANDLE read_only = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 4096, nullptr);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  struct Case {
    const char* name;
    std::function<bool()> call;
    DWORD error;
  };
  const Case cases[] = {
      {"size 0", [] { return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr) != nullptr; },
       ERROR_INVALID_PARAMETER},
      {"unknown protection",
       [] { return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, 0x40, 0, 16, nullptr) != nullptr; },
       ERROR_INVALID_PARAMETER},
      {"over a file handle",
       [&] { return CreateFileMappingA(event, nullptr, PAGE_READWRITE, 0, 16, nullptr) != nullptr; }, ERROR_NOT_SUPPORTED},
      {"unaligned offset", [&] { return MapViewOfFile(mapping, FILE_MAP_READ, 0, 4096, 16) != nullptr; },
       ERROR_MAPPED_ALIGNMENT},
      {"offset at the end", [&] { return MapViewOfFile(mapping, FILE_MAP_READ, 0, 0x20000, 0) != nullptr; },
       ERROR_ACCESS_DENIED},
      {"write view of a read-only mapping", [&] { return MapViewOfFile(read_only, FILE_MAP_WRITE, 0, 0, 0) != nullptr; },
       ERROR_ACCESS_DENIED},
      {"view of an event", [&] { return MapViewOfFile(event, FILE_MAP_READ, 0, 0, 0) != nullptr; }, ERROR_INVALID_HANDLE},
      {"unmap of no view", [] { return UnmapViewOfFile(reinterpret_cast<void*>(0x1000)) != FALSE; },
       ERROR_INVALID_ADDRESS},
      {"open without a name", [] { return OpenFileMappingA(FILE_MAP_READ, FALSE, nullptr) != nullptr; },
       ERROR_INVALID_PARAMETER},
      {"name too long",
       [] {
         return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, std::string(300, 'n').c_str()) !=
                nullptr;
       },
       ERROR_FILENAME_EXCED_RANGE},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  CloseHandle(mapping);
  CloseHandle(read_only);
  CloseHandle(event);
}

}  // namespace
