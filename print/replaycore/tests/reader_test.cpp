// The draw-command file reader: signature, window, positions, sizes and bounds
// of every record kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "drawfix/draw_command_writer.h"
#include "files/draw_command_file.h"
#include "files/record_format.h"
#include "platform/files.h"
#include "platform/handle_table.h"
#include "replay_fixture.h"
#include "status/replay_exception.h"
#include "status/thread_status.h"

namespace replaycore {
namespace {

using namespace ReplayException;
using drawfix::DrawCommandWriter;

// Writes pages into the fixture's machine root, opens them through DrawCommandFile and compares
// what comes back with the bytes written. Opening fixes the file's size and loads the first
// window, and a Seek then sets where the next Read starts. Several tests change the file on disk
// after opening, which separates the size the reader remembers from the bytes the system can still
// give. The last test needs a second process, which holds the page open for writing until it is
// killed.
class ReaderTest : public testing::MachineRootTest {
 protected:
  // A page of `size` bytes: the header, then pixel-rectangle records of 16 bytes and filler.
  testing::Bytes PageOfSize(std::size_t size) {
    // The writer starts after the 12-byte header, and the loop adds a record only while it fits
    // whole: 311 of them for size 5000, ending at 4988. A record's last field is its own offset,
    // so no two hold the same bytes and a read from the wrong place shows in a comparison.
    DrawCommandWriter page;
    while (page.Offset() + 16 <= size) page.Add(drawfix::PixelRect{1, 2, 3, 4, 13, static_cast<std::uint32_t>(page.Offset())});
    testing::Bytes bytes = page.Take();
    // Fills the tail too short for another record, 12 bytes for size 5000, so that the file has
    // exactly the size asked for.
    bytes.resize(size, 0xAB);
    return bytes;
  }
};

// One file object goes through all the failures, so a failed Open must leave it closed and fit for
// another try. Bad content and a missing file differ in both exception and status, 404 against
// 100.
TEST_F(ReaderTest, ShortOrForeignFilesAndMissingOnesFailToOpen) {
  DrawCommandFile file;
  const testing::Bytes good = DrawCommandWriter().bytes();
  testing::Bytes foreign = good;
  // Changes one byte and keeps the length, so the length cannot be the reason for the refusal.
  foreign[5] = 0x04;
  struct Case {
    const char* name;
    testing::Bytes bytes;
  } cases[] = {{"empty", {}}, {"seven bytes", testing::Bytes(good.begin(), good.begin() + 7)}, {"other signature", foreign}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteFile("bad.dc", c.bytes);
    EXPECT_THROW(file.Open(path.c_str()), OutOfRange);
    EXPECT_EQ(GetLastStatus(), 404);
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_THROW(file.Open("C:\\missing.dc"), InvalidHandle);
  EXPECT_EQ(GetLastStatus(), 100);
  EXPECT_THROW(file.Open(nullptr), InvalidArg);
}

TEST_F(ReaderTest, AHeaderOnlyFileHasTheEndRecordFirst) {
  const std::string path = WriteFile("empty.dc", DrawCommandWriter().bytes());
  DrawCommandFile file;
  file.Open(path.c_str());
  // With no record added, the offset right after the header reads as the end type with size 0, so
  // a walk over the records stops at once.
  EXPECT_EQ(file.FirstRecordOffset(), 12);
  EXPECT_EQ(file.RecordType(12), 0x00FF);
  EXPECT_EQ(file.RecordSize(12), 0u);
}

TEST_F(ReaderTest, ASmallFileIsReadWholeAtOpening) {
  for (std::size_t size : {std::size_t{12}, std::size_t{5000}, std::size_t{32768}}) {
    SCOPED_TRACE(size);
    const testing::Bytes bytes = PageOfSize(size);
    const std::string path = WriteFile("small.dc", bytes);
    DrawCommandFile file;
    file.Open(path.c_str());
    const auto calls = file.ReadCalls();
    EXPECT_EQ(calls, 1u);
    // For 12 bytes the loop does not run and only the call count is checked. The step is no
    // multiple of 16, so reads start at varying places within records: 0, 997, 1994, 2991 and 3988
    // for size 5000.
    for (DWORD offset = 0; offset + 16 <= size; offset += 997) {
      BYTE got[16];
      DWORD read = 0;
      file.Seek(offset);
      file.Read(got, 16, read);
      ASSERT_EQ(read, 16u);
      EXPECT_EQ(0, std::memcmp(got, bytes.data() + offset, 16));
    }
    EXPECT_EQ(file.ReadCalls(), calls);
  }
}

TEST_F(ReaderTest, ReadsStopAtTheSizeKnownAtOpening) {
  const testing::Bytes bytes = PageOfSize(40000);
  const std::string path = WriteFile("grows.dc", bytes);
  DrawCommandFile file;
  file.Open(path.c_str());
  {
    std::ofstream more(HostPath("grows.dc"), std::ios::binary | std::ios::app);
    more << std::string(5000, 'Z');
  }
  BYTE got[100];
  DWORD read = 0;
  // The grown file has bytes up to 45000, but the limit stays at 40000, so 50 of the 100 come
  // back. Starting at or past the limit gives a count of zero, not an exception.
  file.Seek(39950);
  file.Read(got, 100, read);
  EXPECT_EQ(read, 50u);
  EXPECT_EQ(0, std::memcmp(got, bytes.data() + 39950, 50));
  file.Seek(40000);
  file.Read(got, 100, read);
  EXPECT_EQ(read, 0u);
  file.Seek(50000);
  file.Read(got, 100, read);
  EXPECT_EQ(read, 0u);
}

TEST_F(ReaderTest, LargeReadsBypassTheWindowAndWindowReadsRefillIt) {
  const testing::Bytes bytes = PageOfSize(100000);
  const std::string path = WriteFile("large.dc", bytes);
  DrawCommandFile file;
  file.Open(path.c_str());
  std::vector<BYTE> got(40000);
  DWORD read = 0;
  file.Seek(50000);
  file.Read(got.data(), 40000, read);
  ASSERT_EQ(read, 40000u);
  EXPECT_EQ(0, std::memcmp(got.data(), bytes.data() + 50000, 40000));
  // The offsets jump both ways so that one window cannot serve them all. 70000 lies inside the
  // large read just made, 99990 ends exactly at the last byte, and 32760 crosses 32768.
  for (DWORD offset : {DWORD{70000}, DWORD{12}, DWORD{99990}, DWORD{32760}}) {
    file.Seek(offset);
    file.Read(got.data(), 10, read);
    ASSERT_EQ(read, 10u);
    EXPECT_EQ(0, std::memcmp(got.data(), bytes.data() + offset, 10)) << offset;
  }
}

TEST_F(ReaderTest, BytesTheSystemDidNotDeliverAreAReadErrorNeverStaleBytes) {
  const testing::Bytes bytes = PageOfSize(100000);
  const std::string path = WriteFile("shrinks.dc", bytes);
  DrawCommandFile file;
  file.Open(path.c_str());
  std::filesystem::resize_file(HostPath("shrinks.dc"), 60000);
  BYTE got[64];
  DWORD read = 0;
  file.Seek(59990);
  // The size known from opening is still 100000, so the 64 bytes are within bounds, but the system
  // has only ten left from here. That is an error, not a short count.
  EXPECT_THROW(file.Read(got, 64, read), FileReadError);
  // The window now holds the ten bytes the system gave; a read inside them works.
  file.Seek(59990);
  file.Read(got, 10, read);
  EXPECT_EQ(read, 10u);
  EXPECT_EQ(0, std::memcmp(got, bytes.data() + 59990, 10));
  file.Seek(59995);
  EXPECT_THROW(file.Read(got, 10, read), FileReadError);
}

TEST_F(ReaderTest, SeeksAboveFourGigabytesOrRelativeAreRefused) {
  const std::string path = WriteFile("seek.dc", PageOfSize(100));
  DrawCommandFile file;
  file.Open(path.c_str());
  // The second argument is the high half of the offset, so this asks for exactly 4 GiB.
  EXPECT_THROW(file.SeekEx(0, 1, FILE_BEGIN), OutOfRange);
  EXPECT_THROW(file.SeekEx(10, 0, FILE_CURRENT), OutOfRange);
  EXPECT_THROW(file.SeekEx(10, 0, FILE_END), OutOfRange);
  // The largest 32-bit offset is accepted although the file has 100 bytes: a seek does not check
  // the file's end.
  EXPECT_NO_THROW(file.SeekEx(0xFFFFFFFF, 0, FILE_BEGIN));
}

INKHOST_CHILD_MAIN(hold_page_for_writing) {
  // This handle shares both reading and writing, so a refusal in the parent must come from what
  // the reader's own open allows.
  HANDLE file = CreateFileA(args.at(0).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  std::printf("open\n");
  std::fflush(stdout);
  // Written only once the handle is held, so the parent cannot try its open too early. The handle
  // then lives until the process ends.
  std::ofstream(args.at(1)) << "open";
  std::this_thread::sleep_for(std::chrono::seconds(30));
  return 0;
}

TEST_F(ReaderTest, APageStillOpenForWritingInAnotherProcessFailsToOpen) {
  const std::string path = WriteFile("busy.dc", PageOfSize(100));
  const std::string marker = (root_.path() / "child-ready").string();
  platform::testing::ChildProcess writer("hold_page_for_writing", {path, marker});
  // A sanitized child on a loaded machine may take many seconds to start.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(marker));
  DrawCommandFile file;
  EXPECT_THROW(file.Open(path.c_str()), InvalidHandle);
  EXPECT_EQ(GetLastStatus(), 100);
  writer.Kill();
  // The handle is gone only when the process has ended, so the second open must wait for that.
  writer.Wait();
  EXPECT_NO_THROW(file.Open(path.c_str()));
}

}  // namespace
}  // namespace replaycore
