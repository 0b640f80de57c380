// The watermark data file: what the reader takes from it, what the writer
// leaves in it, and files too short or forged.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/byte_order.h"
#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/testing/child_process.h"
#include "platform/testing/not_a_file.h"
#include "watermark/watermark_file.h"

namespace peekview::testing {
namespace {

// Builds an 18-byte header, six leading bytes and three 32-bit values, and then the entry bytes.
// These run from 1 to 251 and start again, so none is zero and a zero-filled tail stands out from
// data. An entry of 810 bytes is no multiple of 251, so neighbouring entries differ as well.
std::vector<std::uint8_t> WatFile(std::uint32_t first, std::uint32_t second, std::uint32_t value,
                                  std::size_t entry_bytes) {
  platform::ByteWriter out;
  out.bytes("WMK\x01\x02\x03", 6);
  out.u32(first);
  out.u32(second);
  out.u32(value);
  for (std::size_t i = 0; i < entry_bytes; ++i) out.u8(static_cast<std::uint8_t>(1 + i % 251));
  return out.data();
}

class WatermarkFileTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(root_.path() / "drive_c"); }
  std::filesystem::path Host() const { return root_.path() / "drive_c" / "marks.wat"; }
  // The stream is a temporary, so the file is flushed and closed when the statement ends, before a
  // reader or writer opens it.
  void Put(const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(Host(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<std::uint8_t> Get() const {
    std::ifstream in(Host(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Must name the same file as Host(): the code under test opens this path, while Put and Get go
  // through the host's.
  static constexpr const char* kPath = "C:\\marks.wat";
  ::platform::testing::ScopedMachineRoot root_;
};

TEST_F(WatermarkFileTest, ReadCountsAndLimits) {
  struct Case {
    const char* behaviour;
    std::vector<std::uint8_t> file;
    int count;
    DWORD header_value;
  };
  // The sum needs more than 32 bits: 0xFFFFFFFF + 2 would wrap to 1, yet both entries present are
  // expected. The file's size is the upper limit and rounds up, so 2 × 810 + 5 bytes hold three
  // entries. Nine bytes are less than a header, and even the 5 among them is not used.
  const Case cases[] = {
      {"count is first plus second", WatFile(2, 1, 14, 3 * 810), 3, 14},
      {"entries behind the counted ones stay out", WatFile(1, 0, 7, 3 * 810), 1, 7},
      {"a partial last entry counts", WatFile(1, 2, 14, 2 * 810 + 5), 3, 14},
      {"counts that wrap in 32 bits stop at the file", WatFile(0xFFFFFFFF, 2, 14, 2 * 810), 2, 14},
      {"a forged count stops at the file", WatFile(0x7FFFFFFF, 0x7FFFFFFF, 1, 810), 1, 1},
      {"no entries", WatFile(0, 0, 14, 0), 0, 14},
      {"a short header reads as zeros", {'W', 'M', 'K', 1, 2, 3, 5, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    Put(c.file);
    WatermarkTable table;
    ASSERT_EQ(ReadWatermarkFile(kPath, table), WatermarkFileResult::kDone);
    EXPECT_EQ(table.count, c.count);
    EXPECT_EQ(table.header_value, c.header_value);
    if (c.count == 0) continue;
    ASSERT_NE(table.Entries(), nullptr);
    // For the partial entry this is 1625 of 2430 bytes; the 805 the file lacks must be zero in the
    // table.
    const std::size_t in_file = std::min<std::size_t>(c.file.size() - 18, c.count * 810u);
    EXPECT_EQ(std::memcmp(table.Entries(), c.file.data() + 18, in_file), 0);
    for (std::size_t i = in_file; i < c.count * 810u; ++i) ASSERT_EQ(table.Entries()[i], 0) << i;
  }
}

TEST_F(WatermarkFileTest, UnreadableFileLeavesTheTableEmpty) {
  // The table is filled first, so the failed read has to clear old entries and not just leave an
  // empty table alone.
  WatermarkTable table;
  Put(WatFile(1, 0, 14, 810));
  ASSERT_EQ(ReadWatermarkFile(kPath, table), WatermarkFileResult::kDone);
  ASSERT_EQ(table.count, 1);
  EXPECT_EQ(ReadWatermarkFile("C:\\missing.wat", table), WatermarkFileResult::kCannotOpen);
  EXPECT_EQ(table.count, 0);
  EXPECT_EQ(table.Entries(), nullptr);
  // A pipe or a device in the file's place does not open, and is never waited on.
  for (const auto kind : ::platform::testing::kNotAFileKinds) {
    SCOPED_TRACE(::platform::testing::Describe(kind));
    ASSERT_TRUE(::platform::testing::PutNotAFile(Host(), kind));
    // Shared by value with the lambda, so a call that outlasts the two seconds still has a live
    // object to write to. It starts as kDone, so kCannotOpen below can only come from the reader.
    auto result = std::make_shared<WatermarkFileResult>(WatermarkFileResult::kDone);
    ASSERT_TRUE(::platform::testing::ReturnsWithin(std::chrono::seconds(2), [result] {
      WatermarkTable unread;
      *result = ReadWatermarkFile(kPath, unread);
    })) << "the reader still waits";
    EXPECT_EQ(*result, WatermarkFileResult::kCannotOpen);
  }
}

TEST_F(WatermarkFileTest, WriteKeepsTheHeaderAndTruncates) {
  struct Case {
    const char* behaviour;
    std::uint32_t first, second;
    int count;
    std::uint32_t first_after, second_after;
  };
  // The first count is kept while the table reaches it and the second takes the rest: 1 and 1 with
  // four entries become 1 and 3. With two entries against a first count of 3, the first drops to 2
  // and the second to 0.
  const Case cases[] = {
      {"the same count", 2, 1, 3, 2, 1},
      {"a longer table adds to the second count", 1, 1, 4, 1, 3},
      {"a shorter table takes from the second count", 1, 3, 2, 1, 1},
      {"a table shorter than the first count", 3, 1, 2, 2, 0},
      {"an empty table", 2, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // The old file is longer than anything written, so truncation shows.
    Put(WatFile(c.first, c.second, 0xA1B2C3D4, 6 * 810 + 99));
    // With a count of 0 the vector is empty and data() may be null, which the writer has to
    // accept.
    std::vector<std::uint8_t> table(static_cast<std::size_t>(c.count) * 810);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(WriteWatermarkFile(kPath, table.data(), c.count), WatermarkFileResult::kDone);
    // WatFile without entry bytes gives just the header, so the whole file is compared, its length
    // included.
    auto expected = WatFile(c.first_after, c.second_after, 0xA1B2C3D4, 0);
    expected.insert(expected.end(), table.begin(), table.end());
    EXPECT_EQ(Get(), expected);

    WatermarkTable back;
    ASSERT_EQ(ReadWatermarkFile(kPath, back), WatermarkFileResult::kDone);
    EXPECT_EQ(back.count, c.count);
  }
}

TEST_F(WatermarkFileTest, WriteFailures) {
  std::vector<std::uint8_t> entry(810, 1);
  // The writer only replaces an existing file. A missing one gives kFailed and is not created,
  // unlike the kCannotOpen for a file held by someone else.
  EXPECT_EQ(WriteWatermarkFile("C:\\missing.wat", entry.data(), 1), WatermarkFileResult::kFailed);
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "drive_c" / "missing.wat"));

  Put(WatFile(1, 0, 14, 810));
  // Another reader that shares reading only: the file reads but cannot be written.
  const HANDLE reader = CreateFileA(kPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WriteWatermarkFile(kPath, entry.data(), 1), WatermarkFileResult::kCannotOpen);
  CloseHandle(reader);
  // The refused write must not have truncated or changed anything.
  EXPECT_EQ(Get(), WatFile(1, 0, 14, 810));
}

}  // namespace
}  // namespace peekview::testing
