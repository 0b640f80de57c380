// The klapipack command: the package it writes, as the installer reads it
// through the profile calls, and the command lines it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "klapipack.h"
#include "platform/path_mapping.h"
#include "platform/profile.h"
#include "platform/testing/child_process.h"

namespace {

using platform::testing::RunProgram;
using platform::testing::ToolBuildPath;

// Runs the built klapipack program as a child process inside a scoped machine root and judges it
// from outside. The fixture fills a folder with small module files, and its Write helper hands
// that folder to the tool. What the tool wrote is then read back in two ways: list entries through
// GetPrivateProfileStringA on this ini file, and package files through their host paths. The last
// test checks refusals by exit status and message.
constexpr const char* kIni = "C:\\KLSETUP\\Etc\\KLAPI.ini";

std::string ReadString(const char* section, const char* key) {
  char buffer[256] = {};
  GetPrivateProfileStringA(section, key, "<none>", buffer, sizeof buffer, kIni);
  return buffer;
}

// A path that does not map gives an empty path, which the tests take to mean that the file is not
// there.
std::filesystem::path Host(const std::string& windows_path) {
  auto host = platform::HostPathFromWindowsPath(windows_path, false);
  return host ? *host : std::filesystem::path();
}

// gtest builds a new fixture object for each test, so the module files are laid out again every
// time.
class KlapipackCommand : public ::testing::Test {
 protected:
  KlapipackCommand() {
    // Stand-ins for the built modules, so the package does not wait for them.
    modules_ = root_.path() / "modules";
    std::filesystem::create_directories(modules_);
    // Each file holds its own name, so a test can tell which module a package file came from:
    // linkinstall.dll must read "module linkinstall.so", not "module linkinstall".
    for (const char* name : {"linkinstall", "linkinstall.so", "monswap.so", "KLRR", "wardexnt", "wardex95"})
      std::ofstream(modules_ / name) << "module " << name;
  }
  platform::testing::ProgramRun Run(std::vector<std::string> args) {
    return RunProgram(ToolBuildPath("klapipack"), args);
  }
  // The extra words come after the fixed ones. The tool reads options in order and a later one
  // replaces an earlier one, so an extra --modules would win over this folder.
  platform::testing::ProgramRun Write(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"write", "C:\\KLSETUP", "--modules", modules_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }
  platform::testing::ScopedMachineRoot root_;
  std::filesystem::path modules_;
};

TEST_F(KlapipackCommand, WritesTheListsTheFoldersAndOneTimeForEveryFile) {
  // The list splits at the comma into PTP=0 and EXTRA=1. BASE is not named, so its "1" below comes
  // from the default package.
  auto run = Write({"--components", "PTP=0,EXTRA=1"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadString("Components", "BASE"), "1");
  EXPECT_EQ(ReadString("Components", "PTP"), "0");
  EXPECT_EQ(ReadString("Components", "EXTRA"), "1");
  EXPECT_EQ(ReadString("KLAPIVersion", "Version"), "1.05");
  EXPECT_EQ(ReadString("ROOT_t", "linkinstall.dll"), "FET");
  EXPECT_EQ(ReadString("LPT95_s", "langmon.dll"), "SCT");
  EXPECT_EQ(ReadString("KLAPI16_t", "bidi16.dll"), "FCT");
  // The component list of 13 keys fits the installer's 128-byte buffer.
  char keys[128];
  // With a null key the call returns all key names, each ended by a NUL. A list that is cut short
  // returns the buffer size less two, here 126, so a smaller result shows that the whole list
  // fitted.
  DWORD length = GetPrivateProfileStringA("Components", nullptr, "", keys, sizeof keys, kIni);
  EXPECT_LT(length, 126u);

  // Modules under the lists' names, ROOT's files in the package folder itself.
  std::ifstream dll(Host("C:\\KLSETUP\\linkinstall.dll"));
  // A file that cannot be opened yields an empty string, so the comparison fails for an absent
  // file too.
  std::string text((std::istreambuf_iterator<char>(dll)), {});
  EXPECT_EQ(text, "module linkinstall.so");
  for (const char* file : {"C:\\KLSETUP\\BASE_t\\KLRR.EXE", "C:\\KLSETUP\\AGENTNT_t\\wardexnt.exe",
                           "C:\\KLSETUP\\PtP_s\\KLNP.DLL", "C:\\KLSETUP\\LPTW2K_s\\pmonshim.dll",
                           "C:\\KLSETUP\\Etc\\KLAPI.ini"}) {
    const auto host = Host(file);
    // This must come before last_write_time, whose overload without an error code throws on a
    // missing file.
    ASSERT_FALSE(host.empty()) << file;
    EXPECT_EQ(std::filesystem::last_write_time(host), klapipack::PackageTime()) << file;
  }
  // The sizes are the listed files' sums, target and system apart.
  EXPECT_GT(std::stoull(ReadString("Size", "Target")), 0u);
  EXPECT_GT(std::stoull(ReadString("Size", "System")), 0u);
}

TEST_F(KlapipackCommand, TouchMovesOneFileAroundThePackageTime) {
  ASSERT_EQ(Write().exit_code, 0);
  ASSERT_EQ(Run({"touch", "C:\\KLSETUP", "BASE_t\\KLRR.EXE", "--newer"}).exit_code, 0);
  ASSERT_EQ(Run({"touch", "C:\\KLSETUP", "linkinstall.exe", "--older"}).exit_code, 0);
  EXPECT_GT(std::filesystem::last_write_time(Host("C:\\KLSETUP\\BASE_t\\KLRR.EXE")), klapipack::PackageTime());
  EXPECT_LT(std::filesystem::last_write_time(Host("C:\\KLSETUP\\linkinstall.exe")), klapipack::PackageTime());
  // A file that neither touch named keeps the package time.
  EXPECT_EQ(std::filesystem::last_write_time(Host("C:\\KLSETUP\\IP_t\\iplink.DLL")), klapipack::PackageTime());
  // The command line is well formed, so the failure comes from TouchPackageFile and gives status
  // 1, not the usage status 2.
  EXPECT_EQ(Run({"touch", "C:\\KLSETUP", "BASE_t\\none.dll", "--newer"}).exit_code, 1);
}

struct BrokenCase {
  const char* kind;
  const char* section;
  const char* key;
  const char* value;  // what the profile read gives
  bool file_present;  // whether the listed file lies in the package
};

TEST_F(KlapipackCommand, BrokenPackagesHaveTheirOneFault) {
  // The three letter cases each differ from the good value FET in one place: QET, FXT, FEZ. The
  // missing-file entry is a good FET whose file is absent.
  const BrokenCase cases[] = {
      {"first-letter", "BASE_t", "broken.dll", "QET", true},
      {"second-letter", "BASE_t", "broken.dll", "FXT", true},
      {"third-letter", "BASE_t", "broken.dll", "FEZ", true},
      {"missing-file", "BASE_t", "missing.dll", "FET", false},
      {"size-abc", "Size", "Target", "abc", true},
      {"size-empty", "Size", "Target", "", true},
      {"size-long", "Size", "Target", "1111111111111111111111111111111", true},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.kind);
    // Clears the package of the case before, so that whatever is found was written by this run.
    std::filesystem::remove_all(Host("C:\\KLSETUP"));
    ASSERT_EQ(Write({"--broken", c.kind}).exit_code, 0);
    EXPECT_EQ(ReadString(c.section, c.key), c.value);
    // Only the BASE_t rows name a file; for the Size rows file_present is not looked at.
    if (std::string(c.section) == "BASE_t") {
      EXPECT_EQ(!Host(std::string("C:\\KLSETUP\\BASE_t\\") + c.key).empty(), c.file_present);
    }
  }
  // A key list that does not fit the installer's 2048 bytes.
  std::filesystem::remove_all(Host("C:\\KLSETUP"));
  ASSERT_EQ(Write({"--broken", "long-key-list"}).exit_code, 0);
  std::vector<char> keys(2048);
  // 2046 is 2048 less two, the result for a key list that was cut short.
  EXPECT_EQ(GetPrivateProfileStringA("BASE_t", nullptr, "", keys.data(), 2048, kIni), 2046u);
}

TEST_F(KlapipackCommand, RefusesBadCommandLinesAndMissingModules) {
  struct Refused {
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  };
  // Status 2 goes with the usage text, status 1 with a message about one argument. "=1" fails for
  // its empty name, and "--size 1" because SYSTEM does not follow.
  const Refused cases[] = {
      {{"write"}, 2, "usage"},
      {{"write", "C:\\KLSETUP", "--components", "BASE=2"}, 1, "NAME=0|1"},
      {{"write", "C:\\KLSETUP", "--components", "=1"}, 1, "NAME=0|1"},
      {{"write", "C:\\KLSETUP", "--broken", "odd"}, 1, "unknown --broken kind"},
      {{"write", "C:\\KLSETUP", "--size", "1"}, 1, "--size needs"},
      {{"write", "KLSETUP"}, 1, "not a full Windows path"},
      {{"write", "C:\\KLSETUP", "--modules", (root_.path() / "none").string()}, 1, "is missing"},
      {{"touch", "C:\\KLSETUP", "x", "--later"}, 2, "usage"},
      {{"pack"}, 2, "usage"},
  };
  for (const Refused& c : cases) {
    auto run = Run(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args[0] << " " << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

}  // namespace
