// vigilshow run as a program: what it completes, checks and calls in the
// dispatcher library, and the boxes it shows when something is missing.
#include <string>

#include "platform/system_info.h"
#include "status_program_fixture.h"

namespace status::program_testing {
namespace {

constexpr const char* kShow = "C:\\WINDOWS\\SYSTEM\\vigilshow.EXE";
// Expected boxes have the form that Boxes() builds: caption, a bar, the text and a newline for
// each box shown.
constexpr const char* kPrinterNotFound = "QUARN Inkvigil 3|Printer could not be found.\n";
// Strings 2000 and 2203 + 2100, 2204 + 2100 of the status programs' language library stand-in.
constexpr const char* kHubMissingBox =
    "The printer status program could not be started.|Restart the computer to apply the new settings."
    "The status window of this printer is already open.\n";
// The caption is the same as for a missing dispatcher; the first sentence of the text tells a
// missing entry from a library that did not load.
constexpr const char* kEntryMissingBox =
    "The printer status program could not be started.|The printer was removed."
    "The status window of this printer is already open.\n";
// Strings 1100 and 1227 of the model's language library stand-in.
constexpr const char* kVersionBox = "Printer status|The printer connection was repaired.\n";

class VigilShow : public StatusProgramTest {
 protected:
  void SetUp() override {
    StatusProgramTest::SetUp();
    // A printer the port library knows, whose device ID names the model.
    WriteScript("[printer Desk Jet]\nport = LPT1:\ndevice-id = MFG:QUARN;mdl:Model-S;CLS:PRINTER;\n");
  }
};

TEST_F(VigilShow, OpensTheViewItsOptionsAskFor) {
  // The first case sets the installer's flag, which without /J ends the run in a box (see the next
  // test); with /J "7" the progress view must still open. In the last case the digits are the
  // lengths of the values: 8 for Desk Jet, 5 for LPT1: and 7 for Model-S.
  const OptionCase cases[] = {
      {"a job with printer and port but no model: no version check, model from the device ID",
       "/P \"Desk Jet\" /O \"LPT1:\" /J \"7\"", 1, "PrnPopupProgress \"Desk Jet\" \"LPT1:\" \"Model-S\" 7\n", true},
      {"a job with /S: still the progress view", "/P \"Desk Jet\" /O \"LPT1:\" /M \"Model-S\" /S /J \"12\"", 0,
       "PrnPopupProgress \"Desk Jet\" \"LPT1:\" \"Model-S\" 12\n", false},
      {"/S: the simple view", "/P \"Desk Jet\" /O \"LPT1:\" /M \"Model-S\" /S", 0,
       "PrnPopupSimple \"Desk Jet\" \"LPT1:\" \"Model-S\"\n", false},
      {"no flag: the detailed view, the model from the device ID", "/P \"Desk Jet\" /O \"LPT1:\"", 0,
       "PrnPopupDetail \"Desk Jet\" \"LPT1:\" \"Model-S\"\n", true},
      {"length-prefixed values", "/P8 \"Desk Jet\" /O5 \"LPT1:\" /M7 \"Model-S\"", 0,
       "PrnPopupDetail \"Desk Jet\" \"LPT1:\" \"Model-S\"\n", false},
  };
  for (const auto& c : cases) ExpectOptionCase(kShow, c);
}

// No case may query the device ID, not even the one without /M: there the check ends the run
// before a model is looked for.
TEST_F(VigilShow, VersionCheckComesBeforeAnyDeviceIdQuery) {
  struct Case {
    const char* what;
    platform::WindowsVersion version;
    DWORD common_flag;
    // An empty string leaves the key out of the model's profile, which is a different case from
    // the value "0": only the latter brings up the version box.
    const char* win2000;  // "" for none
    const char* options;
    std::string boxes;
    const char* calls;
  } const cases[] = {
      {"the installer's flag and no model", platform::WindowsVersion::kNt4, 1, "", "/P \"Desk Jet\" /O \"LPT1:\"",
       kPrinterNotFound, ""},
      {"Windows 2000 with WIN2000=0: the model's version box", platform::WindowsVersion::k2000, 0, "0",
       "/P \"Desk Jet\" /O \"LPT1:\" /M \"Model-S\"", kVersionBox, ""},
      {"Windows 2000 without WIN2000: goes on", platform::WindowsVersion::k2000, 0, "",
       "/P \"Desk Jet\" /O \"LPT1:\" /M \"Model-S\"", "", "PrnPopupDetail \"Desk Jet\" \"LPT1:\" \"Model-S\"\n"},
      {"a job skips the check", platform::WindowsVersion::k2000, 0, "0",
       "/P \"Desk Jet\" /O \"LPT1:\" /M \"Model-S\" /J \"3\"", "", "PrnPopupProgress \"Desk Jet\" \"LPT1:\" \"Model-S\" 3\n"},
  };
  // Started in the installation folder, and in the Windows folder as the tray starts it.
  for (const char* folder : {kInstall, "C:\\WINDOWS"})
    for (const auto& c : cases) {
      SCOPED_TRACE(folder);
      // The logs are appended to by every run, so they are cleared for each of the eight runs
      // (four cases in two folders) to be compared on their own.
      ForgetLogs();
      ASSERT_TRUE(platform::SetMachineWindowsVersion(c.version));
      SetCommonFlag(c.common_flag);
      std::vector<std::pair<std::string, std::string>> keys;
      if (c.win2000[0] != '\0') keys.emplace_back("WIN2000", c.win2000);
      WriteModel(keys);
      // A run that ended with a box says so by its exit status.
      EXPECT_EQ(Run(kShow, c.options, 20000, folder), c.boxes.empty() ? 0u : 1u) << c.what;
      EXPECT_EQ(Boxes(), c.boxes) << c.what;
      EXPECT_EQ(HubCalls(), c.calls) << c.what;
      EXPECT_EQ(PortLibraryCalls().find("KLGetDeviceID"), std::string::npos) << c.what;
    }
}

TEST_F(VigilShow, NoModelFoundShowsPrinterCouldNotBeFound) {
  struct Case {
    const char* what;
    const char* options;
    bool device_id_asked;
  } const cases[] = {
      {"a printer without a port: no query", "/P \"Desk Jet\"", false},
      {"a device ID without the field", "/P \"Plain\" /O \"LPT2:\"", true},
      {"a printer the port library does not know", "/P \"Nobody\" /O \"LPT3:\"", true},
  };
  // This replaces the script written by SetUp, so the port library now knows Plain and no longer
  // Desk Jet. The first case doesn't depend on that, as it gives no port and must end without a
  // query.
  WriteScript("[printer Plain]\nport = LPT2:\ndevice-id = MFG:QUARN;CLS:PRINTER;\n");
  for (const auto& c : cases) {
    ForgetLogs();
    EXPECT_EQ(Run(kShow, c.options), 1u) << c.what;
    EXPECT_EQ(Boxes(), kPrinterNotFound) << c.what;
    EXPECT_EQ(HubCalls(), "") << c.what;
    EXPECT_EQ(PortLibraryCalls().find("KLGetDeviceID") != std::string::npos, c.device_id_asked) << c.what;
  }
}

// The three stages build on each other: a stale remembered path, then a dispatcher without
// entries, then no language library. Their order matters, since each changes the installed files
// or the driver's key for the next.
TEST_F(VigilShow, MissingDispatcherOrEntryShowsTheLanguageLibrarysBox) {
  const char* options = "/P \"Desk Jet\" /O \"LPT1:\" /M \"Model-S\"";
  // A remembered path to a file that is gone: not corrected.
  DriverKey().SetString("VigilHub", "C:\\GONE\\vigilhub.DLL");
  EXPECT_EQ(Run(kShow, options), 1u);
  EXPECT_EQ(Boxes(), kHubMissingBox);
  // The stale path must survive the run even though a working dispatcher stands in the
  // installation folder.
  EXPECT_EQ(DriverKey().GetString("VigilHub", ""), "C:\\GONE\\vigilhub.DLL");

  // A dispatcher without entries: the views' entries are missing, the progress entry silently.
  ForgetLogs();
  InstallModule("hubbare.so", "vigilhub.DLL");
  // With the stale path gone the program has to search again, and so comes upon the bare library
  // just installed.
  DriverKey().DeleteValue("VigilHub");
  EXPECT_EQ(Run(kShow, options), 1u);
  EXPECT_EQ(Run(kShow, std::string(options) + " /S"), 1u);
  // The logs are not cleared between the detailed and the simple run, so the same box is expected
  // twice.
  EXPECT_EQ(Boxes(), std::string(kEntryMissingBox) + kEntryMissingBox);
  ForgetLogs();
  // The bare library has no progress entry either, yet a job must end with status 0 and no box.
  EXPECT_EQ(Run(kShow, std::string(options) + " /J \"4\""), 0u);
  EXPECT_EQ(Boxes(), "");

  // Without the model's language library only the built-in text can be shown.
  ForgetLogs();
  std::filesystem::remove(HostPath(std::string(kInstall) + "\\vigilres.DLL"));
  // The stale path is put back so that loading the dispatcher fails again, this time with no
  // vigilres.DLL to take the message from.
  DriverKey().SetString("VigilHub", "C:\\GONE\\vigilhub.DLL");
  EXPECT_EQ(Run(kShow, options), 1u);
  EXPECT_EQ(Boxes(),
            "QUARN Inkvigil 3|Could not find specified file. Unable to open Printer Status window for this printer.\n");
}

// The fixture's copy is still in the installation folder, but nothing in the registry leads there
// any more. Both copies write the same log line, so it is the remembered path at the end that
// shows which one was used.
TEST_F(VigilShow, DispatcherBesideTheProgramIsFoundAndRemembered) {
  // No VigilHub, no InstallPath, no profile path: the program's own folder.
  DriverKey().DeleteValue("InstallPath");
  {
    Registry profiles(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Profile", FALSE, KEY_ALL_ACCESS);
    profiles.DeleteValue(kModel);
  }
  // Without an overwrite option the copy fails if the target exists, so the system folder must not
  // hold a vigilhub.DLL before this point.
  std::filesystem::copy_file(platform::testing::TestModuleBuildFolder() / "hubprobe.so",
                             platform::SystemFolder() / "vigilhub.DLL");
  // The driver given with /D is the one whose key DriverKey() opens, and there the found path is
  // expected.
  EXPECT_EQ(Run(kShow, "/P \"Desk Jet\" /O \"LPT1:\" /M \"Model-S\" /D \"QUARN Model-S Driver\""), 0u);
  EXPECT_EQ(HubCalls(), "PrnPopupDetail \"Desk Jet\" \"LPT1:\" \"Model-S\"\n");
  EXPECT_EQ(DriverKey().GetString("VigilHub", ""), "C:\\WINDOWS\\SYSTEM\\vigilhub.DLL");
}

// The file is named without a folder while the program starts in the installation folder, so it
// has to be found in the temporary folder. Its lines carry the same options as a command line, and
// /J "9" among them selects the progress view.
TEST_F(VigilShow, ParameterFileIsReadAndGone) {
  WriteText("C:\\WINDOWS\\TEMP\\Q_S1A.TMP", "/P \"Desk Jet\"\r\n/O \"LPT1:\"\r\n/M \"Model-S\"\r\n/J \"9\"\r\n");
  // Checked before the run, so that its absence afterwards proves a deletion and not a failed
  // write.
  ASSERT_TRUE(Exists("C:\\WINDOWS\\TEMP\\Q_S1A.TMP"));
  EXPECT_EQ(Run(kShow, "/F \"Q_S1A.TMP\""), 0u);
  EXPECT_EQ(HubCalls(), "PrnPopupProgress \"Desk Jet\" \"LPT1:\" \"Model-S\" 9\n");
  EXPECT_FALSE(Exists("C:\\WINDOWS\\TEMP\\Q_S1A.TMP"));
}

}  // namespace
}  // namespace status::program_testing
