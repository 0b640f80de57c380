/*
 * Covers what the transport promises whatever the destination: which open options are accepted,
 * how the file kinds treat an existing file, what spooler-only calls answer elsewhere, and how bad
 * handles are refused. The last tests deal with the shared lock, which belongs to a thread and
 * counts its acquisitions, and with last errors that must outlive its release. Each test gets its
 * own machine root, so files from one are not seen by another.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "pagepipe.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"

namespace {

// Binary mode keeps the bytes as they are; a file that cannot be opened reads as an empty string.
std::string read_host_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TransportTest : public ::testing::Test {
 protected:
  HANDLE OpenKind(DWORD kind) {
    SplOpenOptions options{1, kind};
    HANDLE handle = nullptr;
    EXPECT_TRUE(SplOpenPrinter(const_cast<LPSTR>("Any"), &handle, nullptr, &options));
    return handle;
  }
  // Answers the job number or TRUE on success and 0 on failure, so callers can test it as a truth
  // value.
  DWORD StartDoc(HANDLE handle, const char* output) {
    DOC_INFO_2A info{const_cast<LPSTR>("Doc"), const_cast<LPSTR>(output), const_cast<LPSTR>("RAW"), 0, 0};
    return SplStartDocPrinter(handle, 2, reinterpret_cast<LPBYTE>(&info));
  }
  BOOL Write(HANDLE handle, const std::string& bytes) {
    DWORD written = 0;
    BOOL ok = SplWritePrinter(handle, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()), &written);
    EXPECT_EQ(written, ok ? bytes.size() : written);
    return ok;
  }

  platform::testing::ScopedMachineRoot root_;
};

TEST_F(TransportTest, BadOptionsFailWithInvalidParameterAndNoHandle) {
  // The first two fields are checked separately: kinds 5 and 0 fail with a first field of 1, and
  // first fields 2 and 0 fail with other kinds.
  const SplOpenOptions refused[] = {{1, 5}, {2, 1}, {1, 0}, {0, 3}};
  for (auto options : refused) {
    // A marker value that is never dereferenced; finding it unchanged proves that a refused open
    // does not store a handle.
    HANDLE handle = reinterpret_cast<HANDLE>(0x77);
    SetLastError(0);
    EXPECT_FALSE(SplOpenPrinter(const_cast<LPSTR>("Any"), &handle, nullptr, &options));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(handle, reinterpret_cast<HANDLE>(0x77));
  }
}

TEST_F(TransportTest, FileKindsCreateTruncateAndAppend) {
  auto host = platform::DriveFolder('c') / "out.prn";
  const struct {
    DWORD kind;
    const char* before;  // nullptr: no file before
    const char* after;
  } cases[] = {
      {SPLKIND_FILE, nullptr, "new"},
      {SPLKIND_FILE, "old contents", "new"},
      {SPLKIND_FILEAPPEND, nullptr, "new"},
      {SPLKIND_FILEAPPEND, "old+", "old+new"},
  };
  for (const auto& c : cases) {
    // The cases share one path, so the file left by the previous case must go before this one sets
    // up its own starting state.
    std::filesystem::remove(host);
    if (c.before) std::ofstream(host) << c.before;
    HANDLE handle = OpenKind(c.kind);
    ASSERT_TRUE(StartDoc(handle, "C:\\out.prn"));
    EXPECT_TRUE(Write(handle, "new"));
    EXPECT_TRUE(SplEndDocPrinter(handle));
    EXPECT_TRUE(SplClosePrinter(handle));
    // Compared only after EndDoc and Close, when the writer has let go of the file.
    EXPECT_EQ(read_host_file(host), c.after) << c.kind;
  }
}

TEST_F(TransportTest, FileWriterRefusesASecondDocumentAndWritesWithoutOne) {
  HANDLE handle = OpenKind(SPLKIND_FILE);
  DWORD written = 99;
  // The output file is opened by StartDoc, so before it there is nothing to write to, and the
  // count is set to 0.
  EXPECT_FALSE(SplWritePrinter(handle, const_cast<char*>("x"), 1, &written));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(written, 0u);
  ASSERT_TRUE(StartDoc(handle, "C:\\second.prn"));
  SetLastError(0);
  EXPECT_EQ(StartDoc(handle, "C:\\second.prn"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  DOC_INFO_1A level3{const_cast<LPSTR>("d"), const_cast<LPSTR>("C:\\x"), nullptr};
  EXPECT_EQ(SplStartDocPrinter(handle, 3, reinterpret_cast<LPBYTE>(&level3)), 0u);
  // The refused calls in between did not disturb the first document, which still ends normally.
  EXPECT_TRUE(SplEndDocPrinter(handle));
  EXPECT_TRUE(SplClosePrinter(handle));
}

TEST_F(TransportTest, SpoolerOnlyCallsOnOtherKindsAnswerZeroAndTouchNothing) {
  for (DWORD kind : {SPLKIND_PIPE, SPLKIND_FILE, SPLKIND_FILEAPPEND}) {
    HANDLE handle = OpenKind(kind);
    BYTE buffer[16];
    // The 0xAB fill, 1234 and 4321 are markers: a call that stored anything, even a zero size,
    // would change one of them.
    std::memset(buffer, 0xAB, sizeof buffer);
    DWORD needed = 1234, type = 4321;
    EXPECT_FALSE(SplSetJob(handle, 1, 0, nullptr, 1));
    EXPECT_FALSE(SplGetJob(handle, 1, 1, buffer, sizeof buffer, &needed));
    EXPECT_FALSE(SplSetPrinter(handle, 0, nullptr, 1));
    EXPECT_FALSE(SplGetPrinter(handle, 2, buffer, sizeof buffer, &needed));
    EXPECT_EQ(SplSetPrinterData(handle, const_cast<LPSTR>("v"), 4, buffer, 4), 0u);
    EXPECT_EQ(SplGetPrinterData(handle, const_cast<LPSTR>("v"), &type, buffer, sizeof buffer, &needed), 0u);
    EXPECT_EQ(needed, 1234u);
    EXPECT_EQ(type, 4321u);
    for (BYTE b : buffer) EXPECT_EQ(b, 0xAB);
    // Page calls are not spooler-only: they succeed on these kinds even though no document was
    // started.
    EXPECT_TRUE(SplStartPagePrinter(handle));
    EXPECT_TRUE(SplEndPagePrinter(handle));
    EXPECT_TRUE(SplClosePrinter(handle));
  }
}

TEST_F(TransportTest, StaleAndForeignHandlesAreRefused) {
  HANDLE handle = OpenKind(SPLKIND_FILE);
  ASSERT_TRUE(SplClosePrinter(handle));
  int foreign = 0;
  // One handle already closed, one address of a plain int and one null. None refers to a live
  // printer, so each has to be refused without using what it points to.
  for (HANDLE bad : {handle, static_cast<HANDLE>(&foreign), static_cast<HANDLE>(nullptr)}) {
    SetLastError(0);
    EXPECT_FALSE(SplClosePrinter(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SplStartPagePrinter(bad), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    DWORD read = 0;
    EXPECT_FALSE(SplReadPrintingData(bad, &foreign, 1, &read));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

TEST_F(TransportTest, LockIsRecursiveAndOnlyItsOwnerReleasesIt) {
  EXPECT_EQ(SplWaitForSingleObject(), WAIT_OBJECT_0);
  EXPECT_EQ(SplWaitForSingleObject(), WAIT_OBJECT_0);
  BOOL released_by_other = TRUE;
  // The lock belongs to the thread that took it, so a release from elsewhere fails and leaves the
  // count at two.
  std::thread([&] { released_by_other = SplReleaseMutex(); }).join();
  EXPECT_FALSE(released_by_other);
  EXPECT_TRUE(SplReleaseMutex());
  // Still held once: another thread cannot take it until the second release.
  bool other_got_it = false;
  std::thread other([&] {
    other_got_it = SplWaitForSingleObject() == WAIT_OBJECT_0;
    SplReleaseMutex();
  });
  // Gives the other thread time to reach its wait. It sets the flag only after getting the lock,
  // which this thread still holds, so reading the flag here does not race.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(other_got_it);
  EXPECT_TRUE(SplReleaseMutex());
  other.join();
  EXPECT_TRUE(other_got_it);
}

TEST_F(TransportTest, LockLeftByAnExitedThreadIsAbandoned) {
  std::thread([] { SplWaitForSingleObject(); }).join();
  // WAIT_ABANDONED still grants the lock, so it must be released like any other. The state is
  // reported once: the next wait answers WAIT_OBJECT_0.
  EXPECT_EQ(SplWaitForSingleObject(), WAIT_ABANDONED);
  EXPECT_TRUE(SplReleaseMutex());
  EXPECT_EQ(SplWaitForSingleObject(), WAIT_OBJECT_0);
  EXPECT_TRUE(SplReleaseMutex());
}

TEST_F(TransportTest, InnerLastErrorSurvivesTheUnlocking) {
  // Opening succeeds whatever the path will be, because a file printer first touches its output
  // file in StartDoc.
  HANDLE handle = OpenKind(SPLKIND_FILE);
  // Opening a file in a missing folder fails with the file system's error, kept across the release.
  EXPECT_EQ(StartDoc(handle, "C:\\no such folder\\x.prn"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  SplClosePrinter(handle);
}

}  // namespace
