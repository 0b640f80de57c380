#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "common/progchan/progchan.h"
#include "item_text.h"
#include "parameter_file.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/testing/not_a_file.h"

namespace {

using progview::ParseProgressParameters;

TEST(ParameterFile, ReadsTheThreeLinesAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    bool good;
    const char* printer = "";
    const char* output = "";
    DWORD job = 0;
  } cases[] = {
      {"/P \"P\"\r\n/O \"LPT1:\"\r\n/J \"7\"\r\n", true, "P", "LPT1:", 7},
      {"/P \"Photo Printer\"\n/O \"\\\\srv\\share\"\n/J \"2147483647\"", true, "Photo Printer", "\\\\srv\\share", 0x7FFFFFFF},
      {"/P \"P\"\r\n/O \"LPT1:\"\r\n/J \"-1\"\r\n", true, "P", "LPT1:", 0xFFFFFFFF},
      {"/O \"LPT1:\"\r\n/P \"P\"\r\n/J \"7\"\r\n", false},          // out of order
      {"/P \"P\"\r\n/O \"LPT1:\"\r\n", false},                      // no job line
      {"/P \"P\"\r\n/O \"LPT1:\"\r\n/J \"7\"\r\nextra\r\n", false},  // a fourth line
      {"/P \"\"\r\n/O \"LPT1:\"\r\n/J \"7\"\r\n", false},           // empty printer
      {"/P P\r\n/O \"LPT1:\"\r\n/J \"7\"\r\n", false},              // unquoted
      {"/P \"a\"b\"\r\n/O \"LPT1:\"\r\n/J \"7\"\r\n", false},       // quote inside
      {"/P \"a\tb\"\r\n/O \"LPT1:\"\r\n/J \"7\"\r\n", false},       // control character
      {"/P \"P\"\r\n/O \"LPT1:\"\r\n/J \"7x\"\r\n", false},
      {"/P \"P\"\r\n/O \"LPT1:\"\r\n/J \"2147483648\"\r\n", false},  // beyond "%d"
      {"/P \"P\"\r\n/O \"LPT1:\"\r\n/J \"\"\r\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::string error;
    auto parsed = ParseProgressParameters(c.text, error);
    ASSERT_EQ(parsed.has_value(), c.good) << c.text << " / " << error;
    if (!c.good) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(parsed->printer, c.printer);
    EXPECT_EQ(parsed->output, c.output);
    EXPECT_EQ(parsed->job_id, c.job);
  }
  std::string error;
  std::string long_value(progview::kMaxParameterValueBytes + 1, 'p');
  EXPECT_FALSE(ParseProgressParameters("/P \"" + long_value + "\"\r\n/O \"L\"\r\n/J \"1\"\r\n", error));
  EXPECT_FALSE(ParseProgressParameters(std::string(progview::kMaxParameterFileBytes + 1, '\n'), error));
}

TEST(ItemText, ShowsEachItemByItsLayout) {
  struct Case {
    DWORD item;
    std::vector<BYTE> bytes;
    const char* text;
  } cases[] = {
      {PROGITEM_DOCNAME, {'D', 'o', 'c', 0}, "\"Doc\""},
      {PROGITEM_STATE, {0x11, 0, 0, 0}, "0x11"},
      {PROGITEM_PAPER, {7, 0, 1, 0, 9, 0}, "7 1 9"},
      {PROGITEM_PROGRESS, {250, 0, 0, 0, 0xE8, 3, 0, 0}, "250 1000"},
      {PROGITEM_REMAINING, {30, 0, 0, 0}, "30"},
      {PROGITEM_STATE, {1, 2}, "0102"},
  };
  for (const Case& c : cases) EXPECT_EQ(progview::ItemText(c.item, c.bytes), c.text) << c.item;
}

class ProgviewProgram : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::InstallBuiltModules(); }
  platform::testing::ProgramRun Run(const std::vector<std::string>& args) {
    return platform::testing::RunProgram(platform::testing::ModuleBuildFolder() / "progview", args);
  }
  std::string ReadState(const std::string& name) {
    std::ifstream in(platform::StateFolder() / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(ProgviewProgram, RefusesCommandLinesItDoesNotTake) {
  const std::vector<std::vector<std::string>> lines = {
      {}, {"/F"}, {"/X", "file"}, {"items", "P"}, {"command", "P", "LPT1:", "7", "stop"}, {"items", "P", "LPT1:", "x"},
  };
  for (const auto& line : lines) EXPECT_EQ(Run(line).exit_code, 2) << (line.empty() ? "" : line[0]);
  auto run = Run({"command", "P", "LPT1:", "0", "pause"});
  EXPECT_EQ(run.exit_code, 1) << run.output;
  run = Run({"items", "P", "LPT1:"});
  EXPECT_EQ(run.exit_code, 1) << "no channel";
  EXPECT_NE(run.output.find("no progress channel"), std::string::npos) << run.output;
}

TEST_F(ProgviewProgram, ListsItemsAndWritesCommandsFromAnotherProcess) {
  DWORD channel = PgCreate("P", "LPT1:", 1, 0);
  DWORD id = 7;
  DWORD job = PgOpen(channel, 1, &id);
  DWORD state = 1;
  DWORD pair[2] = {250, 1000};
  ASSERT_TRUE(PgSetItem(channel, job, PROGITEM_DOCNAME, "Report"));
  ASSERT_TRUE(PgSetItem(channel, job, PROGITEM_STATE, &state));
  ASSERT_TRUE(PgSetItem(channel, job, PROGITEM_PROGRESS, pair));
  ASSERT_TRUE(PgSignalItem(channel, job, PROGITEM_PROGRESS, 1));
  auto run = Run({"items", "P", "LPT1:"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output,
            "job 7\n"
            "  item 1 = \"Report\" (signalled 0)\n"
            "  item 3 = 7 (signalled 0)\n"
            "  item 101 = 0x1 (signalled 0)\n"
            "  item 103 = 250 1000 (signalled 1)\n");

  struct Case {
    const char* verb;
    DWORD command;
  } cases[] = {{"pause", 1}, {"resume", 2}, {"cancel", 3}};
  for (const Case& c : cases) {
    run = Run({"command", "P", "LPT1:", "7", c.verb});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    DWORD command = 0, size = 0;
    ASSERT_TRUE(PgGetItem(channel, job, PROGITEM_COMMAND, &command, 4, &size));
    EXPECT_EQ(command, c.command) << c.verb;
  }
  run = Run({"command", "P", "LPT1:", "8", "pause"});
  EXPECT_EQ(run.exit_code, 1) << "no job 8";
  PgDestroy(channel);
}

// The parameter file is named by a machine path, as the job-queue program
// names it, or by a host path, as the other tools take their files.
TEST_F(ProgviewProgram, FollowsTheJobOfTheParameterFileUntilItEnds) {
  const std::string machine_path = "C:\\WINDOWS\\TEMP\\QN1.tmp";
  const std::string host_path = (platform::TempFolder() / "QN1.tmp").string();
  for (const std::string& path : {machine_path, host_path}) {
    SCOPED_TRACE(path);
    std::filesystem::remove(platform::StateFolder() / "progview.log");
    DWORD channel = PgCreate("P", "LPT1:", 1, 0);
    DWORD other_id = 6, id = 7;
    PgOpen(channel, 1, &other_id);
    DWORD job = PgOpen(channel, 1, &id);
    DWORD state = 1;
    ASSERT_TRUE(PgSetItem(channel, job, PROGITEM_STATE, &state));
    std::ofstream(platform::TempFolder() / "QN1.tmp", std::ios::binary) << "/P \"P\"\r\n/O \"LPT1:\"\r\n/J \"7\"\r\n";
    auto follower = std::async(std::launch::async, [&] { return Run({"/F", path}); });
    auto wait_for_log = [&](const std::string& line) {
      for (int i = 0; i < 500 && ReadState("progview.log").find(line) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return ReadState("progview.log").find(line) != std::string::npos;
    };
    ASSERT_TRUE(wait_for_log("job 7 item 101 = 0x1\n")) << ReadState("progview.log");
    state = 0x11;
    ASSERT_TRUE(PgSetItem(channel, job, PROGITEM_STATE, &state));
    DWORD remaining = 40;
    ASSERT_TRUE(PgSetItem(channel, job, PROGITEM_REMAINING, &remaining));
    ASSERT_TRUE(wait_for_log("job 7 item 104 = 40\n"));
    ASSERT_TRUE(wait_for_log("job 7 item 101 = 0x11\n"));
    PgClose(channel, job);
    auto run = follower.get();
    EXPECT_EQ(run.exit_code, 0) << run.output;
    std::string log = ReadState("progview.log");
    EXPECT_EQ(log.find("job 6"), std::string::npos) << "only the job of the file is followed";
    EXPECT_NE(log.find("job 7 ended"), std::string::npos);
    EXPECT_EQ(ReadState("progview/QN1.tmp"), "/P \"P\"\r\n/O \"LPT1:\"\r\n/J \"7\"\r\n");
    PgDestroy(channel);
  }
}

TEST_F(ProgviewProgram, BadParameterFileIsNamedInTheError) {
  std::ofstream(platform::TempFolder() / "QN2.tmp") << "/P \"P\"\r\n";
  auto run = Run({"/F", "C:\\WINDOWS\\TEMP\\QN2.tmp"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("bad parameter file"), std::string::npos) << run.output;
  run = Run({"/F", "C:\\WINDOWS\\TEMP\\missing.tmp"});
  EXPECT_EQ(run.exit_code, 1);
  // A pipe or a device, by its Windows path or its host path, is refused at
  // once (a program still waiting after 10 s is killed).
  const std::filesystem::path host = platform::TempFolder() / "QN3.tmp";
  for (const auto kind : platform::testing::kNotAFileKinds) {
    for (const std::string& path : {std::string("C:\\WINDOWS\\TEMP\\QN3.tmp"), host.string()}) {
      SCOPED_TRACE(std::string(platform::testing::Describe(kind)) + " named " + path);
      ASSERT_TRUE(platform::testing::PutNotAFile(host, kind));
      run = platform::testing::RunProgram(
          "/usr/bin/timeout",
          {"-s", "KILL", "10", (platform::testing::ModuleBuildFolder() / "progview").string(), "/F", path});
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_NE(run.output.find("progview: cannot open the parameter file \"" + path +
                                "\": a pipe, a socket or a device, not a file (error 222)"),
                std::string::npos)
          << run.output;
    }
  }
}

}  // namespace
