// The statusfix command: what it writes, and the command lines it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/registry/registry.h"
#include "platform/file_system.h"
#include "platform/profile.h"
#include "platform/testing/child_process.h"
#include "status/common/profile.h"
#include "status/common/settings_key.h"

namespace {

using platform::testing::RunProgram;
using platform::testing::ToolBuildPath;

class StatusfixCommand : public ::testing::Test {
 protected:
  platform::testing::ProgramRun Run(const std::vector<std::string>& args) {
    return RunProgram(ToolBuildPath("statusfix"), args);
  }
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(StatusfixCommand, WritesAModelAsTheInstallersDo) {
  auto run = Run({"model", "Model-X", "--profile", "C:\\IVG\\modelx.ini", "--drvname", "QUARN Model-X Driver",
                  "--key", "MaxIC=12", "--key", "PrnDll=statwin.dll", "--language", "English=09,01", "--resdll",
                  "en.dll"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::string path;
  ASSERT_EQ(status::FindProfileIni(path, "Model-X"), 0);
  int value = 0;
  EXPECT_EQ(status::ReadIniInt(path.c_str(), "Model-X", "MaxIC", value), 0);
  EXPECT_EQ(value, 12);
  std::string text;
  EXPECT_EQ(status::ReadIniQuoted(path.c_str(), "Model-X", "PrnDll", text), 0);
  EXPECT_EQ(text, "statwin.dll");
  Registry driver(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Driver\\QUARN Model-X Driver");
  EXPECT_EQ(driver.GetString("InstallPath", ""), "C:\\IVG");
  EXPECT_EQ(driver.GetString("ModelID", ""), "Model-X");
}

TEST_F(StatusfixCommand, SettingsKeysAreMadeOncePerPrinter) {
  auto first = Run({"settings", "Printer A", "--value", "TrayIconSelected=2", "--notify", "007=1"});
  ASSERT_EQ(first.exit_code, 0) << first.output;
  EXPECT_EQ(first.output, "HKCU\\software\\QUARN\\IVG3\\IVGData\\QNLTarget\\P0000000000000000\n");
  auto again = Run({"settings", "printer a", "--value", "TrayIconSelected=0x1"});
  ASSERT_EQ(again.exit_code, 0) << again.output;
  EXPECT_EQ(again.output, first.output);
  auto port = Run({"settings", "--port", "LPT1:"});
  EXPECT_EQ(port.output, "HKCU\\software\\QUARN\\IVG3\\IVGData\\QNNTarget\\P0000000000000000\n");
  std::string path;
  ASSERT_EQ(status::FindPrinterKey("Printer A", status::kByPrinter, path), 0);
  Registry key(HKEY_CURRENT_USER, path.c_str());
  EXPECT_EQ(key.GetDword("TrayIconSelected", 9), 1u);
  EXPECT_EQ(Registry(key.key(), "Notify").GetDword("007", 9), 1u);
}

TEST_F(StatusfixCommand, RefusesWhatItDoesNotTake) {
  struct {
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  } const cases[] = {
      {{}, 2, "usage"},
      {{"printers"}, 2, "usage"},
      {{"model", "Model-X", "--profile", "C:\\m.ini"}, 1, "--drvname"},
      {{"model", "Model-X", "--profile"}, 1, "needs a value"},
      {{"model", "Model-X", "--profile", "C:\\m.ini", "--drvname", "D", "--key", "noequals"}, 1, "K=V"},
      {{"model", "Model-X", "--profile", "C:\\m.ini", "--drvname", "D", "--language", "E=09,01"}, 1, "--resdll"},
      {{"model", "Model-X", "--profile", "C:\\m.ini", "--drvname", "D", "--broken", "odd"}, 1, "odd"},
      {{"model", "", "--profile", "C:\\m.ini", "--drvname", "D"}, 1, "model"},
      {{"settings"}, 2, "usage"},
      {{"settings", "Printer A", "--value", "Timer=ten"}, 1, "Timer"},
      {{"settings", "Printer A", "--value", "Timer=4294967296"}, 1, "Timer"},
      {{"settings", "Printer A", "--notify", "7=1"}, 1, "three digits"},
      {{"settings", "Printer A", "--notify", "007=2"}, 1, "notify value"},
      {{"settings", "Printer A", "--colour", "x=1"}, 1, "--colour"},
      {{"routes", "--all"}, 1, "--all"},
      {{"flags"}, 2, "usage"},
      {{"flags", "--recover"}, 1, "needs a value"},
      {{"flags", "--recover", "yes"}, 1, "recover"},
      {{"flags", "--restart", "1"}, 1, "--restart"},
      {{"html-class", "--keep"}, 2, "usage"},
      {{"help-page", "Model-X", "--kind", "1000", "--page", "p.htm"}, 1, "help kind"},
      {{"help-page", "Model-X", "--kind", "1", "--page", "..\\p.htm"}, 1, "file name"},
      {{"help-page", "Model-X", "--kind", "1"}, 1, "--page"},
      {{"help-page", "Model-None", "--kind", "1", "--page", "p.htm"}, 1, "no profile file"},
  };
  for (const auto& c : cases) {
    auto run = Run(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  std::string path;
  EXPECT_EQ(status::FindPrinterKey("Printer A", status::kByPrinter, path), 4);  // nothing written
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\IVGCommon").IsOpen());
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, "software\\QUARN\\DAReridiv").IsOpen());
}

TEST_F(StatusfixCommand, RoutesReplaceTheRoutersListOrItsKey) {
  constexpr const char* kRouter = "software\\QUARN\\DAReridiv\\KLRequestRouter";
  ASSERT_EQ(Run({"routes", "LPT", "iplink", "IPX"}).exit_code, 0);
  ASSERT_EQ(Run({"routes", "LPT", "iplink"}).exit_code, 0);
  {
    Registry router(HKEY_LOCAL_MACHINE, kRouter);
    EXPECT_EQ(router.GetString("KLP01", ""), "LPT");
    EXPECT_EQ(router.GetString("KLP02", ""), "iplink");
    EXPECT_EQ(router.GetString("KLP03", "none"), "none") << "the earlier IPX route is gone";
  }
  ASSERT_EQ(Run({"routes"}).exit_code, 0);
  EXPECT_EQ(Registry(HKEY_LOCAL_MACHINE, kRouter).EnumValue(0), "");
  ASSERT_EQ(Run({"routes", "--remove"}).exit_code, 0);
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, kRouter).IsOpen());
  EXPECT_EQ(Run({"routes", "--remove"}).exit_code, 0) << "nothing to remove is no failure";
}

TEST_F(StatusfixCommand, FlagsAndTheHtmlClass) {
  ASSERT_EQ(Run({"flags", "--recover", "1", "--in-use", "0x1"}).exit_code, 0);
  ASSERT_EQ(Run({"flags", "--others", "1"}).exit_code, 0);
  Registry common(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\IVGCommon");
  EXPECT_EQ(common.GetDword("KLAPIRECOVER", 9), 1u);
  EXPECT_EQ(common.GetDword("ERR_KLAPIINUSE", 9), 1u);
  EXPECT_EQ(common.GetDword("ERR_OTHERS", 9), 1u);
  EXPECT_EQ(common.GetDword("RST_FREPLACE", 9), 9u) << "a flag not given is not written";

  ASSERT_EQ(Run({"html-class"}).exit_code, 0);
  EXPECT_TRUE(Registry(HKEY_CLASSES_ROOT, ".htm").IsOpen());
  ASSERT_EQ(Run({"html-class", "--remove"}).exit_code, 0);
  EXPECT_FALSE(Registry(HKEY_CLASSES_ROOT, ".HTM").IsOpen());
}

TEST_F(StatusfixCommand, HelpPagesLieUnderHtmlInstallPathAndTheProfileNamesThem) {
  ASSERT_EQ(Run({"model", "Model-X", "--profile", "C:\\IVG\\modelx.ini", "--drvname", "QUARN Model-X Driver",
                 "--language", "English=09,01", "--resdll", "en.dll", "--language", "German=07,01", "--resdll",
                 "de.dll"}).exit_code, 0);
  auto run = Run({"help-page", "Model-X", "--kind", "2", "--page", "paper.htm", "--folder", "C:\\IVG\\HELP"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  Registry driver(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Driver\\QUARN Model-X Driver");
  EXPECT_EQ(driver.GetString("HTMLInstallPath", ""), "C:\\IVG\\HELP");
  EXPECT_NE(GetFileAttributesA("C:\\IVG\\HELP\\paper.htm"), INVALID_FILE_ATTRIBUTES);
  for (const char* section : {"English", "German"}) {
    SCOPED_TRACE(section);
    EXPECT_EQ(GetPrivateProfileIntA(section, "TSS002", 0, "C:\\IVG\\modelx.ini"), 1u);
    char page[64] = {};
    GetPrivateProfileStringA(section, "TSF002", "", page, sizeof page, "C:\\IVG\\modelx.ini");
    EXPECT_STREQ(page, "paper.htm");
  }
  // Without --folder the page goes to the installation folder.
  ASSERT_EQ(Run({"help-page", "Model-X", "--kind", "1", "--page", "ink.htm"}).exit_code, 0);
  EXPECT_NE(GetFileAttributesA("C:\\IVG\\ink.htm"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(driver.GetString("HTMLInstallPath", ""), "C:\\IVG");
}

}  // namespace
