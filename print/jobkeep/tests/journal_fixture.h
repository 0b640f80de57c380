// A spool folder C:\SPOOL in a fresh machine root, with helpers to put and
// read files by their Windows paths.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "journalfix.h"
#include "platform/file_system.h"
#include "platform/path_mapping.h"
#include "platform/testing/child_process.h"

namespace jobkeep::testing {

inline constexpr const char* kSpool = "C:\\SPOOL";
// Why a test of sheet-end notes is skipped where the notes are off.
inline constexpr const char* kNoSheetEndNotesHere =
    "this file system keeps no sheet-end notes (it gives no birth time and no inode generation)";

inline std::filesystem::path JournalfixTool() {
  return platform::testing::ModuleBuildFolder().parent_path() / "bin" / "journalfix";
}

class JournalFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreateDirectoryA(kSpool, nullptr)); }

  static std::filesystem::path Host(const std::string& windows_path) {
    auto host = platform::HostPathFromWindowsPath(windows_path, true);
    EXPECT_TRUE(host.has_value()) << windows_path;
    return host.value_or(std::filesystem::path());
  }
  static void Put(const std::string& windows_path, const std::string& text) {
    std::ofstream out(Host(windows_path), std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out) << windows_path;
  }
  static std::string Read(const std::string& windows_path) {
    std::ifstream in(Host(windows_path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static bool Exists(const std::string& windows_path) {
    return GetFileAttributesA(windows_path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  static std::string InSpool(const std::string& name) { return std::string(kSpool) + "\\" + name; }

  // A job in C:\SPOOL; the journal's Windows path.
  static std::string WriteJob(journalfix::JobDescription job) {
    job.spool_path = kSpool;
    EXPECT_TRUE(journalfix::WriteJob(job, Host(kSpool)));
    return InSpool(job.journal_name);
  }
  // A journal of exactly this text after the standard header line.
  static std::string PutJournal(const std::string& body, const std::string& name = "~QN00009.SJH") {
    Put(InSpool(name), "QUARN JOURNAL VF0300 VC0300\nSpoolPath=C:\\SPOOL\n" + body);
    return InSpool(name);
  }

  platform::testing::ScopedMachineRoot root_;
};

}  // namespace jobkeep::testing
