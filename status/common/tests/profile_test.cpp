/*
 * Tests the profile readers from single lines up to whole models. The LineReader tests write an
 * ini file byte by byte and check ReadIniInt, ReadIniQuoted and IniHasSection, where 0 means
 * found, 1 means no such file or section, and -1 means that the section has no usable key. The
 * Profiles tests build on this: the registry leads from a model to its profile, the profile gives
 * the driver name, that name gives the common key, and the common key leads to the folder of the
 * resource libraries. The common key lasts until it is cleared, so TearDown clears it.
 */
#include "status/common/profile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/registry/registry.h"
#include "platform/framework/module_state.h"
#include "platform/file_system.h"
#include "platform/modules.h"
#include "platform/path_mapping.h"
#include "platform/testing/not_a_file.h"
#include "platform/testing/outsized_files.h"
#include "status/common/text_file.h"
#include "statusfix.h"
#include "tests/status_common_fixture.h"

namespace status {
namespace {

using testing::StatusCommonTest;
using testing::WriteBytes;

constexpr const char* kIni = "C:\\IVG\\reader.ini";

class LineReader : public StatusCommonTest {};

TEST_F(LineReader, IntegersAfterTheKeyAndItsEqualsSign) {
  // [Model-X2] stands first, so a match on the beginning of a name would give 1 instead of 12. The
  // second [Model-X] shows that reading ends with the first section of that name: Later is not
  // found.
  ASSERT_TRUE(WriteBytes(kIni,
                         "[Model-X2]\r\nMaxIC=1\r\n[Model-X]\r\nMaxIC=12 ;c\r\nEmpty=\r\nSpaced =7\r\nNeg=-5x\r\n"
                         "Word=abc\r\nmaxcaset=4\r\nQuoted=\"3\"\r\n[Other]\r\nOnlyOther=1\r\n[Model-X]\r\nLater=8\r\n"));
  // The "=" must follow the key directly, so "Spaced =7" is no match. A value that does not begin
  // with a number, such as abc or "3" in quotes, is found but reads as 0, and digits end at the
  // first other character: -5x gives -5.
  struct {
    const char* key;
    int result;
    int value;
  } const cases[] = {
      {"MaxIC", 0, 12},     {"Empty", 0, 0},      {"Spaced", -1, -99}, {"Neg", 0, -5},  {"Word", 0, 0},
      {"MAXCASET", 0, 4},   {"Quoted", 0, 0},     {"OnlyOther", -1, -99}, {"Later", -1, -99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Stays at -99 when the key is not found, which shows that the reader leaves the caller's
    // value alone.
    int value = -99;
    EXPECT_EQ(ReadIniInt(kIni, "Model-X", c.key, value), c.result);
    EXPECT_EQ(value, c.value);
  }
  int value = -99;
  // A missing section and a missing file give the same result, 1; callers cannot tell them apart.
  EXPECT_EQ(ReadIniInt(kIni, "Missing", "MaxIC", value), 1);
  EXPECT_EQ(ReadIniInt("C:\\IVG\\absent.ini", "Model-X", "MaxIC", value), 1);
  EXPECT_EQ(ReadIniInt(kIni, "model-x", "maxic", value), 0);
  EXPECT_EQ(value, 12);
}

TEST_F(LineReader, QuotedTextsCloseOnTheirLine) {
  const std::string long_value(300, 'q');
  ASSERT_TRUE(WriteBytes(kIni, "[Model-X]\r\nDRVNAME=\"QUARN Model-X Driver\"\r\nBare=QUARN\r\nOpen=\"never closed\r\n"
                               "Late=   \"after blanks\" rest\r\nLong=\"" + long_value + "\"\r\nEmpty=\"\"\r\n"));
  // A text counts only between two quotes on one line, so Bare and Open give -1 and leave the text
  // alone, while "" is a found, empty text. Long is cut from 300 to 259 characters, what a
  // 260-byte buffer holds beside its NUL.
  struct {
    const char* key;
    int result;
    std::string text;
  } const cases[] = {
      {"DRVNAME", 0, "QUARN Model-X Driver"}, {"Bare", -1, "unset"},   {"Open", -1, "unset"},
      {"Late", 0, "after blanks"},            {"Long", 0, long_value.substr(0, 259)},
      {"Empty", 0, ""},                       {"Missing", -1, "unset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::string text = "unset";
    EXPECT_EQ(ReadIniQuoted(kIni, "Model-X", c.key, text), c.result);
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(LineReader, SectionsMatchWholeNamesWithoutRegardToCase) {
  ASSERT_TRUE(WriteBytes(kIni, "[Model-X2]\r\nDRVNAME=\"two\"\r\n[model-y]\r\n"));
  // 0 means that the section is there and 1 that it is not, so the result must not be used as a
  // truth value.
  EXPECT_EQ(IniHasSection(kIni, "Model-X"), 1);
  EXPECT_EQ(IniHasSection(kIni, "Model-X2"), 0);
  EXPECT_EQ(IniHasSection(kIni, "MODEL-Y"), 0);
  std::string text = "unset";
  EXPECT_EQ(ReadIniQuoted(kIni, "Model-X", "DRVNAME", text), 1);
  EXPECT_EQ(text, "unset");
}

// A settled profile's text is kept between reads; each change shows at the
// next read: a rewrite of the same size with its time set back by hand, a
// file renamed over it, its removal.
TEST_F(LineReader, KeptProfileTextsFollowEveryChangeOfTheFile) {
  namespace fs = std::filesystem;
  // The file is made before its host path is asked for; the changes below then go straight to the
  // host's file system.
  ASSERT_TRUE(WriteBytes(kIni, ""));
  const fs::path host = platform::HostPathFromWindowsPath(kIni, false).value();
  auto write = [&](const fs::path& path, const char* text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  };
  // Puts the file's time an hour back, so that it counts as settled and its text may be kept.
  auto settle = [](const fs::path& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  };
  // Folds result and text into one string, so that a failed read shows its code: a missing file
  // gives "result 1".
  auto driver = [] {
    std::string text = "unset";
    const int result = ReadIniQuoted(kIni, "Model-X", "DRVNAME", text);
    return result == 0 ? text : "result " + std::to_string(result);
  };
  write(host, "[Model-X]\r\nDRVNAME=\"first\"\r\n");
  settle(host);
  EXPECT_EQ(driver(), "first");
  // The second read is the one that a kept text may answer; it must give the same as the first.
  EXPECT_EQ(driver(), "first");

  const auto settled = fs::last_write_time(host);
  // "first" and "other" both have five letters, so after the time is set back neither the size nor
  // the modification time tells the two texts apart.
  write(host, "[Model-X]\r\nDRVNAME=\"other\"\r\n");
  fs::last_write_time(host, settled);
  EXPECT_EQ(driver(), "other") << "a time set back by hand hides no change";

  const fs::path replacement = host.parent_path() / "replacement.ini";
  write(replacement, "[Model-X]\r\nDRVNAME=\"third\"\r\n");
  settle(replacement);
  // The rename puts another file under the same name, again of the same size, and the text kept
  // for the old one must not answer for it.
  fs::rename(replacement, host);
  EXPECT_EQ(driver(), "third");
  EXPECT_EQ(driver(), "third");

  fs::remove(host);
  EXPECT_EQ(driver(), "result 1");
  EXPECT_EQ(IniHasSection(kIni, "Model-X"), 1);
}

TEST_F(LineReader, BrokenProfilesOfTheFixtureWriter) {
  statusfix::ModelProfile profile{"Model-X", kIni, "QUARN Model-X Driver", {{"MaxIC", "12"}}, {}, "", {}};
  std::string error;
  // Each round writes the same path again, so the ordinary keys must stay readable beside each
  // kind of damage, and nothing may linger from the round before.
  for (auto broken : {statusfix::BrokenProfile::kLongLines, statusfix::BrokenProfile::kUnclosedQuote,
                      statusfix::BrokenProfile::kCaseSections}) {
    profile.broken = broken;
    ASSERT_TRUE(statusfix::WriteModel(profile, error)) << error;
    int value = 0;
    std::string text;
    EXPECT_EQ(ReadIniInt(kIni, "Model-X", "MaxIC", value), 0);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(ReadIniQuoted(kIni, "model-x", "DRVNAME", text), 0);
    EXPECT_EQ(text, "QUARN Model-X Driver");
    if (broken == statusfix::BrokenProfile::kUnclosedQuote) {
      EXPECT_EQ(ReadIniQuoted(kIni, "Model-X", "Unclosed", text), -1);
    }
    if (broken == statusfix::BrokenProfile::kLongLines) {
      // The 400-character value comes in pieces; its text is cut at 259.
      EXPECT_EQ(ReadIniQuoted(kIni, "Model-X", "Padding", text), 0);
      EXPECT_EQ(text, std::string(259, 'x'));
    }
  }
}

// A folder, a pipe or a device in the profile's place reads as no file, at once.
TEST_F(LineReader, AnUnreadableProfileIsMissing) {
  ASSERT_TRUE(CreateDirectoryA("C:\\IVG", nullptr));
  using platform::testing::NotAFile;
  struct Case {
    const char* path;
    std::optional<NotAFile> kind;  // none: a folder
  } const cases[] = {
      {"C:\\IVG\\folder.ini", std::nullopt},
      {"C:\\IVG\\pipe.ini", NotAFile::kPipe},
      {"C:\\IVG\\zero.ini", NotAFile::kLinkToZero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto host = *platform::HostPathFromWindowsPath(c.path, true);
    ASSERT_TRUE(c.kind ? platform::testing::PutNotAFile(host, *c.kind) : std::filesystem::create_directory(host));
    // The reader may still be running when the time limit ends the test. The lambda copies these
    // pointers and the path, so what it reads and writes outlives the test body.
    auto value = std::make_shared<int>(5);
    auto found = std::make_shared<int>(0);
    const std::string path = c.path;
    ASSERT_TRUE(platform::testing::ReturnsWithin(std::chrono::seconds(2), [=] {
      *found = ReadIniInt(path.c_str(), "Model-X", "MaxIC", *value) * 10 + IniHasSection(path.c_str(), "Model-X");
    })) << "the reader still waits";
    // Both results in one number: 1 from ReadIniInt times 10 plus 1 from IniHasSection is 11, so
    // each reader reported no file.
    EXPECT_EQ(*found, 11);
    EXPECT_EQ(*value, 5);
    // Something does stand at the path, so the result comes from its kind and not from its
    // absence.
    EXPECT_TRUE(testing::FileExists(c.path));
  }
}

// A profile larger than the largest the readers take, or one that never ends, reads as no file.
TEST_F(LineReader, AProfileLargerThanItsBoundIsMissing) {
  ASSERT_TRUE(CreateDirectoryA("C:\\IVG", nullptr));
  const std::filesystem::path host = *platform::HostPathFromWindowsPath("C:\\IVG\\odd.ini", true);
  const std::string head = "[Model-X]\r\nMaxIC=7\r\n";
  // The bound itself is still read and one byte more is not. The sparse files all begin with the
  // same head, so the section would be found at once if size did not matter.
  const struct {
    const char* what;
    std::function<void()> make;
    int found;  // what the readers give: 0 read, 1 no file
  } cases[] = {
      {"a link to a device that never ends", [&] { platform::testing::MakeEndlessFile(host); }, 1},
      {"a file of the largest size read", [&] { platform::testing::MakeSparseFile(host, kLargestTextFile, head); }, 0},
      {"a file one byte larger", [&] { platform::testing::MakeSparseFile(host, kLargestTextFile + 1, head); }, 1},
      {"a sparse file of 2 GB",
       [&] { platform::testing::MakeSparseFile(host, platform::testing::kHugeFileBytes, head); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the link or file of the case before; for a link this takes away the link itself and
    // not the device behind it.
    std::filesystem::remove(host);
    c.make();
    int value = 5;
    EXPECT_EQ(ReadIniInt("C:\\IVG\\odd.ini", "Model-X", "MaxIC", value), c.found);
    EXPECT_EQ(IniHasSection("C:\\IVG\\odd.ini", "Model-X"), c.found);
    // 7 is the MaxIC of the head; 5 is the starting value, which a refused file leaves in place.
    EXPECT_EQ(value, c.found == 0 ? 7 : 5);
    EXPECT_TRUE(testing::FileExists("C:\\IVG\\odd.ini"));
  }
}

class Profiles : public StatusCommonTest {
 protected:
  void WriteModel(const statusfix::ModelProfile& profile) {
    std::string error;
    ASSERT_TRUE(statusfix::WriteModel(profile, error)) << error;
  }
  void TearDown() override { ClearCommonKey(); }
};

TEST_F(Profiles, FindProfileIniNeedsTheFileAndTheModelsSection) {
  WriteModel({"Model-X", "C:\\IVG\\modelx.ini", "QUARN Model-X Driver", {}, {}, "", {}});
  std::string path;
  EXPECT_EQ(FindProfileIni(path, "Model-X"), 0);
  EXPECT_EQ(path, "C:\\IVG\\modelx.ini");
  path = "untouched";
  EXPECT_EQ(FindProfileIni(path, "Model-Y"), 1);
  {
    // The block closes the key before the look-ups. Model-Y's entry names a file that exists but
    // lacks its section, and Model-Z's a file that does not exist; both count as not found.
    Registry profiles(HKEY_LOCAL_MACHINE, kProfileKey, TRUE);
    profiles.SetString("Model-Y", "C:\\IVG\\modelx.ini");  // a file without Model-Y's section
    profiles.SetString("Model-Z", "C:\\IVG\\missing.ini");
  }
  EXPECT_EQ(FindProfileIni(path, "Model-Y"), 1);
  EXPECT_EQ(FindProfileIni(path, "Model-Z"), 1);
  // Set once before the three failed look-ups, so this one check shows that none of them wrote to
  // the path.
  EXPECT_EQ(path, "untouched");
}

TEST_F(Profiles, DriverNameFromTheModelSectionOrMadeFromTheModel) {
  WriteModel({"Model-X", "C:\\IVG\\modelx.ini", "QUARN Model-X Driver", {}, {}, "", {}});
  WriteModel({"Model-N", "C:\\IVG\\modeln.ini", "", {{"MaxIC", "3"}}, {}, "", {}});
  std::string name;
  EXPECT_EQ(GetDriverName("Model-X", name), 1);
  EXPECT_EQ(name, "QUARN Model-X Driver");
  // 0 does not mean that there is no name: without DRVNAME, or without any profile, the name is
  // made as "QUARN " plus the model and can be used all the same.
  EXPECT_EQ(GetDriverName("Model-N", name), 0);
  EXPECT_EQ(name, "QUARN Model-N");
  EXPECT_EQ(GetDriverName("Unknown", name), 0);
  EXPECT_EQ(name, "QUARN Unknown");
}

TEST_F(Profiles, CommonKeyIsSetOnceUntilCleared) {
  WriteModel({"Model-X", "C:\\IVG\\modelx.ini", "QUARN Model-X Driver", {}, {}, "", {}});
  SetCommonKey("", "Model-X");
  EXPECT_EQ(CommonKey(), "software\\QUARN\\IVG3\\Driver\\QUARN Model-X Driver");
  // While a key is set the call changes nothing, even with another driver name; it neither
  // replaces the key nor reports it.
  SetCommonKey("Other Driver", "Model-X");
  EXPECT_EQ(CommonKey(), "software\\QUARN\\IVG3\\Driver\\QUARN Model-X Driver");
  ClearCommonKey();
  // A driver name that is given is used as it stands and wins over the profile's DRVNAME.
  SetCommonKey("Other Driver", "Model-X");
  EXPECT_EQ(CommonKey(), "software\\QUARN\\IVG3\\Driver\\Other Driver");
}

TEST_F(Profiles, ResourceLibrariesAreLookedUpUnderInstallPath) {
  WriteModel({"Model-X", "C:\\IVG\\modelx.ini", "QUARN Model-X Driver", {}, {}, "C:\\IVG\\Res", {}});
  ASSERT_TRUE(WriteBytes("C:\\IVG\\Res\\modelres.dll", "x"));
  EXPECT_EQ(ResDllExists("modelres.dll"), 0);  // no CommonKey yet
  SetCommonKey("", "Model-X");
  // Here 1 means present, the reverse of FindProfileIni and IniHasSection, where 0 means found.
  EXPECT_EQ(ResDllExists("modelres.dll"), 1);
  EXPECT_EQ(ResDllExists("MODELRES.DLL"), 1);
  EXPECT_EQ(ResDllExists("other.dll"), 0);
}

TEST_F(Profiles, ProfileIniReadsTheModelOrTheLanguageSection) {
  WriteModel({"Model-X",
              "C:\\IVG\\modelx.ini",
              "QUARN Model-X Driver",
              {{"WIN2000", "0"}, {"PrnDll", "statwin.dll"}},
              {{"English", "09,01", "modelres.dll"}},
              "",
              {}});
  ProfileIni model("Model-X", 0);
  ASSERT_TRUE(model.IsValid());
  EXPECT_EQ(model.GetInt("WIN2000", 1), 0);
  EXPECT_EQ(model.GetInt("Missing", 7), 7);
  EXPECT_EQ(model.GetString("PrnDll", "", 260), "statwin.dll");
  // The size counts the closing NUL, so 5 leaves room for four characters, "stat".
  EXPECT_EQ(model.GetString("PrnDll", "", 5), "stat");

  // An object for a model without a profile can still be asked; it answers with the caller's
  // defaults, so callers need not test IsValid first.
  ProfileIni unknown("Model-Q", ProfileIni::kLanguageSection);
  EXPECT_FALSE(unknown.IsValid());
  EXPECT_EQ(unknown.GetInt("SOUND", 4), 4);
  EXPECT_EQ(unknown.GetString("ResDll", "none", 260), "none");

  // The library and the common key come before the language object: a language is chosen only if
  // its library is found, and that search goes through the common key.
  ASSERT_TRUE(WriteBytes("C:\\IVG\\modelres.dll", "x"));
  SetCommonKey("", "Model-X");
  ProfileIni language("Model-X", ProfileIni::kLanguageSection);
  ASSERT_TRUE(language.IsValid());
  EXPECT_EQ(language.section(), "English");
  EXPECT_EQ(language.GetString("ResDll", "", 260), "modelres.dll");
}

TEST_F(Profiles, PollIntervalFromTheCurrentResourceModule) {
  // Only poll30.dll gives a number of its own; the other modules all end at 10 seconds.
  struct {
    const char* module;
    int seconds;
  } const cases[] = {{"poll30.dll", 30}, {"poll1.dll", 10}, {"poll90.dll", 10}, {"pollnone.dll", 10}};
  HINSTANCE before = AfxGetResourceHandle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    HMODULE module = LoadLibraryA(c.module);
    ASSERT_NE(module, nullptr);
    AfxSetResourceHandle(module);
    EXPECT_EQ(GetPollInterval(), c.seconds);
    // Puts the old handle back before the module is freed, or the resource handle would name an
    // unloaded library in whatever runs next.
    AfxSetResourceHandle(before);
    FreeLibrary(module);
  }
}

}  // namespace
}  // namespace status
