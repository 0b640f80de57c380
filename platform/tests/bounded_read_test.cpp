// Reading a file to its end within a bound, over a table of file kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/bounded_read.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "platform/testing/outsized_files.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLimit = 100000;  // more than one chunk of the reader

TEST(BoundedRead, AFileIsReadWholeUpToTheBoundAndRefusedPastIt) {
  platform::testing::ScopedMachineRoot root;
  const fs::path host = platform::TempFolder() / "Data.bin";
  const std::string head = "head";
  // Rows that must be refused carry size 0, which is not compared. For them the error code and the
  // upper bound on what was stored are checked instead.
  const struct {
    const char* what;
    std::function<void()> make;
    bool read;
    std::size_t size;  // of what is read
  } cases[] = {
      {"an empty file", [&] { std::ofstream(host, std::ios::binary); }, true, 0},
      {"a short file", [&] { std::ofstream(host, std::ios::binary) << head; }, true, head.size()},
      {"a file of exactly the bound", [&] { platform::testing::MakeSparseFile(host, kLimit, head); }, true, kLimit},
      {"a file one byte over the bound", [&] { platform::testing::MakeSparseFile(host, kLimit + 1, head); }, false, 0},
      {"a sparse file of 2 GB",
       [&] { platform::testing::MakeSparseFile(host, platform::testing::kHugeFileBytes, head); }, false, 0},
      {"a link to a device that never ends", [&] { platform::testing::MakeEndlessFile(host); }, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing of the previous row's file may survive, or its length or content could carry over
    // into this one.
    fs::remove(host);
    c.make();
    // This path and host have to name the same file, one as Windows callers spell it and one as
    // the host does, so change them together.
    HANDLE file = CreateFileA("C:\\WINDOWS\\TEMP\\Data.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      // The open may refuse a device already.
      EXPECT_FALSE(c.read);
      continue;
    }
    // Starting non-empty shows that the read appends: the short file must give "kepthead", 4 + 4
    // characters, and not just "head".
    std::string text = "kept";
    std::vector<std::uint8_t> bytes;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(platform::ReadFileToEndWithin(file, kLimit, text) != FALSE, c.read);
    if (c.read) {
      EXPECT_EQ(text.size(), 4 + c.size);
      // Just the start is compared, as a sparse file goes on after head. For the file of exactly
      // the bound that is 8 of 100004 characters.
      EXPECT_EQ(text.substr(0, 4 + std::min(c.size, head.size())), "kept" + head.substr(0, c.size));
    } else {
      EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
      // A refused read may leave part of the data behind, but no more than the bound on top of the
      // four characters already there.
      EXPECT_LE(text.size(), 4 + kLimit);
    }
    // The same from the start again, into bytes.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    // Without the rewind, this read would start where the first one stopped and find nothing left
    // in a file already read whole.
    EXPECT_EQ(platform::ReadFileToEndWithin(file, kLimit, bytes) != FALSE, c.read);
    EXPECT_LE(bytes.size(), kLimit);
    if (c.read) {
      EXPECT_EQ(bytes.size(), c.size);
    }
    CloseHandle(file);
  }
}

}  // namespace
