#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/file_mapping.h"
#include "platform/last_error.h"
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
