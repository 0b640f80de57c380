// The per-thread status, the exception family, heap buffers, the system
// folder with its slash and the module's entry point.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/directories.h"
#include "platform/exports.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/threads.h"
#include "replay_fixture.h"
#include "status/heap_buffer.h"
#include "status/replay_exception.h"
#include "status/system_dir.h"
#include "status/thread_status.h"

namespace replaycore {
namespace {

using namespace ReplayException;

// One row of the exception table: raise throws the exception by value, and the other fields hold
// what a handler catching it as RepExp should see. The two flags tell which branch of the family
// it belongs to.
struct ExceptionCase {
  const char* name;
  std::function<void()> raise;
  const char* message;
  int status;
  bool isIoError;
  bool isLibError;
};

TEST(ReplayStatus, EveryExceptionCarriesItsMessageAndSetsItsStatusWhenBuilt) {
  const ExceptionCase cases[] = {
      {"InvalidArg", [] { throw InvalidArg(); }, "Invalid argument.", 5, false, false},
      {"OutOfRange", [] { throw OutOfRange(); }, "Out of range.", 404, false, false},
      {"BadAlloc", [] { throw BadAlloc(); }, "Bad allocation.", 2, false, false},
      {"InvalidPtr", [] { throw InvalidPtr(); }, "Invalid pointer.", 404, false, false},
      {"InvalidHandle", [] { throw InvalidHandle(); }, "Invalid handle.", 100, false, false},
      {"GeneralError", [] { throw GeneralError(); }, "General error.", 404, false, false},
      {"IoError", [] { throw IoError(); }, "I/O error.", 404, true, false},
      {"FileReadError", [] { throw FileReadError(); }, "File read error.", 404, true, false},
      {"FileSeekError", [] { throw FileSeekError(); }, "File seek error.", 404, true, false},
      {"SplError", [] { throw SplError(); }, "Spl error.", 404, false, true},
      {"PexError", [] { throw PexError(); }, "Pex error.", 404, false, true},
      {"BrsError", [] { throw BrsError(); }, "Brs error.", 404, false, true},
      {"DocPropError", [] { throw DocPropError(); }, "Docprop error.", 404, false, true},
      {"VornError", [] { throw VornError(); }, "Hmm error.", 404, false, true},
      {"FlnError", [] { throw FlnError(); }, "Fln error.", 404, false, true},
      {"SpmError", [] { throw SpmError(); }, "Spm error.", 404, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Several neighbouring rows share status 404, so the status is cleared first; otherwise a
    // value left by the previous row could pass for one set by this row.
    SetLastStatus(0);
    bool caught = false;
    try {
      c.raise();
    } catch (const RepExp& e) {
      caught = true;
      EXPECT_STREQ(e.message(), c.message);
      EXPECT_EQ(e.status(), c.status);
      EXPECT_EQ(GetLastStatus(), c.status);  // set when constructed, before any catch
      // The cast works on the caught base reference, so it tests real inheritance: FileReadError
      // and FileSeekError must count as IoError, while SplError to SpmError must count as
      // LibError.
      EXPECT_EQ(dynamic_cast<const IoError*>(&e) != nullptr, c.isIoError);
      EXPECT_EQ(dynamic_cast<const LibError*>(&e) != nullptr, c.isLibError);
    }
    // The checks above run inside the handler, so a raise that threw nothing would skip them all;
    // this line catches that.
    EXPECT_TRUE(caught);
  }
  // A library failure with its own words and code.
  LibError custom("Own words.", 77);
  EXPECT_STREQ(custom.message(), "Own words.");
  // The object was built but not thrown, which shows that construction alone records the status.
  EXPECT_EQ(GetLastStatus(), 77);
  RepExp empty(nullptr, 9);
  // A null message reads back as an empty string, so callers can use message() without testing for
  // null.
  EXPECT_STREQ(empty.message(), "");
}

TEST(ReplayStatus, AThreadTheEngineNeverSawReadsZeroAndGetsItsOwnRecord) {
  SetLastStatus(5);
  // Taken after SetLastStatus(5), so this thread's own record already exists and the difference
  // seen below belongs to the other thread alone.
  const std::size_t before = platform::LiveAllocationCount();
  int first = -1, stored = -1;
  std::size_t during = 0;
  std::thread other([&] {
    first = GetLastStatus();
    SetLastStatus(404);
    stored = GetLastStatus();
    // Counted inside the thread, because its record is gone again once the thread has ended.
    during = platform::LiveAllocationCount();
  });
  // The join makes the variables written by the lambda readable here without a lock, and lets the
  // thread's record be freed before the count is taken again.
  other.join();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(stored, 404);
  EXPECT_EQ(during, before + 1);  // its record's scratch buffer
  EXPECT_EQ(platform::LiveAllocationCount(), before);  // freed when the thread ended
  EXPECT_EQ(GetLastStatus(), 5);  // this thread's status untouched
}

TEST(ReplayStatus, TheScratchBufferStartsAtOneKilobyteAndAPage) {
  // A new thread gets a new scratch buffer, so growth caused by earlier tests on the main thread
  // cannot change the size. With a 4096-byte page it is 1024 + 4096 = 5120.
  std::thread other([] {
    HeapBuffer& scratch = ThreadScratch();
    EXPECT_EQ(scratch.size(), 1024 + HeapBuffer::PageSize());
  });
  other.join();
}

// Walks one buffer through the size rules. With a 4096-byte page the constructor turns 100 into
// 4196, Reserve takes an empty buffer to 300, leaves it at 300 for 200 and grows it to 4397 for
// 301, and Resize(10) then sets exactly 10.
TEST(HeapBufferTest, ReserveAndResizeFollowTheirGrowthRules) {
  const DWORD page = HeapBuffer::PageSize();
  ASSERT_GT(page, 0u);
  HeapBuffer constructed(100);
  EXPECT_EQ(constructed.size(), 100 + page);

  // A size of zero is the exception to the constructor's extra page: no block is held and data()
  // is null.
  HeapBuffer buffer(0);
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_NE(buffer.Reserve(300), nullptr);
  EXPECT_EQ(buffer.size(), 300u);  // empty: exactly n
  buffer.Reserve(200);
  EXPECT_EQ(buffer.size(), 300u);  // never shrinks
  buffer.Reserve(301);
  EXPECT_EQ(buffer.size(), 301 + page);  // growing: n plus one page
  buffer.Resize(10);
  EXPECT_EQ(buffer.size(), 10u);  // exact
  // Zero is also the exception to Reserve never shrinking: it gives the block up and returns null.
  EXPECT_EQ(buffer.Reserve(0), nullptr);
  EXPECT_EQ(buffer.size(), 0u);
  buffer.Resize(50);
  EXPECT_EQ(buffer.size(), 50u);
  EXPECT_EQ(buffer.Resize(0), nullptr);

  // One byte past the address span is refused by both calls with OutOfRange, whose constructor
  // leaves status 404.
  const std::uint64_t beyond = HeapBuffer::AddressSpan() + 1;
  SetLastStatus(0);
  EXPECT_THROW(buffer.Reserve(beyond), OutOfRange);
  EXPECT_THROW(buffer.Resize(beyond), OutOfRange);
  EXPECT_EQ(GetLastStatus(), 404);
}

TEST(HeapBufferTest, ARefusedBlockIsBadAllocAndKeepsTheOldOne) {
  HeapBuffer buffer(0);
  buffer.Resize(64);
  std::memset(buffer.data(), 0x5A, 64);
  // Makes the next allocation fail. It is switched off with 0 right after the call, so that later
  // allocations in the test are not affected.
  platform::FailNthAllocation(1);
  EXPECT_THROW(buffer.Reserve(100000), BadAlloc);
  platform::FailNthAllocation(0);
  EXPECT_EQ(GetLastStatus(), 2);
  ASSERT_EQ(buffer.size(), 64u);
  // Checks the last byte of the old block: after the failed growth both the size and the contents
  // must be as before.
  EXPECT_EQ(buffer.bytes()[63], 0x5A);
}

class SystemDirTest : public testing::MachineRootTest {};

TEST_F(SystemDirTest, AppendsOneBackslashOrReportsTheBareLength) {
  char folder[260];
  const UINT length = GetSystemDirectoryA(folder, sizeof folder);
  ASSERT_GT(length, 0u);
  // A precondition of the lengths below: had the folder ended in a backslash, nothing would be
  // appended and the result would be length, not length + 1.
  ASSERT_NE(folder[length - 1], '\\');

  char buffer[260];
  EXPECT_EQ(GetSystemDirWithSlash(buffer, sizeof buffer), length + 1);
  EXPECT_EQ(std::string(buffer), std::string(folder) + "\\");
  // Room for the folder but not for the slash: the bare length.
  char tight[260];
  // A buffer of length + 1 bytes holds the folder and its terminator; the slash would need length
  // + 2.
  EXPECT_EQ(GetSystemDirWithSlash(tight, length + 1), length);
  EXPECT_EQ(std::string(tight), std::string(folder));
  EXPECT_EQ(GetSystemDirWithSlash(buffer, 0), 0u);

  // A folder that already ends in a backslash keeps its one.
  char root[8] = "C:\\";
  EXPECT_EQ(AppendFolderSlash(root, sizeof root), 3u);
  EXPECT_STREQ(root, "C:\\");
  char bare[8] = "C:\\A";
  // The four characters and the terminator fill all 5 bytes, so the text stays as it was and the
  // next call can use the same buffer with 6.
  EXPECT_EQ(AppendFolderSlash(bare, 5), 4u);  // no room for the slash
  EXPECT_EQ(AppendFolderSlash(bare, 6), 5u);
  EXPECT_STREQ(bare, "C:\\A\\");
}

}  // namespace
}  // namespace replaycore

namespace replaycore {
namespace {

class ModuleEntryTest : public testing::MachineRootTest {};

// Runs on a thread that calls nothing in the module, so a record counted here can only come from
// the loader's attach call, made before this function starts.
DWORD WINAPI CountDuringThread(LPVOID parameter) {
  *static_cast<std::size_t*>(parameter) = platform::LiveAllocationCount();
  return 0;
}

TEST_F(ModuleEntryTest, TheLoaderCreatesAndFreesRecordsOnAttachAndDetach) {
  platform::testing::InstallBuiltModules();
  const std::size_t before = platform::LiveAllocationCount();
  HMODULE module = LoadLibraryA("replaycore.DLL");
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, MAKEINTRESOURCEA(100)), nullptr);
  EXPECT_EQ(platform::LiveAllocationCount(), before + 1);  // the loading thread's record

  std::size_t during = 0;
  HANDLE thread = CreateThread(nullptr, 0, CountDuringThread, &during, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  CloseHandle(thread);
  // One record for the thread that loaded the module and one for the new thread.
  EXPECT_EQ(during, before + 2);                           // attached on its start
  EXPECT_EQ(platform::LiveAllocationCount(), before + 1);  // freed at its detach

  // Drops the only reference taken here, so the module is unloaded and the loading thread's record
  // goes with it.
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(platform::LiveAllocationCount(), before);
}

}  // namespace
}  // namespace replaycore
