/*
 * Sends page data through a named pipe or a file and checks what the reader gets. A pipe comes
 * into being when a pipe-kind printer starts a document, and SplOpenPrintingData then finds it by
 * the document's output path, unless a file of that name exists. The reader's handle also goes to
 * SplStartPagePrinter, which answers the number of bytes still pending. Pipes outlive their writer
 * until a reader closes or SplDeletePrintingData ends them, so the order of ending, closing and
 * deleting decides when a name is free again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "page_data_pipe.h"
#include "pagepipe.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"

namespace {

class PageDataTest : public ::testing::Test {
 protected:
  // Opens a pipe-kind printer and starts a document whose output file names the pipe, so a reader
  // can open the same path as soon as this returns. The caller owns the handle and must end the
  // document and close it.
  HANDLE StartPipe(const char* path) {
    SplOpenOptions options{1, SPLKIND_PIPE};
    HANDLE writer = nullptr;
    EXPECT_TRUE(SplOpenPrinter(const_cast<LPSTR>("Any"), &writer, nullptr, &options));
    DOC_INFO_2A info{const_cast<LPSTR>("Doc"), const_cast<LPSTR>(path), const_cast<LPSTR>("RAW"), 0, 0};
    EXPECT_TRUE(SplStartDocPrinter(writer, 2, reinterpret_cast<LPBYTE>(&info)));
    return writer;
  }
  platform::testing::ScopedMachineRoot root_;
};

// Letters a-z become capitals, backslashes become underscores and .QUARN is appended, as long as
// the path is short enough. A path of 3 + 251 = 254 characters grows by the six of the suffix to
// 260; one of 255 stays at 255.
TEST(PageDataName, FollowsTheSharedNameRule) {
  EXPECT_EQ(pagepipe::SharedNameOf("c:\\spool\\a.001"), "C:_SPOOL_A.001.QUARN");
  EXPECT_EQ(pagepipe::SharedNameOf("c:\\\xe9t\xe9"), "C:_\xe9T\xe9.QUARN");  // only a-z change
  std::string path254 = "c:\\" + std::string(251, 'x');
  EXPECT_EQ(pagepipe::SharedNameOf(path254).size(), 260u);
  std::string path255 = path254 + "y";
  EXPECT_EQ(pagepipe::SharedNameOf(path255).size(), 255u);
}

TEST_F(PageDataTest, FourMegabytesArriveIdenticalThroughThePipe) {
  const char* path = "C:\\spool\\doc.001";
  HANDLE writer = StartPipe(path);
  // 4 MiB goes out as 64 writes of 64 KiB each. The fixed seed makes the bytes the same on every
  // run, so a mismatch can be reproduced.
  std::vector<BYTE> data(4 << 20);
  std::mt19937 random(7);
  for (auto& b : data) b = static_cast<BYTE>(random());

  HANDLE reader = nullptr;
  ASSERT_TRUE(SplOpenPrintingData(path, &reader));
  // Writing has its own thread so that this one can drain the pipe meanwhile; the pipe holds no
  // more than kPageDataPipeSize bytes at a time.
  std::thread write_thread([&] {
    for (std::size_t offset = 0; offset < data.size(); offset += 64 << 10) {
      DWORD written = 0;
      EXPECT_TRUE(SplWritePrinter(writer, data.data() + offset, 64 << 10, &written));
      EXPECT_EQ(written, 64u << 10);
    }
    EXPECT_TRUE(SplEndDocPrinter(writer));
    EXPECT_TRUE(SplClosePrinter(writer));
  });
  std::vector<BYTE> received;
  BYTE chunk[4096];
  // The loop counts bytes because a read of 0 does not mean the end: an empty pipe answers TRUE
  // with 0 at once, whether or not the writer has more to send.
  while (received.size() < data.size()) {
    DWORD pending = SplStartPagePrinter(reader);  // ordinal 105 through the shared entry
    EXPECT_LE(pending, kPageDataPipeSize);
    DWORD read = 0;
    ASSERT_TRUE(SplReadPrintingData(reader, chunk, sizeof chunk, &read));
    received.insert(received.end(), chunk, chunk + read);
    if (read == 0) std::this_thread::yield();
  }
  write_thread.join();
  EXPECT_EQ(received, data);
  // The writer has closed by now, yet the reader's handle stays valid and reports nothing pending
  // until it is closed itself.
  EXPECT_EQ(SplStartPagePrinter(reader), 0u);
  EXPECT_TRUE(SplClosePrintingData(reader));
}

TEST_F(PageDataTest, ReaderRulesOfOnePipe) {
  const char* path = "C:\\spool\\rules.001";
  HANDLE writer = StartPipe(path);
  // A second document of the same name cannot start while the pipe lives.
  SplOpenOptions options{1, SPLKIND_PIPE};
  HANDLE second = nullptr;
  ASSERT_TRUE(SplOpenPrinter(const_cast<LPSTR>("Any"), &second, nullptr, &options));
  DOC_INFO_1A info{const_cast<LPSTR>("Doc"), const_cast<LPSTR>(path), nullptr};
  // The first document used level 2 and this one level 1; both take the pipe's name from the
  // output file, so they collide.
  EXPECT_FALSE(SplStartDocPrinter(second, 1, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  SplClosePrinter(second);

  HANDLE reader = nullptr, other = nullptr;
  ASSERT_TRUE(SplOpenPrintingData(path, &reader));
  EXPECT_FALSE(SplOpenPrintingData(path, &other));  // one reader at a time
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  BYTE buffer[8];
  // Starts at 99 so that the 0 below must have been stored by the call.
  DWORD read = 99;
  EXPECT_TRUE(SplReadPrintingData(reader, buffer, sizeof buffer, &read));  // empty pipe: at once
  EXPECT_EQ(read, 0u);
  DWORD written = 0;
  ASSERT_TRUE(SplWritePrinter(writer, const_cast<char*>("abcdef"), 6, &written));
  DWORD skipped = 0;
  EXPECT_TRUE(SplSkipPrintingData(reader, 100, &skipped));  // only what is pending
  EXPECT_EQ(skipped, 6u);
  EXPECT_TRUE(SplClosePrintingData(reader));
  // With the reader gone, writes are taken and dropped, and the writer ends cleanly.
  std::vector<char> big(kPageDataPipeSize * 2, 'z');
  // Twice the pipe's capacity could never fit in it, so a full count shows that the bytes were
  // discarded and that the writer did not wait for a reader.
  EXPECT_TRUE(SplWritePrinter(writer, big.data(), static_cast<DWORD>(big.size()), &written));
  EXPECT_EQ(written, big.size());
  EXPECT_TRUE(SplEndDocPrinter(writer));
  EXPECT_TRUE(SplClosePrinter(writer));
  // The reader closed first and the writer last; once both ends are gone, the name can no longer
  // be opened.
  EXPECT_FALSE(SplOpenPrintingData(path, &reader));  // the pipe is gone
}

TEST_F(PageDataTest, AFileOfTheSameNameWinsOverThePipe) {
  std::filesystem::create_directories(platform::DriveFolder('c') / "spool");
  std::ofstream(platform::DriveFolder('c') / "spool" / "both.001") << "from file";
  HANDLE writer = StartPipe("C:\\spool\\both.001");
  HANDLE reader = nullptr;
  ASSERT_TRUE(SplOpenPrintingData("C:\\spool\\both.001", &reader));
  // Zero-filled and longer than the nine bytes of the file, so the data read is a terminated
  // string for the comparison.
  char buffer[32] = {};
  DWORD read = 0;
  ASSERT_TRUE(SplReadPrintingData(reader, buffer, sizeof buffer, &read));
  EXPECT_STREQ(buffer, "from file");
  SplClosePrintingData(reader);
  SplEndDocPrinter(writer);
  SplClosePrinter(writer);
  EXPECT_TRUE(SplDeletePrintingData("C:\\spool\\both.001"));  // ends the orphaned pipe too
  // Fails only if both are gone: a remaining file would be opened first, and a remaining pipe
  // would be found after it.
  EXPECT_FALSE(SplOpenPrintingData("C:\\spool\\both.001", &reader));
  HANDLE again = StartPipe("C:\\spool\\both.001");  // the name is free again
  SplEndDocPrinter(again);
  SplClosePrinter(again);
}

TEST_F(PageDataTest, FileReaderReadsShortAtTheEndAndSkipsPastIt) {
  std::ofstream(platform::DriveFolder('c') / "page.dat", std::ios::binary) << std::string(3000, 'q');
  HANDLE reader = nullptr;
  ASSERT_TRUE(SplOpenPrintingData("C:\\page.dat", &reader));
  std::vector<char> buffer(4096);
  DWORD read = 0;
  // For a file the pending count is what lies between the read position and the end, here the
  // whole 3000 bytes.
  EXPECT_EQ(SplStartPagePrinter(reader), 3000u);
  EXPECT_TRUE(SplReadPrintingData(reader, buffer.data(), 4096, &read));
  EXPECT_EQ(read, 3000u);
  EXPECT_TRUE(SplReadPrintingData(reader, buffer.data(), 4096, &read));
  EXPECT_EQ(read, 0u);
  DWORD skipped = 0;
  // The position is already 3000, so 500 more would put it at 3500, where an unsigned 3000 - 3500
  // would come out as a huge count.
  EXPECT_TRUE(SplSkipPrintingData(reader, 500, &skipped));
  EXPECT_EQ(SplStartPagePrinter(reader), 0u);  // past the end: nothing left, not a wrapped count
  EXPECT_TRUE(SplClosePrintingData(reader));
}

TEST_F(PageDataTest, FileReaderSkipsInsideAndOutsideItsBuffer) {
  std::string content;
  // The letters repeat every 26 bytes, so data taken from a position wrong by fewer than 26 bytes
  // cannot match.
  for (int i = 0; i < 5000; ++i) content += static_cast<char>('a' + i % 26);
  std::ofstream(platform::DriveFolder('c') / "skip.dat", std::ios::binary) << content;
  HANDLE reader = nullptr;
  ASSERT_TRUE(SplOpenPrintingData("C:\\skip.dat", &reader));
  std::size_t position = 0;
  char buffer[700];
  const struct {
    DWORD skip;
    DWORD read;
  } steps[] = {{0, 10}, {5, 20}, {2000, 700}, {1, 1}, {0, 300}, {1500, 700}};
  // The position runs 10, 35, 2735, 2737, 3037 and ends at 5000: the last step skips to 4537 and
  // asks for 700 bytes, but only 463 are left. Small steps such as {1, 1} follow on from the
  // previous read, while the skips of 2000 and 1500 jump well ahead.
  for (const auto& step : steps) {
    DWORD skipped = 0, read = 0;
    ASSERT_TRUE(SplSkipPrintingData(reader, step.skip, &skipped));
    // Moves by the count the call reported, so a wrong count shows up as a mismatch in the data or
    // in the pending count.
    position += skipped;
    ASSERT_TRUE(SplReadPrintingData(reader, buffer, step.read, &read));
    ASSERT_EQ(std::string(buffer, read), content.substr(position, read)) << position;
    position += read;
    EXPECT_EQ(SplStartPagePrinter(reader), content.size() - position);
  }
  SplClosePrintingData(reader);
}

TEST_F(PageDataTest, DeletingLeavesAPipeBeingWrittenAndEndsOneWhoseWriterHasGone) {
  const char* path = "C:\\spool\\live.001";
  HANDLE writer = StartPipe(path);
  std::string first(1000, 'a'), second(3000, 'b');
  DWORD written = 0;
  ASSERT_TRUE(SplWritePrinter(writer, first.data(), static_cast<DWORD>(first.size()), &written));
  // TRUE here means only that nothing went wrong; the writes after it and the 4000 bytes read
  // later show that the pipe survived.
  EXPECT_TRUE(SplDeletePrintingData(path));  // the writer is still attached: nothing ends
  ASSERT_TRUE(SplWritePrinter(writer, second.data(), static_cast<DWORD>(second.size()), &written));
  EXPECT_TRUE(SplEndDocPrinter(writer));
  EXPECT_TRUE(SplClosePrinter(writer));
  HANDLE reader = nullptr;
  // The writer has already closed, but its unread data keeps the pipe open to a first reader.
  ASSERT_TRUE(SplOpenPrintingData(path, &reader));
  std::string received(8000, '\0');
  DWORD read = 0;
  ASSERT_TRUE(SplReadPrintingData(reader, received.data(), static_cast<DWORD>(received.size()), &read));
  received.resize(read);
  EXPECT_EQ(received, first + second);
  // With the writer gone, closing the reader ends the pipe, which lets StartPipe use the same path
  // again just below.
  EXPECT_TRUE(SplClosePrintingData(reader));

  // A writer that has gone with no reader leaves an orphan, which deletion ends.
  writer = StartPipe(path);
  ASSERT_TRUE(SplWritePrinter(writer, first.data(), static_cast<DWORD>(first.size()), &written));
  EXPECT_TRUE(SplEndDocPrinter(writer));
  EXPECT_TRUE(SplClosePrinter(writer));
  EXPECT_TRUE(SplDeletePrintingData(path));
  EXPECT_FALSE(SplOpenPrintingData(path, &reader));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  writer = StartPipe(path);  // the name is free for a new document
  SplEndDocPrinter(writer);
  SplClosePrinter(writer);
  EXPECT_TRUE(SplDeletePrintingData(path));
}

TEST_F(PageDataTest, DeletingPageDataReportsWhatHappened) {
  // Neither a file nor a pipe has this name, and having nothing to delete counts as success.
  EXPECT_TRUE(SplDeletePrintingData("C:\\missing.dat"));
  std::ofstream(platform::DriveFolder('c') / "gone.dat") << "x";
  EXPECT_TRUE(SplDeletePrintingData("C:\\gone.dat"));
  EXPECT_FALSE(std::filesystem::exists(platform::DriveFolder('c') / "gone.dat"));
}

TEST_F(PageDataTest, PageDataThatCannotBeDeletedAnswersZeroWithTheReason) {
  auto host = platform::DriveFolder('c') / "kept.dat";
  std::ofstream(host) << "x";
  // Held open by someone who does not share deletion.
  HANDLE held = CreateFileA("C:\\kept.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Cleared first, so the code checked below must come from the deletion and not from an earlier
  // call.
  SetLastError(0);
  EXPECT_FALSE(SplDeletePrintingData("C:\\kept.dat"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(std::filesystem::exists(host));
  CloseHandle(held);
  // Read-only.
  ASSERT_TRUE(SetFileAttributesA("C:\\kept.dat", FILE_ATTRIBUTE_READONLY));
  SetLastError(0);
  EXPECT_FALSE(SplDeletePrintingData("C:\\kept.dat"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(std::filesystem::exists(host));
  ASSERT_TRUE(SetFileAttributesA("C:\\kept.dat", FILE_ATTRIBUTE_NORMAL));
  // With the handle closed and the attribute cleared, the same call succeeds, so the two refusals
  // left nothing behind that blocks deletion.
  EXPECT_TRUE(SplDeletePrintingData("C:\\kept.dat"));
  EXPECT_FALSE(std::filesystem::exists(host));
}

TEST_F(PageDataTest, AFailingFileReadReturnsFalse) {
  // Page data whose reads fail: this process's own memory, read from address 0.
  std::filesystem::create_symlink("/proc/self/mem", platform::DriveFolder('c') / "broken.dat");
  HANDLE reader = nullptr;
  // Opening works because the file exists; only reading fails, since address 0 is not mapped in
  // the process.
  ASSERT_TRUE(SplOpenPrintingData("C:\\broken.dat", &reader));
  char buffer[64];
  DWORD read = 99;
  SetLastError(0);
  EXPECT_FALSE(SplReadPrintingData(reader, buffer, sizeof buffer, &read));
  // The count is reset to 0 even on failure, so the caller cannot take the 99 for bytes received.
  EXPECT_EQ(read, 0u);
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(SplClosePrintingData(reader));
}

}  // namespace
