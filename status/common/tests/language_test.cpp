/*
 * Follows a profile's language list from raw text to a value: the list is split into lines, one
 * line is chosen for the user's language, and values are read from the section it names. The first
 * tests work on memory alone, while the fixture's tests write a profile and libraries, set the
 * machine locale and call GetLanguageSection, which takes only a language whose library can be
 * found. The common key and the remembered section outlive a single call, so the fixture clears
 * them to keep one test's choice out of the next.
 */
#include "status/common/language.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/profile.h"
#include "platform/system_info.h"
#include "status/common/profile.h"
#include "statusfix.h"
#include "tests/status_common_fixture.h"

namespace status {
namespace {

using testing::WriteBytes;

constexpr const char* kProfile = "C:\\IVG\\lang.ini";

// Builds the block form in which Windows returns a profile section: each text ends in a NUL and
// one more NUL closes the list. "A=1" alone would give 5 bytes, and the size passed on counts both
// NULs.
std::vector<LanguageLine> Lines(std::initializer_list<const char*> texts) {
  std::string block;
  for (const char* text : texts) {
    block += text;
    block.push_back('\0');
  }
  block.push_back('\0');
  return SplitLanguageList(block.data(), block.size());
}

TEST(LanguageLines, SplitAndReadInHexadecimal) {
  auto lines = Lines({"Japanese=11,01", "German=0x07,0x01,extra", "Odd=1g,", "NoEquals", "Empty=", "Big=12345,fFfF"});
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].section, "Japanese");
  EXPECT_EQ(lines[0].primary, 0x11);
  EXPECT_EQ(lines[0].sub, 1);
  EXPECT_EQ(lines[1].primary, 7);
  EXPECT_EQ(lines[1].sub, 1);
  // Reading stops at the first character that is no hexadecimal digit, so "1g" gives 1, and the
  // nothing after the comma gives 0.
  EXPECT_EQ(lines[2].primary, 1);
  EXPECT_EQ(lines[2].sub, 0);
  // A line without "=" is kept, with its whole text as the section name and zeros for both
  // numbers, so the later lines keep their index.
  EXPECT_EQ(lines[3].section, "NoEquals");
  EXPECT_EQ(lines[3].primary, 0);
  EXPECT_EQ(lines[4].primary, 0);
  // Only the low 16 bits remain: 0x12345 becomes 0x2345.
  EXPECT_EQ(lines[5].primary, 0x2345);
  EXPECT_EQ(lines[5].sub, 0xFFFF);
  EXPECT_EQ(HexToShort("0x09"), HexToShort("9"));
}

TEST(LanguageLines, TheBestLineForALanguage) {
  struct {
    // A LANGID holds the primary language in its low 10 bits and the sublanguage above them:
    // 0x0411 is primary 0x11, sub 1, and 0x0C07 is primary 0x07, sub 3, which matches "07,01" by
    // its primary part only.
    LANGID language;
    std::vector<LanguageLine> lines;
    int chosen;
  } const cases[] = {
      {0x0411, Lines({"E=09,01", "J=11,01", "G=07,01"}), 1},  // full match
      {0x0C07, Lines({"G=07,01", "E=09,01"}), 0},             // same primary language
      {0x0416, Lines({"G=07,01", "E=09,01"}), 1},             // English
      {0x0416, Lines({"G=07,01", "F=0C,01"}), 0},             // the first line
      {0x0409, Lines({"G=07,01", "UK=09,02", "US=09,01"}), 2},
      {0x0409, {}, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchLanguage(c.lines, c.language), c.chosen) << std::hex << c.language;
  }
}

class LanguageSection : public testing::StatusCommonTest {
 protected:
  void SetUp() override {
    StatusCommonTest::SetUp();
    ForgetLanguageSection();
    SetLanguageSectionMemory(LanguageSectionMemory::kChooseEachTime);
  }
  void TearDown() override {
    ClearCommonKey();
    ForgetLanguageSection();
    SetLanguageSectionMemory(LanguageSectionMemory::kChooseEachTime);
  }
  // A model whose languages name libraries under C:\IVG; `present` lists the
  // libraries that exist.
  void Model(std::vector<statusfix::LanguageEntry> languages, std::initializer_list<const char*> present,
             statusfix::BrokenProfile broken = statusfix::BrokenProfile::kNone) {
    // No install folder is given, so the libraries are looked for beside the profile, in C:\IVG.
    statusfix::ModelProfile profile{"Model-X", kProfile, "QUARN Model-X Driver", {}, std::move(languages), "", broken};
    std::string error;
    ASSERT_TRUE(statusfix::WriteModel(profile, error)) << error;
    for (const char* library : present) ASSERT_TRUE(WriteBytes(std::string("C:\\IVG\\") + library, "x"));
    // SetCommonKey does nothing while a key is set, so the old one is cleared first. The empty
    // driver name makes it take DRVNAME from the profile just written.
    ClearCommonKey();
    SetCommonKey("", "Model-X");
  }
  std::string Chosen(int& result) {
    // Zeroed, so that a call that writes no name reads back as an empty string.
    char name[260] = {};
    DWORD size = sizeof name;
    result = GetLanguageSection(name, size, kProfile);
    return name;
  }
};

TEST_F(LanguageSection, TheUsersLanguageThenEnglishThenTheFirstWithALibrary) {
  const std::vector<statusfix::LanguageEntry> languages = {
      {"German", "07,01", "de.dll"}, {"English", "09,01", "en.dll"}, {"Japanese", "11,01", "ja.dll"}};
  // A language whose library is missing is passed over: Japanese falls back to English, and
  // without en.dll to German. With no library at all the name is empty, yet the result is still
  // not negative.
  struct {
    LANGID user;
    std::initializer_list<const char*> present;
    const char* chosen;
  } const cases[] = {
      {0x0411, {"de.dll", "en.dll", "ja.dll"}, "Japanese"},
      {0x0411, {"de.dll", "en.dll"}, "English"},
      {0x0411, {"de.dll"}, "German"},
      {0x0C07, {"de.dll", "en.dll"}, "German"},
      {0x0416, {"de.dll", "en.dll", "ja.dll"}, "English"},
      {0x0411, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    ASSERT_TRUE(platform::SetMachineLocale(c.user));
    Model(languages, c.present);
    // Starts negative, so a result that is never written fails the check below.
    int result = -9;
    EXPECT_EQ(Chosen(result), c.chosen);
    EXPECT_GE(result, 0);
    // The cases share one machine root; a library left behind would count as present in the next
    // case.
    for (const char* library : {"de.dll", "en.dll", "ja.dll"}) DeleteFileA((std::string("C:\\IVG\\") + library).c_str());
  }
}

TEST_F(LanguageSection, FortyLinesAreReadWhole) {
  ASSERT_TRUE(platform::SetMachineLocale(0x0427));  // primary 0x27: line 39
  Model({}, {"lang39.dll", "lang02.dll"}, statusfix::BrokenProfile::kManyLanguages);
  std::vector<LanguageLine> lines;
  ASSERT_EQ(ReadLanguageList(kProfile, lines), 0);
  EXPECT_EQ(lines.size(), 40u);
  int result = -9;
  EXPECT_EQ(Chosen(result), "Lang39");
  ASSERT_TRUE(platform::SetMachineLocale(0x0416));  // no line, no English: the first with a library
  EXPECT_EQ(Chosen(result), "Lang02");
}

TEST_F(LanguageSection, AShortPlaceGetsTheSizeNeeded) {
  ASSERT_TRUE(platform::SetMachineLocale(0x0409));
  Model({{"English", "09,01", "en.dll"}}, {"en.dll"});
  char name[4] = {'?', '?', '?', '?'};
  DWORD size = sizeof name;
  EXPECT_EQ(GetLanguageSection(name, size, kProfile), -4);
  // The size needed counts the closing NUL: "English" is 7 characters, so 8. The untouched '?'
  // shows that nothing was copied in part.
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(name[0], '?');
  size = 8;
  char fits[8];
  EXPECT_EQ(GetLanguageSection(fits, size, kProfile), 0);
  EXPECT_STREQ(fits, "English");
}

TEST_F(LanguageSection, WithoutALanguageSectionOrLibraryTheReadsGiveTheirDefaults) {
  ASSERT_TRUE(platform::SetMachineLocale(0x0409));
  ASSERT_TRUE(WriteBytes(kProfile, "[Model-X]\r\nDRVNAME=\"QUARN Model-X Driver\"\r\n"));
  int result = 0;
  Chosen(result);
  EXPECT_EQ(result, -1);
  char text[32] = "unset";
  EXPECT_EQ(GetLangProfileString("ResDll", text, sizeof text, kProfile), -1);
  // Without a language list the answer is -1 and not the caller's default of 5; further down,
  // where the list exists but no library does, the same call gives 5.
  EXPECT_EQ(GetLangProfileInt("SOUND", 5, kProfile), -1);

  Model({{"English", "09,01", "en.dll"}}, {});  // the library is missing
  EXPECT_EQ(Chosen(result), "");
  EXPECT_GE(result, 0);
  EXPECT_EQ(GetLangProfileString("ResDll", text, sizeof text, kProfile), -1);
  EXPECT_EQ(GetLangProfileInt("SOUND", 5, kProfile), 5);
  // ProfileIni hides that difference from its callers: with no usable section it simply returns
  // the defaults they pass.
  ProfileIni language("Model-X", ProfileIni::kLanguageSection);
  EXPECT_EQ(language.GetString("ResDll", "default", 260), "default");
  EXPECT_EQ(language.GetInt("SOUND", 6), 6);
}

TEST_F(LanguageSection, LanguageValuesAreReadFromTheChosenSection) {
  ASSERT_TRUE(platform::SetMachineLocale(0x0409));
  Model({{"English", "09,01", "en.dll"}}, {"en.dll"});
  ASSERT_TRUE(WritePrivateProfileStringA("English", "SOUND", "1", kProfile));
  ASSERT_TRUE(WritePrivateProfileStringA("English", "HelpFile", "", kProfile));
  char text[32] = {};
  EXPECT_EQ(GetLangProfileString("ResDll", text, sizeof text, kProfile), 0);
  EXPECT_STREQ(text, "en.dll");
  // A key with an empty value counts as missing for strings, so HelpFile= gives -1.
  EXPECT_EQ(GetLangProfileString("HelpFile", text, sizeof text, kProfile), -1);
  EXPECT_EQ(GetLangProfileInt("SOUND", 0, kProfile), 1);
  EXPECT_EQ(GetLangProfileInt("ITEM001", 3, kProfile), 3);
}

TEST_F(LanguageSection, TheStatusWindowKeepsItsChoiceTheProgramsChooseAgain) {
  ASSERT_TRUE(platform::SetMachineLocale(0x0409));
  Model({{"English", "09,01", "en.dll"}, {"German", "07,01", "de.dll"}}, {"en.dll", "de.dll"});
  int result = 0;
  SetLanguageSectionMemory(LanguageSectionMemory::kKeepForProcess);
  EXPECT_EQ(Chosen(result), "English");
  // The user's language is now German, but in keep mode the first choice still stands; only the
  // change to kChooseEachTime lets the new locale show.
  ASSERT_TRUE(platform::SetMachineLocale(0x0407));
  EXPECT_EQ(Chosen(result), "English");
  SetLanguageSectionMemory(LanguageSectionMemory::kChooseEachTime);
  EXPECT_EQ(Chosen(result), "German");
  // Drops the remembered section, so that keep mode starts over with a choice made under the
  // German locale.
  ForgetLanguageSection();
  SetLanguageSectionMemory(LanguageSectionMemory::kKeepForProcess);
  EXPECT_EQ(Chosen(result), "German");
}

}  // namespace
}  // namespace status
