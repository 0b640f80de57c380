// Input files handed over in pieces, and the reasons a file cannot be used.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "common/toolsupport/tool_files.h"

namespace {

namespace fs = std::filesystem;

TEST(ToolFiles, StreamingHandsOverEveryByteOnceInOrder) {
  platform::testing::ScopedMachineRoot root;
  std::string content;
  // The 12411 bytes end 123 bytes into a fourth page. i * 7 alone repeats every 256 bytes, so all
  // full pages would look the same; i / 251 grows by 16 or 17 from one page to the next, so a page
  // skipped, repeated or swapped shows up.
  for (int i = 0; i < 3 * 4096 + 123; ++i) content += static_cast<char>(i * 7 + i / 251);
  const auto path = (root.path() / "input.bin").string();
  // The unnamed stream is destroyed at the end of the statement, which writes the bytes out and
  // closes the file before Open sees it.
  std::ofstream(path, std::ios::binary) << content;
  // Pieces smaller than, equal to and larger than a page, and larger than the file.
  for (std::size_t piece : {1000u, 4096u, 5000u, 1u << 20}) {
    SCOPED_TRACE(piece);
    toolsupport::InputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, error)) << error;
    // The header was read already: streaming goes on from there.
    char header[10];
    ASSERT_TRUE(file.ReadExactly(header, sizeof header, error)) << error;
    // Since got starts with the ten header bytes, it can equal content only if Stream begins at
    // byte 10, neither rereading nor skipping.
    std::string got(header, sizeof header);
    std::size_t largest = 0;
    ASSERT_TRUE(file.Stream(
        piece,
        [&](const std::uint8_t* bytes, std::size_t count) {
          got.append(reinterpret_cast<const char*>(bytes), count);
          largest = std::max(largest, count);
          return true;
        },
        error))
        << error;
    EXPECT_EQ(got, content);
    // A piece may be rounded up to whole pages: 1000 allows 4096, 5000 allows 2 pages or 8192, and
    // 1 << 20 stays as it is.
    EXPECT_LE(largest, (piece + 4095) / 4096 * 4096);
  }
}

TEST(ToolFiles, AStreamStoppedByItsTakerReportsFalse) {
  platform::testing::ScopedMachineRoot root;
  const auto path = (root.path() / "input.bin").string();
  std::ofstream(path, std::ios::binary) << std::string(10000, 'x');
  toolsupport::InputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, error));
  int calls = 0;
  // 10000 bytes in pieces of 4096 need three calls. The taker accepts the first and refuses the
  // second, so a count of 2 shows that nothing is handed over after a refusal.
  EXPECT_FALSE(file.Stream(4096, [&](const std::uint8_t*, std::size_t) { return ++calls < 2; }, error));
  EXPECT_EQ(calls, 2);
  // A stop asked for by the taker leaves no message, which tells it from a read that failed.
  EXPECT_TRUE(error.empty());
}

TEST(ToolFiles, FilesThatCannotBeUsedAreNamedWithTheReason) {
  platform::testing::ScopedMachineRoot root;
  const auto folder = root.path().string();
  const auto empty = (root.path() / "empty").string();
  std::ofstream(empty).close();
  const auto missing = (root.path() / "missing").string();
  struct Case {
    std::string path;
    bool empty_allowed;
    std::string message;
  } cases[] = {
      {folder, false, "cannot read '" + folder + "': it is a folder, not a file"},
      {missing, false, "cannot read '" + missing + "': no such file or folder"},
      {empty, false, "'" + empty + "' is empty"},
      {"", false, "cannot read '': the file name is empty"},
  };
  for (const auto& c : cases) {
    toolsupport::InputFile file;
    std::string error;
    EXPECT_FALSE(file.Open(c.path, error, c.empty_allowed));
    EXPECT_EQ(error, c.message);
  }
  toolsupport::InputFile file;
  std::string error;
  // The same empty file opens once the caller allows empty files, while ReadWholeFile below still
  // refuses it.
  EXPECT_TRUE(file.Open(empty, error, true));
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(toolsupport::ReadWholeFile(empty, 100, bytes, error));
  EXPECT_FALSE(toolsupport::WriteWholeFile(folder, "x", 1, error));
  EXPECT_EQ(error, "cannot write '" + folder + "': it is a folder, not a file");
  const auto big = (root.path() / "big").string();
  // One byte past the limit of 100 passed to ReadWholeFile, the smallest size that must be
  // refused.
  std::ofstream(big) << std::string(101, 'x');
  EXPECT_FALSE(toolsupport::ReadWholeFile(big, 100, bytes, error));
  EXPECT_EQ(error, "cannot read '" + big + "': it is larger than 100 bytes");
}

}  // namespace
