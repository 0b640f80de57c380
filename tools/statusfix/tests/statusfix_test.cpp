// The statusfix command: what it writes, and the command lines it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/registry/registry.h"
#include "common/settingskey/settings_key.h"
#include "outside/klapi/printer_script.h"
#include "platform/file_system.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/profile.h"
#include "platform/testing/child_process.h"
#include "status/common/component_paths.h"
#include "status/common/profile.h"

namespace {

using platform::testing::RunProgram;
using platform::testing::ToolBuildPath;

// Runs the statusfix program as a child process and checks its exit code, its output and what it
// leaves in the registry, the profile files and the port library's script. Runs within one test
// build on each other, because the child and the test see the same machine, so their order
// matters. The writing tests read the results back through the registry classes, the status
// programs' profile readers or the script parser. The refusal tests walk tables of command lines
// and finish by checking that nothing was written.
class StatusfixCommand : public ::testing::Test {
 protected:
  // Arguments travel as separate strings, so a test writes no shell quoting: "Printer A" is one
  // argument, and so is an empty string.
  platform::testing::ProgramRun Run(const std::vector<std::string>& args) {
    return RunProgram(ToolBuildPath("statusfix"), args);
  }
  // GoogleTest builds a new fixture object for each test, so this member is set up before the body
  // and torn down after it. The checks that a key or file is absent depend on that: keys left by
  // another test would make them fail.
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(StatusfixCommand, WritesAModelAsTheInstallersDo) {
  // --resdll completes the --language before it; a language without one is refused, as the table
  // in RefusesWhatItDoesNotTake shows.
  auto run = Run({"model", "Model-X", "--profile", "C:\\IVG\\modelx.ini", "--drvname", "QUARN Model-X Driver",
                  "--key", "MaxIC=12", "--key", "PrnDll=statwin.dll", "--language", "English=09,01", "--resdll",
                  "en.dll"});
  // A fatal check, since everything below reads what this run wrote; the tool's own output is
  // added to the failure message.
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::string path;
  ASSERT_EQ(status::FindProfileIni(path, "Model-X"), 0);
  int value = 0;
  EXPECT_EQ(status::ReadIniInt(path.c_str(), "Model-X", "MaxIC", value), 0);
  EXPECT_EQ(value, 12);
  std::string text;
  // The value was given without quotes and has to come back the same through the quoted reader, so
  // the way the tool writes text keys must suit that reader.
  EXPECT_EQ(status::ReadIniQuoted(path.c_str(), "Model-X", "PrnDll", text), 0);
  EXPECT_EQ(text, "statwin.dll");
  Registry driver(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Driver\\QUARN Model-X Driver");
  // No option names the installation folder. It is the profile's folder: C:\IVG\modelx.ini gives
  // C:\IVG.
  EXPECT_EQ(driver.GetString("InstallPath", ""), "C:\\IVG");
  EXPECT_EQ(driver.GetString("ModelID", ""), "Model-X");
}

TEST_F(StatusfixCommand, SettingsKeysAreMadeOncePerPrinter) {
  const auto added = RunProgram(ToolBuildPath("machine"), {"add-printer", "Printer A", "FILE:"});
  ASSERT_EQ(added.exit_code, 0) << added.output;
  auto first = Run({"settings", "Printer A", "--value", "TrayIconSelected=2", "--notify", "007=1"});
  ASSERT_EQ(first.exit_code, 0) << first.output;
  // The key's path is printed with its root. Numbering starts at zero, so the first printer gets P
  // followed by sixteen zeros.
  EXPECT_EQ(first.output, "HKCU\\software\\QUARN\\IVG3\\IVGData\\QNLTarget\\P0000000000000000\n");
  // The name differs from the first run in case alone and must lead to the same key. The value is
  // given in hexadecimal this time and replaces the 2.
  auto again = Run({"settings", "printer a", "--value", "TrayIconSelected=0x1"});
  ASSERT_EQ(again.exit_code, 0) << again.output;
  EXPECT_EQ(again.output, first.output);
  auto port = Run({"settings", "--port", "LPT1:"});
  // Ports are numbered under a parent key of their own, QNNTarget, so this one is number zero too
  // although a printer already has that number.
  EXPECT_EQ(port.output, "HKCU\\software\\QUARN\\IVG3\\IVGData\\QNNTarget\\P0000000000000000\n");
  std::string path;
  ASSERT_EQ(status::FindPrinterKey("Printer A", status::kByPrinter, path), 0);
  Registry key(HKEY_CURRENT_USER, path.c_str());
  // The default 9 is a value no run wrote, so a missing value can't pass. A 2 here would mean the
  // second run had not updated the first run's key.
  EXPECT_EQ(key.GetDword("TrayIconSelected", 9), 1u);
  // Notify values lie in a subkey. This one comes from the first run and must survive the second,
  // which gave no --notify.
  EXPECT_EQ(Registry(key.key(), "Notify").GetDword("007", 9), 1u);
}

TEST_F(StatusfixCommand, RefusesWhatItDoesNotTake) {
  // In these cases exit code 2 goes with the usage text and 1 with a complaint about the
  // particular argument; `says` is a piece of the output to look for. Some values sit just past a
  // limit: 4294967296 is 2 to the 32nd, one more than a DWORD holds, and help kind 1000 no longer
  // fits the three digits of the profile's key names.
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
  // Non-fatal checks let the loop go on, so one wrong case does not hide the ones after it.
  for (const auto& c : cases) {
    auto run = Run(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  std::string path;
  // The refused settings commands named Printer A, so a key made before its options were checked
  // would be found here. The lookup gives 4 for a printer without a key, 0 for one with it.
  EXPECT_EQ(status::FindPrinterKey("Printer A", status::kByPrinter, path), 4);  // nothing written
  // The flags command writes its values here, so this covers the refused flags cases; the next
  // check does the same for routes.
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\IVGCommon").IsOpen());
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, "software\\QUARN\\DAReridiv").IsOpen());
}

TEST_F(StatusfixCommand, RoutesReplaceTheRoutersListOrItsKey) {
  constexpr const char* kRouter = "software\\QUARN\\DAReridiv\\KLRequestRouter";
  // Three routes first, then two: the shorter second list is what shows that the old one is
  // replaced and not just overwritten from the top.
  ASSERT_EQ(Run({"routes", "LPT", "iplink", "IPX"}).exit_code, 0);
  ASSERT_EQ(Run({"routes", "LPT", "iplink"}).exit_code, 0);
  {
    Registry router(HKEY_LOCAL_MACHINE, kRouter);
    EXPECT_EQ(router.GetString("KLP01", ""), "LPT");
    EXPECT_EQ(router.GetString("KLP02", ""), "iplink");
    // The default "none" tells a missing value from one that is there but empty.
    EXPECT_EQ(router.GetString("KLP03", "none"), "none") << "the earlier IPX route is gone";
  }
  ASSERT_EQ(Run({"routes"}).exit_code, 0);
  // Without names the command is valid and leaves an empty list, unlike a bare `settings` or
  // `flags`, which end in the usage text. Removing the key itself takes --remove.
  EXPECT_EQ(Registry(HKEY_LOCAL_MACHINE, kRouter).EnumValue(0), "");
  ASSERT_EQ(Run({"routes", "--remove"}).exit_code, 0);
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, kRouter).IsOpen());
  EXPECT_EQ(Run({"routes", "--remove"}).exit_code, 0) << "nothing to remove is no failure";
}

// The script as the port library's stand-in reads it.
klapi::PrinterScript ReadScript() {
  // Opened in binary so that carriage returns and form feeds reach the parser unchanged.
  std::ifstream in(platform::StateFolder() / "klapi.ini", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  auto script = klapi::ParsePrinterScript(text.str(), error);
  // GoogleTest's ASSERT macros need a function returning void, so this check can't stop the test.
  // The empty script returned below lets callers fail on their device count instead of reading an
  // empty optional.
  EXPECT_TRUE(script.has_value()) << error << "\n" << text.str();
  return script.value_or(klapi::PrinterScript{});
}

TEST_F(StatusfixCommand, PrintersOfThePortLibraryScript) {
  // What the tests wrote by hand before: a library section stays as it is.
  std::ofstream(platform::StateFolder() / "klapi.ini") << "[library]\ninitialize = 0\n";
  // A channel is TYPE:FLAGS:ID, each part in hexadecimal or decimal. The ink levels are given once
  // and go into both replies.
  auto run = Run({"printer", "Desk Inkjet", "--port", "LPT1:", "--device-model", "Desk 100", "--channel",
                  "0x10010003:0x0004:1", "--channel", "4:0:2", "--reply", "ST:04;", "--reply", "ST:00;ER:05;",
                  "--inks", "0,50,100,255,NA"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  ASSERT_EQ(Run({"printer", "Shared", "--port", "\\\\server\\share", "--reply", "ST:02;\\;"}).exit_code, 0);
  auto script = ReadScript();
  // This value comes from the section written by hand above, so it shows that adding two printers
  // left that section alone.
  EXPECT_EQ(script.initialize_result, 0);
  ASSERT_EQ(script.devices.size(), 2u);
  // The first argument of find picks what is compared: 1 the printer's name, here in another case,
  // and 0 its port.
  const auto* desk = script.find(1, "desk inkjet");
  ASSERT_NE(desk, nullptr);
  EXPECT_EQ(script.find(0, "LPT1:"), desk);
  // --device-model fills the MDL field. Semicolons separate the fields, and a model such as "A;B"
  // is refused.
  EXPECT_EQ(desk->device_id, "MFG:QUARN;MDL:Desk 100;CLS:PRINTER;");
  ASSERT_EQ(desk->channels.size(), 2u);
  EXPECT_EQ(static_cast<std::uint32_t>(desk->channels[0].type), 0x10010003u);
  EXPECT_EQ(desk->channels[0].flags, 4);
  EXPECT_EQ(desk->channels[0].id, 1);
  EXPECT_EQ(desk->channels[1].type, 4);
  EXPECT_EQ(desk->channels[1].id, 2);
  // Each reply is framed by the @BDC ST line and a closing form feed, with the ink levels appended
  // as two hexadecimal digits each: 0, 50, 100, 255 become 00, 32, 64, FF, while NA stays as it
  // is.
  EXPECT_EQ(desk->replies, (std::vector<std::string>{"@BDC ST\r\nST:04;IQ:003264FFNA;\f",
                                                     "@BDC ST\r\nST:00;ER:05;IQ:003264FFNA;\f"}));
  const auto* shared = script.find(0, "\\\\server\\share");
  ASSERT_NE(shared, nullptr) << "a port with backslashes is found by its name";
  // No --inks was given, so no IQ field is added, and the backslash in the reply comes through
  // unchanged.
  EXPECT_EQ(shared->replies, (std::vector<std::string>{"@BDC ST\r\nST:02;\\;\f"}));

  // Writing a printer again replaces its section and keeps the others.
  ASSERT_EQ(Run({"printer", "DESK INKJET", "--port", "LPT2:", "--reply", "ST:03;"}).exit_code, 0);
  // The assignment replaces the devices that `desk` and `shared` were found in, so neither pointer
  // may be used from here on.
  script = ReadScript();
  // Still two devices: "DESK INKJET" matched the section of "Desk Inkjet" despite the case.
  ASSERT_EQ(script.devices.size(), 2u);
  EXPECT_EQ(script.find(0, "LPT1:"), nullptr);
  ASSERT_NE(script.find(0, "LPT2:"), nullptr);
  // The section is replaced as a whole, not merged: the second reply and the ink levels of the
  // first run are gone.
  EXPECT_EQ(script.find(0, "LPT2:")->replies, (std::vector<std::string>{"@BDC ST\r\nST:03;\f"}));
  EXPECT_NE(script.find(1, "Shared"), nullptr);
  EXPECT_EQ(script.initialize_result, 0);
}

TEST_F(StatusfixCommand, PrinterRefusesWhatItDoesNotTake) {
  // Several cases sit one past a limit: flags 0x10000 need 17 bits, ink level 256 does not fit two
  // hexadecimal digits, and seven levels exceed six. --inks without --reply is refused as well;
  // the levels are written as part of a reply.
  struct {
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  } const cases[] = {
      {{"printer"}, 2, "usage"},
      {{"printer", "--port", "LPT1:"}, 2, "usage"},
      {{"printer", "", "--port", "LPT1:"}, 1, "printer"},
      {{"printer", "P[1]"}, 1, "brackets"},
      {{"printer", "P", "--port"}, 1, "needs a value"},
      {{"printer", "P", "--channel", "0x10010003:4"}, 1, "TYPE:FLAGS:ID"},
      {{"printer", "P", "--channel", "0x10010003:0x10000:1"}, 1, "channel flags"},
      {{"printer", "P", "--channel", "x:0:1"}, 1, "channel type"},
      {{"printer", "P", "--reply", "ST:04;", "--inks", "10,101x"}, 1, "ink level"},
      {{"printer", "P", "--reply", "ST:04;", "--inks", "1,2,3,4,5,6,7"}, 1, "six"},
      {{"printer", "P", "--reply", "ST:04;", "--inks", "256"}, 1, "ink level"},
      {{"printer", "P", "--inks", "10"}, 1, "--reply"},
      {{"printer", "P", "--reply", "ST:04;\nST:00;"}, 1, "line breaks"},
      {{"printer", "P", "--device-model", "A;B"}, 1, "device model"},
      {{"printer", "P", "--colour", "red"}, 1, "--colour"},
      {{"flags", "--log", "on"}, 1, "log"},
      {{"flags", "--debug-status", "ST:00;\r"}, 1, "line breaks"},
      {{"flags", "--os-unsupported"}, 1, "needs a value"},
  };
  for (const auto& c : cases) {
    auto run = Run(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  // This test writes no script of its own beforehand, so the mere existence of the file would mean
  // that a refused command had written it.
  EXPECT_FALSE(std::filesystem::exists(platform::StateFolder() / "klapi.ini")) << "nothing written";
  // Registry names ignore case, so this is the parent of the IVGCommon and Debug keys and the
  // holder of `log`; its absence covers them all.
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, "Software\\Quarn\\IVG3").IsOpen());
}

TEST_F(StatusfixCommand, FlagsAndTheHtmlClass) {
  ASSERT_EQ(Run({"flags", "--recover", "1", "--in-use", "0x1"}).exit_code, 0);
  ASSERT_EQ(Run({"flags", "--others", "1"}).exit_code, 0);
  // Opened after the first two runs, which create the key, and kept open so that a later check can
  // read through the same object.
  Registry common(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\IVGCommon");
  EXPECT_EQ(common.GetDword("KLAPIRECOVER", 9), 1u);
  EXPECT_EQ(common.GetDword("ERR_KLAPIINUSE", 9), 1u);
  EXPECT_EQ(common.GetDword("ERR_OTHERS", 9), 1u);
  EXPECT_EQ(common.GetDword("RST_FREPLACE", 9), 9u) << "a flag not given is not written";

  // The status window's flags: the unsupported system, the port library's
  // version, the debug reply (empty when given empty) and the trace switch.
  ASSERT_EQ(Run({"flags", "--os-unsupported", "1", "--klapi-version", "4.10", "--debug-status", "ST:04;",
                 "--log", "1"}).exit_code, 0);
  EXPECT_EQ(Registry(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\IVGCommon").GetDword("ERR_OSVERNOTSUPPORT", 9), 1u);
  EXPECT_EQ(Registry(HKEY_LOCAL_MACHINE, "software\\QUARN\\KLAPIInfo").GetString("Version", ""), "4.10");
  // The debug reply gets the same frame as a printer's --reply.
  EXPECT_EQ(Registry(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Debug").GetString("Status", ""),
            "@BDC ST\r\nST:04;\f");
  EXPECT_EQ(Registry(HKEY_LOCAL_MACHINE, "Software\\Quarn\\IVG3").GetDword("log", 9), 1u);
  ASSERT_EQ(Run({"flags", "--debug-status", "", "--klapi-version", ""}).exit_code, 0);
  // An empty argument is accepted and stored: the default "none" would show up if the value were
  // missing. An empty reply also gets no frame.
  EXPECT_EQ(Registry(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Debug").GetString("Status", "none"), "");
  EXPECT_EQ(Registry(HKEY_LOCAL_MACHINE, "software\\QUARN\\KLAPIInfo").GetString("Version", "none"), "");
  EXPECT_EQ(common.GetDword("KLAPIRECOVER", 9), 1u) << "flags not given stay";

  ASSERT_EQ(Run({"html-class"}).exit_code, 0);
  EXPECT_TRUE(Registry(HKEY_CLASSES_ROOT, ".htm").IsOpen());
  ASSERT_EQ(Run({"html-class", "--remove"}).exit_code, 0);
  // The name is in capitals here, but registry names ignore case, so this is the key made as .htm.
  EXPECT_FALSE(Registry(HKEY_CLASSES_ROOT, ".HTM").IsOpen());
}

TEST_F(StatusfixCommand, HelpPagesLieUnderHtmlInstallPathAndTheProfileNamesThem) {
  // Two languages, so that the loop below can tell whether help-page writes its entries to every
  // language section or just the first.
  ASSERT_EQ(Run({"model", "Model-X", "--profile", "C:\\IVG\\modelx.ini", "--drvname", "QUARN Model-X Driver",
                 "--language", "English=09,01", "--resdll", "en.dll", "--language", "German=07,01", "--resdll",
                 "de.dll"}).exit_code, 0);
  auto run = Run({"help-page", "Model-X", "--kind", "2", "--page", "paper.htm", "--folder", "C:\\IVG\\HELP"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  Registry driver(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Driver\\QUARN Model-X Driver");
  EXPECT_EQ(driver.GetString("HTMLInstallPath", ""), "C:\\IVG\\HELP");
  // Nothing in the test creates this file or its folder; the command makes the page itself.
  EXPECT_NE(GetFileAttributesA("C:\\IVG\\HELP\\paper.htm"), INVALID_FILE_ATTRIBUTES);
  for (const char* section : {"English", "German"}) {
    SCOPED_TRACE(section);
    // The kind becomes three digits in the key names: kind 2 gives TSS002 and TSF002. TSF002 holds
    // the bare file name, and the folder comes from HTMLInstallPath in the driver key.
    EXPECT_EQ(GetPrivateProfileIntA(section, "TSS002", 0, "C:\\IVG\\modelx.ini"), 1u);
    char page[64] = {};
    GetPrivateProfileStringA(section, "TSF002", "", page, sizeof page, "C:\\IVG\\modelx.ini");
    EXPECT_STREQ(page, "paper.htm");
  }
  // Without --folder the page goes to the installation folder.
  ASSERT_EQ(Run({"help-page", "Model-X", "--kind", "1", "--page", "ink.htm"}).exit_code, 0);
  EXPECT_NE(GetFileAttributesA("C:\\IVG\\ink.htm"), INVALID_FILE_ATTRIBUTES);
  // The driver has one HTMLInstallPath, so this run moves it from C:\IVG\HELP to C:\IVG.
  EXPECT_EQ(driver.GetString("HTMLInstallPath", ""), "C:\\IVG");
}

TEST_F(StatusfixCommand, TheCommonProfileNamesTheStatusProgramsLibraryAsTheyReadIt) {
  // Needed first: it records C:\IVG as the driver's installation folder, where the reader below
  // looks for libraries.
  ASSERT_EQ(Run({"model", "Model-X", "--profile", "C:\\IVG\\modelx.ini", "--drvname", "QUARN Model-X Driver"}).exit_code,
            0);
  // The status programs' own reader finds the library through the file (a
  // section counts when its library is there).
  status::SetCommonKey("QUARN Model-X Driver", "Model-X");
  // de.DLL is left out on purpose; the last check of this test depends on its absence.
  for (const char* library : {"vigilres.DLL", "en.DLL"}) {
    std::ofstream(platform::HostPathFromWindowsPath(std::string("C:\\IVG\\") + library, true).value()) << "library";
  }
  auto run = Run({"common-profile", "C:\\IVG\\"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // With no --language the profile names vigilres.DLL. The folder was given with a trailing
  // backslash, and the path still has a single one.
  EXPECT_EQ(status::GetResDllPathFromIni("QUARN Model-X Driver", "Model-X"), "C:\\IVG\\vigilres.DLL");
  run = Run({"common-profile", "C:\\IVG", "--language", "German=07,01", "--resdll", "de.DLL", "--language",
             "English=09,01", "--resdll", "en.DLL"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // Binary mode keeps the CR LF line ends, which the comparison below includes.
  std::ifstream file(platform::HostPathFromWindowsPath("C:\\IVG\\vigilhub.INI", true).value(), std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  // The whole file is compared: languages in the order given, then a section for each, and nothing
  // left from the earlier run.
  EXPECT_EQ(text.str(),
            "[Language]\r\nGerman=07,01\r\nEnglish=09,01\r\n\r\n[German]\r\nResDll=de.DLL\r\n\r\n[English]\r\n"
            "ResDll=en.DLL\r\n");
  // German is listed first, but its library does not exist, so the reader goes on to English.
  EXPECT_EQ(status::GetResDllPathFromIni("QUARN Model-X Driver", "Model-X"), "C:\\IVG\\en.DLL");
}

TEST_F(StatusfixCommand, TheNwlinkKeyIsMadeAndRemoved) {
  ASSERT_EQ(Run({"nwlink"}).exit_code, 0);
  EXPECT_TRUE(Registry(HKEY_LOCAL_MACHINE, "Enum\\Network\\NWLINK").IsOpen());
  ASSERT_EQ(Run({"nwlink", "--remove"}).exit_code, 0);
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, "Enum\\Network\\NWLINK").IsOpen());
  EXPECT_EQ(Run({"nwlink", "--remove"}).exit_code, 0) << "removing what is not there succeeds";
}

TEST_F(StatusfixCommand, CommonProfileAndNwlinkRefuseWhatTheyDoNotTake) {
  // "English=09" lacks the part after the comma, and an empty --resdll is refused like a missing
  // one.
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  } const cases[] = {
      {{"common-profile"}, 2, "usage"},
      {{"common-profile", "C:\\IVG", "--language"}, 1, "needs a value"},
      {{"common-profile", "C:\\IVG", "--language", "English=09"}, 1, "SECTION=PRI,SUB"},
      {{"common-profile", "C:\\IVG", "--language", "English=09,01"}, 1, "--resdll"},
      {{"common-profile", "C:\\IVG", "--language", "English=09,01", "--resdll", ""}, 1, "--resdll"},
      {{"common-profile", "C:\\IVG", "--odd", "x"}, 1, "--odd"},
      {{"nwlink", "--keep"}, 2, "usage"},
  };
  for (const auto& c : cases) {
    auto run = Run(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  // Several refused commands name a usable folder and fail on a later argument, so the file must
  // not be started before all arguments are checked.
  EXPECT_EQ(GetFileAttributesA("C:\\IVG\\vigilhub.INI"), INVALID_FILE_ATTRIBUTES) << "nothing written";
  // An unknown option must not be taken for the bare command, which would make this key.
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, "Enum\\Network\\NWLINK").IsOpen());
}

}  // namespace
