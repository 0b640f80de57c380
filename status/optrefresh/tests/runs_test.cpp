// optrefresh runs as a program: what it reads, what it stores, and what it
// leaves alone when something is missing.
#include "platform/system_info.h"
#include "platform/threads.h"
#include "tests/optrefresh_fixture.h"

namespace optrefresh::testing {
namespace {

std::string Hex(const std::vector<BYTE>& bytes) {
  std::string text;
  char pair[3];
  for (BYTE b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

TEST_F(OptRefreshTest, DOneWithALongValueGetsItsFirst48BytesAndStoresTheShortForm) {
  std::vector<BYTE> long_value(56);
  for (std::size_t i = 0; i < long_value.size(); ++i) long_value[i] = static_cast<BYTE>(0xA0 + i);
  Store(HKEY_LOCAL_MACHINE, DriverDataKey("P"), "QNCNF2Data", REG_BINARY, long_value);
  Answers(AnswersFor("P", 1));
  EXPECT_EQ(Run(Arguments("P", "1")), 0);
  EXPECT_EQ(Noted("P", "Previous"), Hex(std::vector<BYTE>(long_value.begin(), long_value.begin() + 48)));
  EXPECT_EQ(Noted("P", "M"), "model");
  EXPECT_EQ(Noted("P", "O"), "options");
  EXPECT_EQ(Noted("P", "D"), "1");
  EXPECT_EQ(Noted("P", "F"), "7");
  EXPECT_EQ(Record("P"), ExpectedRecord());
  EXPECT_EQ(Flag("P"), (std::vector<BYTE>{0, 0, 0, 0}));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, MarkerKey("P"))) << "the run's marker goes with it";
}

TEST_F(OptRefreshTest, DZeroCreatesAMissingDriverDataKeyForANonzeroResult) {
  Answers(AnswersFor("New Printer", 1));
  EXPECT_EQ(Run(Arguments("New Printer", "0")), 0);
  EXPECT_EQ(Noted("New Printer", "Previous"), std::string(96, '0')) << "D 0 reads nothing";
  EXPECT_EQ(Record("New Printer"), ExpectedRecord());
  EXPECT_EQ(Flag("New Printer"), (std::vector<BYTE>{0, 0, 0, 0}));
}

struct UnchangedCase {
  const char* what;
  std::string library;
  int result;
};

TEST_F(OptRefreshTest, NoLibraryNoEntryOrAZeroResultLeavesTheValueWithFlagZero) {
  const std::vector<BYTE> stored(48, 0x11);
  const UnchangedCase cases[] = {
      {"a library that does not load", "NOSUCH.DLL", 1},
      {"a library without QNOpenPrinterInf", "RichEd32.Dll", 1},
      {"a zero result", "printerinf.DLL", 0},
  };
  for (const auto& c : cases) {
    Store(HKEY_LOCAL_MACHINE, DriverDataKey("P"), "QNCNF2Data", REG_BINARY, stored);
    Store(HKEY_LOCAL_MACHINE, DriverDataKey("P"), "QNCNF2Flag", REG_DWORD, {9, 0, 0, 0});
    Answers(AnswersFor("P", c.result));
    EXPECT_EQ(Run(Arguments("P", "0", c.library)), 1) << c.what << ": nothing stored";
    EXPECT_EQ(Record("P"), stored) << c.what;
    EXPECT_EQ(Flag("P"), (std::vector<BYTE>{0, 0, 0, 0})) << c.what;
  }
}

// A record the registry does not take fails the run, which says why; the
// flag, which nothing reads, fails none.
struct NotStoredCase {
  const char* what;
  std::string printer;
  bool read_only_registry;  // the machine root's state folder mounted read-only for the run
  std::string said;
};

TEST_F(OptRefreshTest, ARecordTheRegistryDoesNotTakeFailsTheRunAndSaysWhy) {
  const std::string long_name(256, 'L');
  const NotStoredCase cases[] = {
      {"a printer name longer than a registry key's name", long_name, false,
       "optrefresh: cannot store the QNCNF2Data of '" + long_name + "' in the registry: "},
      {"the registry read-only", "P", true, "optrefresh: cannot store the QNCNF2Data of 'P' in the registry: "},
  };
  // The state folder bound read-only onto itself in a user and mount
  // namespace of the run's own, where not even the super-user writes it.
  const std::vector<std::string> on_read_only_state = {
      "/bin/sh", "-c", "exec unshare -rm /bin/sh -c \"$0\" \"$@\"",
      "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec timeout -s KILL 60 \"$@\"",
      platform::StateFolder().string()};
  const auto probe = ::platform::testing::RunProgram("/bin/sh", {"-c", "exec unshare -rm true"});
  std::string skipped;
  for (const NotStoredCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.read_only_registry && probe.exit_code != 0) {
      skipped = std::string(c.what) + ": no mount namespace of the test's own (unshare -rm): " + probe.output;
      continue;
    }
    const std::vector<BYTE> stored(48, 0x11);
    Store(HKEY_LOCAL_MACHINE, DriverDataKey("P"), "QNCNF2Data", REG_BINARY, stored);
    Answers(AnswersFor(c.printer, 1));
    const auto run = RunThrough(c.read_only_registry ? on_read_only_state : std::vector<std::string>{},
                                Arguments(c.printer, "0"));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output.rfind(c.said, 0), 0u) << run.output;
    if (c.printer != "P") {
      EXPECT_FALSE(Record(c.printer));
    }
    EXPECT_EQ(Record("P"), stored);
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST_F(OptRefreshTest, BadOptionsOrAMissingKeyForDOneWriteNothing) {
  Answers(AnswersFor("P", 1));
  std::vector<std::string> d_two = Arguments("P", "2");
  std::vector<std::string> no_library = {"/P", "P", "/M", "m", "/O", "o", "/F", "1", "/D", "0"};
  for (const auto& args : {d_two, no_library, Arguments("P", "1")}) {
    EXPECT_EQ(Run(args), 1);
    EXPECT_FALSE(Record("P"));
    EXPECT_FALSE(Flag("P"));
    EXPECT_FALSE(Noted("P", "Calls")) << "the library was not called";
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, MarkerKey("P")));
  }
}

// A marker whose thread no longer runs is taken over on every version; on 98
// the first instance removes the whole RUN key anyway, on NT it stays while a
// marker is below it.
TEST_F(OptRefreshTest, AStaleMarkerNoLongerBlocksThePrinter) {
  using platform::WindowsVersion;
  for (WindowsVersion version : {WindowsVersion::k98, WindowsVersion::kNt4}) {
    ASSERT_TRUE(platform::SetMachineWindowsVersion(version));
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, DriverDataKey("P").c_str());
    // A thread id no thread of the machine has (beyond the host's largest).
    Store(HKEY_CURRENT_USER, MarkerKey("P"), "ThreadID", REG_DWORD, {0xF0, 0xFF, 0xFF, 0x7F});
    Store(HKEY_CURRENT_USER, MarkerKey("Other"), "ThreadID", REG_DWORD, {0xF1, 0xFF, 0xFF, 0x7F});
    Answers(AnswersFor("P", 1));
    EXPECT_EQ(Run(Arguments("P", "0")), 0);
    EXPECT_EQ(Record("P"), ExpectedRecord()) << platform::WindowsVersionName(version);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, MarkerKey("P")));
    // The other printer's stale marker: gone on 98 with RUN, kept on NT.
    EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, MarkerKey("Other")), version == WindowsVersion::kNt4);
    RegDeleteKeyA(HKEY_CURRENT_USER, MarkerKey("Other").c_str());
  }
}

TEST_F(OptRefreshTest, ALiveMarkerEndsTheRunWithoutWriting) {
  // This test's own thread holds the printer.
  DWORD self = GetCurrentThreadId();
  Store(HKEY_CURRENT_USER, MarkerKey("P"), "ThreadID", REG_DWORD,
        {static_cast<BYTE>(self), static_cast<BYTE>(self >> 8), static_cast<BYTE>(self >> 16),
         static_cast<BYTE>(self >> 24)});
  Answers(AnswersFor("P", 1));
  EXPECT_EQ(Run(Arguments("P", "0")), 1);
  EXPECT_FALSE(Record("P"));
  EXPECT_FALSE(Flag("P"));
  EXPECT_FALSE(Noted("P", "Calls"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, MarkerKey("P"))) << "the holder's marker stays";
}

}  // namespace
}  // namespace optrefresh::testing
