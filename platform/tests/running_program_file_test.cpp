// A program's file while the program runs: it can be read (copied, its time
// read), not written.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "platform/path_mapping.h"
#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"

namespace {

TEST(RunningProgramFile, OpensForReadingButNotForWriting) {
  platform::testing::ScopedMachineRoot root;
  ASSERT_TRUE(CreateDirectoryA("C:\\X", nullptr));
  // HostPathFromWindowsPath yields an optional, dereferenced here without a check, so C:\X has to
  // exist first. The program is a host binary, copied in by its host path.
  const auto program = *platform::HostPathFromWindowsPath("C:\\X", false) / "pause";
  std::filesystem::copy_file("/bin/sleep", program);
  // CreateProcessA takes a writable command line, hence a std::string passed by data(). Thirty
  // seconds of sleep keep the program running through the checks below.
  std::string line = "C:\\X\\pause 30";
  STARTUPINFOA startup{};
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));

  HANDLE read = CreateFileA("C:\\X\\pause", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(read, INVALID_HANDLE_VALUE) << GetLastError();
  FILETIME written{};
  EXPECT_TRUE(GetFileTime(read, nullptr, nullptr, &written));
  if (read != INVALID_HANDLE_VALUE) CloseHandle(read);
  EXPECT_TRUE(CopyFileA("C:\\X\\pause", "C:\\X\\copy", FALSE)) << GetLastError();
  // Both share modes are granted and the earlier handle is closed by now, so the refusal has to
  // come from the running program and not from a sharing conflict.
  HANDLE write = CreateFileA("C:\\X\\pause", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(write, INVALID_HANDLE_VALUE);
  if (write != INVALID_HANDLE_VALUE) CloseHandle(write);

  // TerminateProcess may return before the process has ended, so the wait follows it, and the
  // handles are closed only then.
  TerminateProcess(info.hProcess, 1);
  WaitForSingleObject(info.hProcess, 30000);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

}  // namespace
