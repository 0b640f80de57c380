// InkvigilSetting: what a confirmed, cancelled or failed dialog leaves in the
// Run key, the system folder and the trayvigil it starts.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/registry/registry.h"
#include "platform/directories.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/window.h"
#include "prefs_fixture.h"
#include "status/common/command_options.h"

namespace vigilprefs::testing {
namespace {

// Switches the task-bar icon off (it starts on) and confirms.
void IconOffAndOk(HWND dialog) {
  // The click is settled before OK is pressed, so the dialog has taken in the change by the time
  // it is confirmed.
  platform::ui::ClickControl(dialog, 206);
  PrefsTest::Settle();
  platform::ui::ClickControl(dialog, IDOK);
}

// Returns the text between the prefix and the next quote: after /F " in a line ending in /F
// "Q_S5.TMP" it is Q_S5.TMP. Without the prefix the result is empty; without a closing quote it is
// the rest of the line.
std::string BareNameAfter(const std::string& line, const std::string& prefix) {
  const std::size_t start = line.find(prefix);
  if (start == std::string::npos) return "";
  const std::size_t from = start + prefix.size();
  return line.substr(from, line.find('"', from) - from);
}

using SettingExport = PrefsTest;

TEST_F(SettingExport, TwoConfirmationsLeaveOneAutostartFileNamedInTheValue) {
  ASSERT_EQ(Run(ClickOk), 0);
  ASSERT_EQ(AutostartFiles().size(), 1u);
  // The first file's name is kept so that the second run can be shown to have replaced it and not
  // merely left it in place.
  const std::string first = AutostartFiles()[0];
  ASSERT_EQ(Run(ClickOk), 0);
  const auto files = AutostartFiles();
  ASSERT_EQ(files.size(), 1u) << "the first autostart file is deleted";
  EXPECT_NE(files[0], first);
  // The value holds the full Windows path of the file, unlike the /F option below, which carries a
  // bare name.
  EXPECT_EQ(RunValue(kPrinter), std::string(kTrayVigil) + " /A \"C:\\WINDOWS\\SYSTEM\\" + files[0] + "\"");
  std::ifstream autostart(platform::SystemFolder() / files[0]);
  std::string text((std::istreambuf_iterator<char>(autostart)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"Pref Jet\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"LPT1:\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"Pref Model\""), std::string::npos) << text;

  // Each confirmation starts trayvigil with a parameter file of the printer.
  const auto started = Started(2);
  ASSERT_EQ(started.size(), 2u);
  const std::string parameters = BareNameAfter(started[1], "/F \"");
  ASSERT_FALSE(parameters.empty()) << started[1];
  // Comparing the whole line shows that nothing besides the parameter file is passed.
  EXPECT_EQ(started[1], std::string(kTrayVigil) + " /F \"" + parameters + "\"");
  const std::string lines = ParameterFile(parameters);
  EXPECT_NE(lines.find("\"Pref Jet\""), std::string::npos) << lines;
  // The icon stayed on, so the removal option must be absent; the tests that switch it off look
  // for it instead.
  EXPECT_EQ(lines.find("/R"), std::string::npos) << lines;
}

TEST_F(SettingExport, IconOffWithoutAValueDeletesNothingAndStartsTheRemoval) {
  // Another program's autostart file stays.
  std::ofstream(platform::SystemFolder() / "Q_S99.TMP") << "/P \"Other\"\n";
  ASSERT_EQ(Run(IconOffAndOk), 0);
  // With no value in the Run key, no file is named for deletion, so a matching name alone must not
  // cost the other program its file.
  EXPECT_EQ(AutostartFiles(), std::vector<std::string>{"Q_S99.TMP"});
  EXPECT_EQ(RunValue(kPrinter), "");
  const auto started = Started(1);
  ASSERT_EQ(started.size(), 1u);
  const std::string lines = ParameterFile(BareNameAfter(started[0], "/F \""));
  EXPECT_NE(lines.find("/R"), std::string::npos) << lines;
}

TEST_F(SettingExport, IconOffRemovesTheValueAndOnlyAnAutostartFileOfOurs) {
  struct Case {
    const char* what;
    std::string named;  // the file the value's /A names (host name in the system folder)
    bool deleted;
  };
  // Both cases lose their Run value; they differ only in whether the file it names goes too.
  // Q_S12.TMP is deleted, notes.txt stays.
  const Case cases[] = {
      {"our autostart file", "Q_S12.TMP", true},
      {"a file that is not an autostart file", "notes.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(platform::SystemFolder() / c.named) << "/P \"Pref Jet\"\n";
    {
      Registry run(HKEY_CURRENT_USER, status::kRunKey, TRUE, KEY_ALL_ACCESS);
      run.SetString(kPrinter, (std::string(kTrayVigil) + " /A \"C:\\WINDOWS\\SYSTEM\\" + c.named + "\"").c_str());
    }
    ASSERT_EQ(Run(IconOffAndOk), 0);
    EXPECT_EQ(RunValue(kPrinter), "");
    EXPECT_EQ(std::filesystem::exists(platform::SystemFolder() / c.named), !c.deleted);
    // IconOffAndOk clicks the box just once and so counts on the icon being on at the start; the
    // settings are written again before the next case.
    WriteSettings(kPrinter, "", {{"TrayIconEnable", 1}});
  }
}

TEST_F(SettingExport, APrinterWithoutANameIsKnownByItsPort) {
  // With an empty printer name the port identifies the settings key, and below it also names the
  // Run value.
  WriteSettings("", "LPT2:", {{"TrayIconEnable", 1}, {"TrayIconSelected", 0}});
  ASSERT_EQ(Run(ClickOk, "", "LPT2:"), 0);
  // Only the start of the file name is compared, because the rest is not known beforehand.
  EXPECT_NE(RunValue("LPT2:").find(" /A \"C:\\WINDOWS\\SYSTEM\\Q_S"), std::string::npos) << RunValue("LPT2:");
  EXPECT_EQ(RunValue(kPrinter), "");
}

TEST_F(SettingExport, WithoutATemporaryFolderTrayVigilGetsLengthPrefixedOptions) {
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  // A file where the temporary folder should be: no parameter file can be made.
  const std::string folder(temp, std::strlen(temp) - 1);
  const auto host = platform::HostPathFromWindowsPath(folder, true).value();
  std::filesystem::remove_all(host);
  std::ofstream(host) << "not a folder";
  ASSERT_EQ(Run(IconOffAndOk), 0);
  const auto started = Started(1);
  ASSERT_EQ(started.size(), 1u);
  // The number after an option is the length of its text: Pref Jet has 8 characters and LPT1: has
  // 5. The model is passed without one, and /R stands on the command line because no file could
  // carry it.
  EXPECT_EQ(started[0], std::string(kTrayVigil) + " /P8 \"Pref Jet\" /O5 \"LPT1:\" /M \"Pref Model\" /R");
}

TEST_F(SettingExport, WithoutTrayVigilNoAutostartIsWrittenAndTheParameterFileGoes) {
  // Removes only the link in the system folder; the recorder it points to stays for the other
  // tests.
  std::filesystem::remove(platform::SystemFolder() / "trayvigil.EXE");
  // The call still returns 0 although there is no program to start, so the result alone does not
  // show the difference.
  ASSERT_EQ(Run(ClickOk), 0);
  // A value without trayvigil's path would start nothing at log-on.
  EXPECT_EQ(RunValue(kPrinter), "");
  EXPECT_TRUE(AutostartFiles().empty());
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  const auto host = platform::HostPathFromWindowsPath(temp, true).value();
  // A result of 0 would mean that the name begins with Q_S, so any parameter file left behind
  // fails here.
  for (const auto& entry : std::filesystem::directory_iterator(host))
    EXPECT_NE(entry.path().filename().string().rfind("Q_S", 0), 0u) << entry.path();
}

TEST_F(SettingExport, CancellingTouchesNothing) {
  // The file and the value that names it are set up as a matching pair, so a deletion of either
  // would show.
  std::ofstream(platform::SystemFolder() / "Q_S12.TMP") << "/P \"Pref Jet\"\n";
  const std::string value = std::string(kTrayVigil) + " /A \"C:\\WINDOWS\\SYSTEM\\Q_S12.TMP\"";
  {
    Registry run(HKEY_CURRENT_USER, status::kRunKey, TRUE, KEY_ALL_ACCESS);
    run.SetString(kPrinter, value.c_str());
  }
  // The icon is switched off before cancelling, so there is a pending change that has to be
  // dropped.
  EXPECT_EQ(Run([](HWND dialog) {
              platform::ui::ClickControl(dialog, 206);
              PrefsTest::Settle();
              platform::ui::ClickControl(dialog, IDCANCEL);
            }),
            1);
  EXPECT_EQ(RunValue(kPrinter), value);
  EXPECT_EQ(AutostartFiles(), std::vector<std::string>{"Q_S12.TMP"});
  // A count of 0 does not wait, so this sees just the starts recorded by now.
  EXPECT_TRUE(Started(0).empty());
}

TEST_F(SettingExport, AMissingResourceLibraryEndsBeforeTheDialog) {
  struct Case {
    const char* what;
    bool without_profile;
    const char* resources;
    std::string box;
  };
  // Each case breaks one thing: the first passes a good library without the profile, the second
  // has the profile but names a library that is not there.
  const Case cases[] = {
      {"the status programs' profile is missing", true, kResources,
       "QUARN Inkvigil 3|Cannot link Common Resource Dll"},
      {"the passed library is missing", false, "C:\\WINDOWS\\SYSTEM\\none.DLL",
       "The printer status program could not be started.|Restart the computer to apply the new settings."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.without_profile) std::filesystem::remove(platform::SystemFolder() / "vigilhub.INI");
    // Boxes returns the whole log, so messages from the case before have to go first.
    platform::ClearMessageBoxLog();
    bool shown = false;
    // The step runs only if the dialog appears, so the flag stays false when the call ends before
    // it.
    EXPECT_EQ(Run([&shown](HWND) { shown = true; }, kPrinter, kPort, c.resources), -1);
    EXPECT_FALSE(shown);
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
    EXPECT_EQ(RunValue(kPrinter), "");
    // Puts back the profile the first case removed; otherwise the second would fail for that
    // reason and not for its own.
    WriteCommonProfile();
  }
}

}  // namespace
}  // namespace vigilprefs::testing
