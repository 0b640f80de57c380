/*
 * Asks for the paths of a model's programs and libraries on a made-up machine that consists of a
 * driver key in the registry, a profile file and a few folders. Arrange lays down one complete
 * model; each test then takes away or changes a piece, such as InstallPath or the model's profile
 * entry, and asks again. Most checks look at the returned path and also at the driver key, because
 * a path once found is written there and answers later calls. A remembered path would therefore
 * colour the next case, so two of the loops give every case a fresh machine root.
 */
#include "status/common/component_paths.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/registry/registry.h"
#include "status/common/profile.h"
#include "statusfix.h"
#include "tests/status_common_fixture.h"

namespace status {
namespace component_paths_cases {

using testing::FileExists;
using testing::WriteBytes;

constexpr const char* kModel = "Model-X";
constexpr const char* kDriver = "QUARN Model-X Driver";
constexpr const char* kDriverKey = "software\\QUARN\\IVG3\\Driver\\QUARN Model-X Driver";
constexpr const char* kProfile = "C:\\PROFILES\\modelx.ini";
constexpr const char* kInstall = "C:\\IVG3";

class ComponentPaths : public testing::StatusCommonTest {
 protected:
  void SetUp() override {
    StatusCommonTest::SetUp();
    Arrange();
  }
  void TearDown() override { ClearCommonKey(); }

  // The model, its profile and driver key, and its resource library.
  static void Arrange() {
    // The common key keeps its first setting until it is cleared, so one left by an earlier model
    // would otherwise stay in force here.
    ClearCommonKey();
    // Two languages, of which only English names a library; kInstall at the end becomes the driver
    // key's InstallPath, which the tests below delete or replace.
    statusfix::ModelProfile profile{kModel, kProfile, kDriver, {{"PrnDll", "statwin.DLL"}},
                                    {{"English", "09,01", "english.DLL"}, {"Nothing", "07,01", ""}}, kInstall};
    std::string error;
    ASSERT_TRUE(statusfix::WriteModel(profile, error)) << error;
    ASSERT_TRUE(WriteBytes(std::string(kInstall) + "\\english.DLL", "library"));
  }

  // Opened anew for every use, so no handle is carried over from one machine root to the next.
  static Registry DriverKey() { return Registry(HKEY_LOCAL_MACHINE, kDriverKey, FALSE, KEY_ALL_ACCESS); }
  static std::string Stored(LPCSTR value) { return DriverKey().GetString(value, "<none>"); }
};

TEST_F(ComponentPaths, ProgramsAreFoundRememberedOrNotFound) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* file;  // made before the look-up, "" for none
    std::string expected;
    std::string stored;  // "VigilShow" afterwards
  } const cases[] = {
      {"a remembered path is trusted without a check",
       [] { DriverKey().SetString("VigilShow", "C:\\GONE\\vigilshow.EXE"); }, "", "C:\\GONE\\vigilshow.EXE",
       "C:\\GONE\\vigilshow.EXE"},
      {"InstallPath with the file: found and remembered", [] {}, "C:\\IVG3\\vigilshow.EXE", "C:\\IVG3\\vigilshow.EXE",
       "C:\\IVG3\\vigilshow.EXE"},
      {"InstallPath without the file: nothing, nothing remembered", [] {}, "", "", "<none>"},
      {"no InstallPath: the profile file's folder", [] { DriverKey().DeleteValue("InstallPath"); },
       "C:\\PROFILES\\vigilshow.EXE", "C:\\PROFILES\\vigilshow.EXE", "C:\\PROFILES\\vigilshow.EXE"},
      {"no InstallPath and no profile path for the model: nothing, without a file test",
       [] {
         // InstallPath comes before the profile's folder, so it has to go before the profile route
         // is tried at all.
         DriverKey().DeleteValue("InstallPath");
         Registry(HKEY_LOCAL_MACHINE, kProfileKey, FALSE, KEY_ALL_ACCESS).DeleteValue(kModel);
       },
       "C:\\vigilshow.EXE", "", "<none>"},
      {"no InstallPath and no profile key: nothing, never the drive's root",
       [] {
         DriverKey().DeleteValue("InstallPath");
         Registry(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3", FALSE, KEY_ALL_ACCESS).DeleteKey("Profile");
       },
       "C:\\vigilshow.EXE", "", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The new root holds nothing of what SetUp arranged, hence the second Arrange. The order is
    // fixed: root, complete model, the case's own change, then the file, and only then the
    // look-up.
    platform::testing::ScopedMachineRoot fresh;
    Arrange();
    c.arrange();
    if (c.file[0] != '\0') {
      ASSERT_TRUE(WriteBytes(c.file, "program"));
    }
    EXPECT_EQ(GetVigilShowPath(kDriver, kModel), c.expected);
    EXPECT_EQ(Stored("VigilShow"), c.stored);
    // The comparison goes through std::string so that characters are compared and not the
    // addresses of two literals.
    if (std::string(c.file) == "C:\\vigilshow.EXE") {
      // The current drive's root holds the file: a look-up that took "\" + file would find it.
      EXPECT_TRUE(FileExists("\\vigilshow.EXE"));
    }
  }
}

TEST_F(ComponentPaths, EachComponentHasItsValueAndFile) {
  struct Case {
    // The look-ups share one signature, driver name first and then model, so a plain function
    // pointer is enough to run them through the same steps.
    std::string (*lookup)(LPCSTR, LPCSTR);
    const char* value;
    const char* file;
  } const cases[] = {
      {GetVigilShowPath, "VigilShow", "vigilshow.EXE"},  {GetVigilCtlPath, "VigilCtl", "vigilctl.EXE"},
      {GetTrayVigilPath, "TrayVigil", "trayvigil.EXE"},  {GetVigilPrefsPath, "VigilPrefs", "vigilprefs.DLL"},
      {GetProgServerPath, "ProgServer", "progserver.EXE"}, {GetVigilHubPath, "VigilHub", "vigilhub.DLL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string path = std::string(kInstall) + "\\" + c.file;
    // Asked once before the file exists: this miss must not be remembered, or the same question
    // after WriteBytes could not give the path.
    EXPECT_EQ(c.lookup(kDriver, kModel), "");
    ASSERT_TRUE(WriteBytes(path, "component"));
    EXPECT_EQ(c.lookup(kDriver, kModel), path);
    EXPECT_EQ(Stored(c.value), path);
  }
}

TEST_F(ComponentPaths, VigilhubIsLookedForInTheProgramsOwnFolderWhenNoFolderIsKnown) {
  // A program outside the machine root lives, for Windows, in the system
  // folder; the hub there counts under its own name or the build's, as the
  // loader finds it.
  for (const char* file : {"C:\\WINDOWS\\SYSTEM\\vigilhub.DLL", "C:\\WINDOWS\\SYSTEM\\vigilhub.so"}) {
    SCOPED_TRACE(file);
    platform::testing::ScopedMachineRoot fresh;
    Arrange();
    // Takes away both sources of a folder, InstallPath and the model's profile entry, so that only
    // the program's own folder is left for the hub.
    DriverKey().DeleteValue("InstallPath");
    Registry(HKEY_LOCAL_MACHINE, kProfileKey, FALSE, KEY_ALL_ACCESS).DeleteValue(kModel);
    ASSERT_TRUE(WriteBytes(file, "library"));
    EXPECT_EQ(GetVigilShowPath(kDriver, kModel), "");
    // Whichever of the two files is present, the answer and the stored value carry the .DLL name;
    // with only vigilhub.so on disk the result is still vigilhub.DLL.
    EXPECT_EQ(GetVigilHubPath(kDriver, kModel), "C:\\WINDOWS\\SYSTEM\\vigilhub.DLL");
    EXPECT_EQ(Stored("VigilHub"), "C:\\WINDOWS\\SYSTEM\\vigilhub.DLL");
  }
}

TEST_F(ComponentPaths, WithoutADriverNameTheModelsDriverKeyIsUsed) {
  ASSERT_TRUE(WriteBytes("C:\\IVG3\\trayvigil.EXE", "program"));
  // The empty driver name is replaced by the profile's DRVNAME, here kDriver, so the path found is
  // remembered under kDriverKey, where Stored looks.
  EXPECT_EQ(GetTrayVigilPath("", kModel), "C:\\IVG3\\trayvigil.EXE");
  EXPECT_EQ(Stored("TrayVigil"), "C:\\IVG3\\trayvigil.EXE");

  // A model without DRVNAME has the driver key "QUARN " + model.
  statusfix::ModelProfile other{"Model-Y", "C:\\PROFILES\\modely.ini", "", {}, {}, "C:\\Y"};
  std::string error;
  ASSERT_TRUE(statusfix::WriteModel(other, error)) << error;
  // The key path ends in the name made from the model, "QUARN Model-Y". The stored text is handed
  // back as it is, so no file C:\Y\ctl is needed.
  Registry(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Driver\\QUARN Model-Y", TRUE).SetString("VigilCtl", "C:\\Y\\ctl");
  EXPECT_EQ(GetVigilCtlPath(nullptr, "Model-Y"), "C:\\Y\\ctl");
}

TEST_F(ComponentPaths, TheInstallationFolderIsTestedAndStoredBack) {
  // The folder exists because Arrange wrote english.DLL into it.
  EXPECT_EQ(GetInstallPath(kDriver, kModel), kInstall);
  DriverKey().DeleteValue("InstallPath");
  // The folder is kProfile without its file name, C:\PROFILES, and unlike a failed look-up it is
  // written back as InstallPath.
  EXPECT_EQ(GetInstallPath(kDriver, kModel), "C:\\PROFILES");
  EXPECT_EQ(Stored("InstallPath"), "C:\\PROFILES");
  DriverKey().SetString("InstallPath", "C:\\MISSING");
  // A stored folder that does not exist gives an empty answer. There is no second try with the
  // profile's folder, and the stored value stays as it was.
  EXPECT_EQ(GetInstallPath(kDriver, kModel), "");
  EXPECT_EQ(Stored("InstallPath"), "C:\\MISSING");
}

TEST_F(ComponentPaths, TheResourceLibraryFromTheModelsProfile) {
  // The language choice tests for the library through the common key, so the key must be set
  // before a resource library is asked for.
  SetCommonKey(kDriver, kModel);
  EXPECT_EQ(GetResDllPath(kDriver, kModel), "C:\\IVG3\\english.DLL");
  EXPECT_EQ(GetResDllPath(nullptr, kModel), "C:\\IVG3\\english.DLL");
  EXPECT_EQ(GetResDllPath(kDriver, "Model-None"), "");

  // The language section without ResDll: no bare folder.
  statusfix::ModelProfile bare{kModel, kProfile, kDriver, {}, {{"Nothing", "09,01", ""}}, kInstall};
  std::string error;
  ASSERT_TRUE(statusfix::WriteModel(bare, error)) << error;
  EXPECT_EQ(GetResDllPath(kDriver, kModel), "");
}

TEST_F(ComponentPaths, TheResourceLibraryFromTheStatusProgramsProfile) {
  SetCommonKey(kDriver, kModel);
  EXPECT_EQ(GetResDllPathFromIni(kDriver, kModel), "") << "no vigilhub.INI yet";
  EXPECT_EQ(Stored("VigilIni"), "<none>");
  // This profile has its own language list: English=09,01 leads to the section [English], whose
  // ResDll is then joined to InstallPath.
  ASSERT_TRUE(WriteBytes("C:\\IVG3\\vigilhub.INI", "[Language]\r\nEnglish=09,01\r\n[English]\r\nResDll=hubres.DLL\r\n"));
  ASSERT_TRUE(WriteBytes("C:\\IVG3\\hubres.DLL", "library"));
  EXPECT_EQ(GetResDllPathFromIni(kDriver, kModel), "C:\\IVG3\\hubres.DLL");
  EXPECT_EQ(Stored("VigilIni"), "C:\\IVG3\\vigilhub.INI");

  // A remembered profile is used as it stands.
  DriverKey().SetString("VigilIni", kProfile);
  // The name now comes from the model's own profile, but the folder is still InstallPath, so the
  // result is C:\IVG3 and not C:\PROFILES.
  EXPECT_EQ(GetResDllPathFromIni(kDriver, kModel), "C:\\IVG3\\english.DLL");
}

TEST_F(ComponentPaths, TheStatusLibraryFromTheModelSection) {
  EXPECT_EQ(GetPrnDllPath(kDriver, kModel), "C:\\IVG3\\statwin.DLL");
  DriverKey().DeleteValue("InstallPath");
  // The same PrnDll name moves to the profile's folder once InstallPath is gone, so the first
  // answer was not kept for the second call.
  EXPECT_EQ(GetPrnDllPath(kDriver, kModel), "C:\\PROFILES\\statwin.DLL");
  struct Case {
    const char* what;
    // 300 characters is more than MAX_PATH (260); the expected answer is an empty string, not a
    // shortened name.
    std::string value;
  } const cases[] = {{"an empty PrnDll", ""}, {"a PrnDll of 300 characters", std::string(300, 'p')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Writing the model again with kInstall gives it a folder once more, so the empty answer is
    // due to PrnDll alone.
    statusfix::ModelProfile profile{kModel, kProfile, kDriver, {{"PrnDll", c.value}}, {}, kInstall};
    std::string error;
    ASSERT_TRUE(statusfix::WriteModel(profile, error)) << error;
    EXPECT_EQ(GetPrnDllPath(kDriver, kModel), "");
  }
  statusfix::ModelProfile none{kModel, kProfile, kDriver, {}, {}, kInstall};
  std::string error;
  ASSERT_TRUE(statusfix::WriteModel(none, error)) << error;
  EXPECT_EQ(GetPrnDllPath(kDriver, kModel), "");
}

TEST_F(ComponentPaths, DriverKeyStringsGoOnlyIntoAnExistingKey) {
  EXPECT_TRUE(SetDriverKeyString(kDriverKey, "VigilHub", "C:\\IVG3\\vigilhub.DLL"));
  EXPECT_EQ(Stored("VigilHub"), "C:\\IVG3\\vigilhub.DLL");
  EXPECT_FALSE(SetDriverKeyString("software\\QUARN\\IVG3\\Driver\\Nobody", "VigilHub", "x"));
  // The refused write must not have created the key on its way.
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Driver\\Nobody").IsOpen());
}

}  // namespace component_paths_cases
}  // namespace status
