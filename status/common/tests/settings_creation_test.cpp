/*
 * Checks how settings keys for printers and ports are made, found again, retired and deleted under
 * HKEY_CURRENT_USER. The fixture writes a model profile first, because OpenPrinterKey goes from
 * the new key on to the library that the profile's PrnDll names. A case then seeds older keys with
 * MakeKeys or printers with AddSpoolerPrinter, makes its call, and compares the registry through
 * Names or single values. The registry and the spooler are the shared state, so the order of
 * seeding, pruning and opening decides which index a key gets.
 */
#include "status/common/settings_creation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/registry/registry.h"
#include "common/settingskey/settings_key.h"
#include "platform/spooler/spooler.h"
#include "status/common/profile.h"
#include "statusfix.h"
#include "tests/status_common_fixture.h"

namespace status {
namespace settings_creation_cases {

constexpr const char* kModel = "Model-X";
constexpr const char* kDriver = "QUARN Model-X Driver";
constexpr const char* kProfile = "C:\\PROFILES\\modelx.ini";
// The built modules lie in the system folder, the status library among them.
constexpr const char* kModules = "C:\\WINDOWS\\SYSTEM";

// The index is padded to sixteen digits, so index 1 gives root plus "\P0000000000000001". That is
// 18 characters and a NUL, which fits the 32-byte buffer.
std::string Entry(const char* root, int index) {
  char name[32];
  std::snprintf(name, sizeof name, "\\P%016d", index);
  return std::string(root) + name;
}

class SettingsCreation : public testing::StatusCommonTest {
 protected:
  // The base class goes first because it installs the built modules, and the profile written
  // afterwards points at their folder.
  void SetUp() override {
    StatusCommonTest::SetUp();
    WriteModel({{"PrnDll", "regdefaults.DLL"}});
  }

  // An ASSERT in a helper like this one ends only the helper. The calling test is marked as failed
  // but runs on.
  static void WriteModel(std::vector<std::pair<std::string, std::string>> keys) {
    statusfix::ModelProfile profile{kModel, kProfile, kDriver, std::move(keys), {}, kModules};
    std::string error;
    ASSERT_TRUE(statusfix::WriteModel(profile, error)) << error;
  }

  // The info structure has non-const string fields, hence the casts. Closing the handle leaves the
  // printer itself in the spooler.
  static void AddSpoolerPrinter(const char* name) {
    PRINTER_INFO_2A info{};
    info.pPrinterName = const_cast<LPSTR>(name);
    info.pPortName = const_cast<LPSTR>("LPT1:");
    info.pDriverName = const_cast<LPSTR>(kDriver);
    HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(printer, nullptr);
    ClosePrinter(printer);
  }

  // Settings keys as an earlier session left them: Name per index.
  static void MakeKeys(const char* root, const std::vector<std::string>& names) {
    // The position in the list becomes the index, so {"", "LPT2:"} gives entry 0 an empty Name and
    // entry 1 the port.
    for (size_t i = 0; i < names.size(); ++i) {
      Registry key(HKEY_CURRENT_USER, Entry(root, static_cast<int>(i)).c_str(), TRUE);
      key.SetString("Name", names[i].c_str());
      key.SetDword("Timer", 30);
    }
  }

  static std::vector<std::string> Names(const char* root) {
    Registry targets(HKEY_CURRENT_USER, root);
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
      std::string entry = targets.EnumKey(i);
      if (entry.empty()) return names;
      names.push_back(entry + "=" + Registry(targets.key(), entry.c_str()).GetString("Name", "<none>"));
    }
  }
};

TEST_F(SettingsCreation, TheFirstKeyGetsNameSettingTimerAndTheModelsDefaults) {
  int selector = -1;
  std::string path;
  ASSERT_EQ(OpenPrinterKey("Printer A", "LPT1:", kModel, selector, path), 0);
  EXPECT_EQ(selector, kByPrinter);
  EXPECT_EQ(path, std::string(kPrinterTargets) + "\\P0000000000000000");
  Registry key(HKEY_CURRENT_USER, path.c_str());
  EXPECT_EQ(key.GetString("Name", ""), "Printer A");
  // The fallback 9 differs from the expected 0, so a missing Setting value fails here instead of
  // passing as zero.
  EXPECT_EQ(key.GetDword("Setting", 9), 0u);
  EXPECT_EQ(key.GetDword("Timer", 0), 10u);
  EXPECT_EQ(key.GetDword("TrayIconSelected", 0), 2u);
  EXPECT_EQ(key.GetString("DefaultsProfile", ""), kProfile);
  EXPECT_EQ(key.GetString("DefaultsModel", ""), kModel);

  // Found again whatever the case; nothing new is made.
  std::string again;
  EXPECT_EQ(OpenPrinterKey("PRINTER a", "LPT1:", kModel, selector, again), 0);
  EXPECT_EQ(again, path);
  EXPECT_EQ(Names(kPrinterTargets).size(), 1u);
}

TEST_F(SettingsCreation, APortWithoutAPrinterNameHasAPortKey) {
  Registry printers(HKEY_CURRENT_USER, kPrinterTargets, TRUE);  // pruning needs both roots
  MakeKeys(kPortTargets, {"", "LPT2:"});
  int selector = -1;
  std::string path;
  ASSERT_EQ(OpenPrinterKey("", "LPT1:", kModel, selector, path), 0);
  EXPECT_EQ(selector, kByPort);
  // The empty-named port entry went; its index is reused.
  EXPECT_EQ(path, Entry(kPortTargets, 0));
  EXPECT_EQ(Names(kPortTargets), (std::vector<std::string>{"P0000000000000000=LPT1:", "P0000000000000001=LPT2:"}));
}

// Both real printers are known to the spooler, so just the other names and the empty one count as
// stale. Retired keys leave gaps and the new key takes the lowest free index. In the second case
// entries 0 and 1 go, Printer A takes 0, and Printer B stays at 2 without being renumbered.
TEST_F(SettingsCreation, KeysOfPrintersTheSpoolerNoLongerKnowsAreRetired) {
  AddSpoolerPrinter("Printer A");
  AddSpoolerPrinter("Printer B");
  struct Case {
    const char* what;
    std::vector<std::string> before;
    std::vector<std::string> after;  // once a key for Printer A was made
  } const cases[] = {
      {"a stale key's index is reused", {"Gone", "Printer B"},
       {"P0000000000000000=Printer A", "P0000000000000001=Printer B"}},
      {"two stale keys in a row both go", {"Gone", "Also gone", "Printer B"},
       {"P0000000000000000=Printer A", "P0000000000000002=Printer B"}},
      {"an empty Name is stale", {"Printer B", "", "Gone"},
       {"P0000000000000000=Printer B", "P0000000000000001=Printer A"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // Dropping the whole printer root lets the next case number its keys from 0 again. The block
      // closes this handle before MakeKeys creates the root anew.
      Registry data(HKEY_CURRENT_USER, "software\\QUARN\\IVG3\\IVGData", TRUE);
      data.DeleteKey("QNLTarget");
    }
    MakeKeys(kPrinterTargets, c.before);
    int selector = -1;
    std::string path;
    ASSERT_EQ(OpenPrinterKey("Printer A", "LPT1:", kModel, selector, path), 0);
    EXPECT_EQ(Names(kPrinterTargets), c.after);
  }
}

// While the spooler is stopped nobody can say which printers exist, so no key may be judged stale.
// The result is 1 both times, which means that the return value does not tell whether a key was
// removed. Only after the restart does the unknown Printer C lose its key.
TEST_F(SettingsCreation, AStoppedSpoolerRetiresNothing) {
  AddSpoolerPrinter("Printer B");
  MakeKeys(kPrinterTargets, {"Printer B", "Printer C"});
  Registry ports(HKEY_CURRENT_USER, kPortTargets, TRUE);
  ASSERT_TRUE(platform::SetSpoolerRunning(false));
  EXPECT_EQ(PrunePrinterKeys(), 1);
  EXPECT_EQ(Names(kPrinterTargets), (std::vector<std::string>{"P0000000000000000=Printer B", "P0000000000000001=Printer C"}));
  ASSERT_TRUE(platform::SetSpoolerRunning(true));
  EXPECT_EQ(PrunePrinterKeys(), 1);
  EXPECT_EQ(Names(kPrinterTargets), (std::vector<std::string>{"P0000000000000000=Printer B"}));
}

// The key is written before the model's defaults are looked up, so each failing step still leaves
// a usable key and a filled path. The result names the step: 2 for the profile, 3 for PrnDll, 4
// for loading the library, 5 for its entry point.
TEST_F(SettingsCreation, FailuresAfterTheKeyLeaveItWithNameSettingAndTimer) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> keys;
    bool drop_profile;
    int result;
  } const cases[] = {
      {"no PrnDll", {}, false, 3},
      {"no profile file", {{"PrnDll", "regdefaults.DLL"}}, true, 2},
      {"a library that does not load", {{"PrnDll", "missing.DLL"}}, false, 4},
      {"a library without SetRegDefaultValue", {{"PrnDll", "poll30.DLL"}}, false, 5},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteModel(c.keys);
    // WriteModel has just registered the profile for the model, and this takes that registration
    // away again. The next round's WriteModel puts it back.
    if (c.drop_profile) Registry(HKEY_LOCAL_MACHINE, kProfileKey, FALSE, KEY_ALL_ACCESS).DeleteValue(kModel);
    // A port of its own makes each round create a new key: LPT1: lands at index 0, LPT2: at index
    // 1, and so on.
    const std::string port = "LPT" + std::to_string(index + 1) + ":";
    int selector = -1;
    std::string path;
    EXPECT_EQ(OpenPrinterKey("", port.c_str(), kModel, selector, path), c.result);
    EXPECT_EQ(path, Entry(kPortTargets, index++));
    Registry key(HKEY_CURRENT_USER, path.c_str());
    EXPECT_EQ(key.GetString("Name", ""), port);
    EXPECT_EQ(key.GetDword("Setting", 9), 0u);
    EXPECT_EQ(key.GetDword("Timer", 0), 10u);
    // Value indexes start at 0, so index 3 would be a fourth value after Name, Setting and Timer.
    EXPECT_EQ(key.EnumValue(3), "") << "no defaults";
  }
}

TEST_F(SettingsCreation, TheModelLibrarysOwnResultIsPassedOn) {
  // This value makes the test library return 4, the same number as a library that does not load.
  // The tray value checked at the end tells the two apart, as it is there only if the library ran.
  Registry(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\TestDefaults", TRUE).SetDword("Result", 4);
  int selector = -1;
  std::string path;
  EXPECT_EQ(OpenPrinterKey("Printer A", "", kModel, selector, path), 4);
  EXPECT_EQ(Registry(HKEY_CURRENT_USER, path.c_str()).GetDword("TrayIconSelected", 0), 2u);
}

TEST_F(SettingsCreation, VigilhubNeedsTheDriverKey) {
  Registry(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3", FALSE, KEY_ALL_ACCESS).DeleteKey("Driver");
  int selector = -1;
  std::string path;
  // The missing Driver key is reported as 1 only after the settings key was made, so the path is
  // filled in spite of the failure.
  EXPECT_EQ(OpenPrinterKey("Printer A", "", kModel, selector, path, DriverKeyNeed::kRequired), 1);
  EXPECT_EQ(path, Entry(kPrinterTargets, 0));
  // The others take ".\" as the folder, which names no library here.
  EXPECT_EQ(OpenPrinterKey("Printer B", "", kModel, selector, path), 4);
}

// A selector other than the two known ones gives 5 and leaves the caller's path alone. With no
// root made yet, the search answers 4, and pruning and retiring answer -1.
TEST_F(SettingsCreation, NewKeysRefuseBadSelectors) {
  std::string path = "unchanged";
  EXPECT_EQ(NewPrinterKey("Printer A", 2, path), 5);
  EXPECT_EQ(path, "unchanged");
  EXPECT_EQ(FindPrinterKey("Printer A", kByPrinter, path), 4) << "nothing was created";
  EXPECT_EQ(PrunePrinterKeys(), -1);
  EXPECT_EQ(RetirePrinterKey(Entry(kPrinterTargets, 0)), -1);
}

TEST_F(SettingsCreation, AKeyTreeOfThreeLevelsIsDeletedWhole) {
  const std::string top = "software\\QUARN\\IVG3\\IVGData\\Tree";
  // The empty entry makes the top key itself. Several values and subkeys per level matter because
  // deleting while enumerating shifts the indexes, which could leave some of them behind.
  for (const char* sub : {"", "\\A", "\\A\\B", "\\A\\B\\C", "\\A\\D", "\\E"}) {
    Registry key(HKEY_CURRENT_USER, (top + sub).c_str(), TRUE);
    key.SetString("Name", "x");
    key.SetDword("Value", 1);
    key.SetDword("Other", 2);
  }
  EXPECT_EQ(DeleteKeyTree(top), 0);
  EXPECT_FALSE(Registry(HKEY_CURRENT_USER, top.c_str()).IsOpen());
  EXPECT_TRUE(Registry(HKEY_CURRENT_USER, "software\\QUARN\\IVG3\\IVGData").IsOpen());
  // A second call finds no key and says so with -1, while the first returned 0.
  EXPECT_EQ(DeleteKeyTree(top), -1);
}

}  // namespace settings_creation_cases
}  // namespace status
