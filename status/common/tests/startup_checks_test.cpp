/*
 * Checks what is settled before a status program starts work: the kind of Windows, whether the
 * model supports it, the message shown if not, and the model name taken from a device ID. The
 * cases steer the code through state in the machine root, namely the machine's version, the
 * installer's flag, the model profile and a script for the port library. They then read results
 * back from return values, the message box log and the port library's call log. That state lasts
 * across the rounds of a test, so the loops set or clear it anew in each round.
 */
#include "status/common/startup_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/registry/registry.h"
#include "platform/machine_root.h"
#include "platform/message_box.h"
#include "platform/path_mapping.h"
#include "platform/system_info.h"
#include "status/common/profile.h"
#include "statusfix.h"
#include "tests/status_common_fixture.h"

namespace status {
namespace startup_checks_cases {

constexpr const char* kModel = "Model-S";
constexpr const char* kDriver = "QUARN Model-S Driver";
constexpr const char* kProfile = "C:\\PROFILES\\models.ini";

class StartupChecks : public testing::StatusCommonTest {
 protected:
  // The library is copied only after the base class has installed the modules. Its file name has
  // to match the one WriteModel puts into the language section by default.
  void SetUp() override {
    StatusCommonTest::SetUp();
    // The model's language library under the name its profile gives.
    std::filesystem::copy_file(platform::testing::ModuleBuildFolder() / "modelres.so",
                               *platform::HostPathFromWindowsPath("C:\\WINDOWS\\SYSTEM\\modelres.DLL", true));
  }
  // The common key and the message box log are cleared here so that a later test does not find
  // entries of this one.
  void TearDown() override {
    ClearCommonKey();
    platform::ClearMessageBoxLog();
  }

  // The model's profile, its language section naming the model resource
  // stand-in in the system folder, and the model-section keys given.
  static void WriteModel(std::vector<std::pair<std::string, std::string>> keys, const char* resdll = "modelres.DLL") {
    statusfix::ModelProfile profile{kModel, kProfile, kDriver, std::move(keys),
                                    {{"English", "09,01", resdll}}, "C:\\WINDOWS\\SYSTEM"};
    std::string error;
    ASSERT_TRUE(statusfix::WriteModel(profile, error)) << error;
  }
  // The flag is written even when it is 0, which undoes the 1 of an earlier case.
  static void SetCommonFlag(DWORD value) {
    Registry common(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\IVGCommon", TRUE);
    ASSERT_TRUE(common.SetDword("ERR_OSVERNOTSUPPORT", value));
  }
  // The stream is a temporary, so the file is flushed and closed at the end of this statement and
  // the port library can read it whole.
  static void WriteScript(const std::string& text) { std::ofstream(platform::StateFolder() / "klapi.ini") << text; }
  // A log that does not exist reads as an empty string, which the callers take to mean that the
  // library was not asked.
  static std::string PortLibraryCalls() {
    std::ifstream log(platform::StateFolder() / "klapi-calls.log");
    return std::string(std::istreambuf_iterator<char>(log), {});
  }
};

// All the Windows 9x versions share kind 1, while the NT line is told apart by its major version:
// 3, 4 and 5.
TEST_F(StartupChecks, WindowsKindFollowsTheMachinesVersion) {
  struct Case {
    platform::WindowsVersion version;
    int kind;
  } const cases[] = {
      {platform::WindowsVersion::k95, 1},    {platform::WindowsVersion::k95Osr2, 1},
      {platform::WindowsVersion::k98, 1},    {platform::WindowsVersion::kNt351, 3},
      {platform::WindowsVersion::kNt4, 4},   {platform::WindowsVersion::k2000, 5},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::SetMachineWindowsVersion(c.version));
    EXPECT_EQ(GetWindowsKind(), c.kind) << platform::WindowsVersionName(c.version);
  }
}

// A field counts only if it starts at least seven bytes before the end. In the ten bytes of
// "XXXMDL:abc" it starts at offset 3 with seven bytes left and is found. In "XXXXMDL:ab" it starts
// at offset 4 with six left and is not.
TEST_F(StartupChecks, ModelFieldIsFoundInAnyCaseAndOnlyWhereItFits) {
  struct Case {
    const char* what;
    std::string device_id;
    int found;
    const char* model;
  } const cases[] = {
      {"lower case before other fields: up to the next ';'", "mfg:QUARN;mdl:Inkjet 5;cls:PRINTER;", 1, "Inkjet 5"},
      {"mixed case", "MFG:Q;Mdl:IJ-9;", 1, "IJ-9"},
      {"at the very end without ';': up to the end", "MFG:QUARN;MDL:Tail", 1, "Tail"},
      {"the first of two fields", "MDL:One;MDL:Two;", 1, "One"},
      {"starting seven bytes before the end", "XXXMDL:abc", 1, "abc"},
      {"starting within the last six bytes", "XXXXMDL:ab", 0, ""},
      {"a device ID of six bytes", "MDL:ab", 0, ""},
      {"a device ID of one byte", "M", 0, ""},
      {"empty field before ';'", "MDL:;CLS:X;", 1, ""},
      {"no field", "MFG:QUARN;CMD:ESC;", 0, ""},
  };
  for (const auto& c : cases) {
    // Exactly the device ID's bytes, so that a read past the end is seen by the sanitizer.
    std::vector<char> device(c.device_id.begin(), c.device_id.end());
    // One byte more than the device ID leaves room for the NUL. The '#' filling makes a result
    // without its terminator show up in the comparison.
    std::vector<char> out(device.size() + 1, '#');
    const int found = ExtractModelField(out.data(), device.data(), device.size());
    EXPECT_EQ(found, c.found) << c.what;
    // The buffer is compared only on success, so its content after a failed search is left open.
    if (found) {
      EXPECT_STREQ(out.data(), c.model) << c.what;
    }
  }
  // A length of zero reads nothing at all.
  char out = '#';
  // The null device pointer shows that the length is tested before the first read.
  EXPECT_EQ(ExtractModelField(&out, nullptr, 0), 0);
}

// The answer and the profile path are independent results. The path depends on the model alone, so
// it is filled even where the installer's flag has already settled the answer, and it stays empty
// for a null model or one without a profile.
TEST_F(StartupChecks, UnsupportedVersionsAndTheProfilePath) {
  struct Case {
    const char* what;
    platform::WindowsVersion version;
    DWORD common_flag;                // ERR_OSVERNOTSUPPORT
    const char* win2000;              // the model section's WIN2000, "" for none
    const char* model;                // nullptr: unknown
    int unsupported;
    bool path_filled;
  } const cases[] = {
      {"the installer's flag without a model", platform::WindowsVersion::kNt4, 1, "", nullptr, 1, false},
      {"the installer's flag with a model: the path is filled all the same", platform::WindowsVersion::kNt4, 1, "",
       kModel, 1, true},
      {"Windows 2000 with WIN2000=0", platform::WindowsVersion::k2000, 0, "0", kModel, 1, true},
      {"Windows 2000 without WIN2000", platform::WindowsVersion::k2000, 0, "", kModel, 0, true},
      {"Windows 2000 with WIN2000=1", platform::WindowsVersion::k2000, 0, "1", kModel, 0, true},
      {"WIN2000=0 matters only on Windows 2000", platform::WindowsVersion::k98, 0, "0", kModel, 0, true},
      {"a model without a profile", platform::WindowsVersion::k2000, 0, "0", "Other Model", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(platform::SetMachineWindowsVersion(c.version));
    SetCommonFlag(c.common_flag);
    std::vector<std::pair<std::string, std::string>> keys;
    // An empty string here leaves the WIN2000 key out of the profile altogether, which is a
    // different case from a key with an empty value.
    if (c.win2000[0] != '\0') keys.emplace_back("WIN2000", c.win2000);
    WriteModel(keys);
    char path[260];
    // The zeroed buffer makes a path that was not filled compare equal to "".
    std::memset(path, 0, sizeof path);
    // Both sides are reduced to true or false, so any nonzero answer counts as unsupported.
    EXPECT_EQ(IsOsUnsupported(c.model, path) != 0, c.unsupported != 0);
    EXPECT_EQ(std::string(path), c.path_filled ? kProfile : "");
  }
}

// The box is shown only if the profile's language library loads and holds both strings. Otherwise
// the function returns 0, and the caller can tell that the user saw nothing.
TEST_F(StartupChecks, VersionBoxComesFromTheModelsLibraryOrNotAtAll) {
  WriteModel({});
  // The language section is chosen among those whose library is in the
  // driver's installation folder.
  SetCommonKey(kDriver, kModel);
  EXPECT_EQ(ShowOsUnsupportedMessage(kDriver, kModel), 1);
  auto boxes = platform::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, 0u);
  EXPECT_EQ(boxes[0].text, "The printer connection was repaired.");  // the stand-in's string 1227
  EXPECT_EQ(boxes[0].caption, "Printer status");                      // and 1100
  EXPECT_EQ(boxes[0].type, MB_ICONWARNING | MB_OK);

  // The log is emptied once here, so the check at the end covers both of the failing calls that
  // follow.
  platform::ClearMessageBoxLog();
  WriteModel({}, "missing.DLL");
  EXPECT_EQ(ShowOsUnsupportedMessage(kDriver, kModel), 0);
  // A library without the two strings shows nothing either.
  WriteModel({}, "poll30.DLL");
  EXPECT_EQ(ShowOsUnsupportedMessage(kDriver, kModel), 0);
  EXPECT_TRUE(platform::MessageBoxLog().empty());
}

// Both names must be non-empty before the port library is asked at all. A printer that the script
// does not list is still asked for, and the failure then comes from the library.
TEST_F(StartupChecks, ModelFromTheDeviceIdNeedsPrinterAndPort) {
  WriteScript("[printer Desk Jet]\nport = LPT1:\ndevice-id = MFG:QUARN;mdl:Inkjet 7;CLS:PRINTER;\n"
              "[printer Bare]\nport = LPT2:\ndevice-id = MFG:QUARN;CLS:PRINTER;\n");
  struct Case {
    const char* what;
    const char* printer;
    const char* port;
    int found;
    const char* model;
    bool asked;  // the port library was asked for the device ID
  } const cases[] = {
      {"printer and port", "Desk Jet", "LPT1:", 1, "Inkjet 7", true},
      {"a device ID without the field", "Bare", "LPT2:", 0, "", true},
      {"an unknown printer", "Nobody", "LPT3:", 0, "", true},
      {"no port: not asked", "Desk Jet", "", 0, "", false},
      {"no printer: not asked", "", "LPT1:", 0, "", false},
  };
  for (const auto& c : cases) {
    // Without this a call logged by an earlier case would make the cases that must not ask look as
    // if they had.
    std::filesystem::remove(platform::StateFolder() / "klapi-calls.log");
    std::string model;
    EXPECT_EQ(GetModelByDeviceId(c.printer, c.port, model), c.found) << c.what;
    EXPECT_EQ(model, c.model) << c.what;
    EXPECT_EQ(PortLibraryCalls().find("KLGetDeviceID") != std::string::npos, c.asked) << c.what;
  }
}

}  // namespace startup_checks_cases
}  // namespace status
