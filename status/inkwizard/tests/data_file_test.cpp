// Which data file serves a driver, and which language section a file offers.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "datafile/data_file.h"
#include "platform/resources.h"
#include "platform/system_info.h"
#include "platform/testing/not_a_file.h"
#include "platform/testing/outsized_files.h"
#include "tests/wizard_fixture.h"

namespace inkwizard::testing {
namespace {

// Ends in a separator, like the folder that the wizard's state holds.
constexpr const char* kOwnFolder = "C:\\WINDOWS\\SYSTEM\\";

// Files that a plain text does not make; each that has a first line names X.
enum class OddFile { kEndless, kLargestRead, kOneByteLarger, kHuge };

// One folder of data files and the index FindDataFile must give for driver X; -1 means that no
// file serves it.
struct DataFileCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // name, text
  int expected;
  std::vector<std::pair<std::string, OddFile>> odd_files = {};
};

class DataFiles : public WizardTest, public ::testing::WithParamInterface<DataFileCase> {};

TEST_P(DataFiles, TheHighestFileThatServesTheDriverWins) {
  for (const auto& [name, text] : GetParam().files) WriteSystemFile(name, text);
  for (const auto& [name, kind] : GetParam().odd_files) {
    const auto host = platform::SystemFolder() / name;
    // Each sparse file starts with a line that serves X, so its index comes back if it is read and
    // its size alone can keep it out.
    const std::string head = "Name=\"X\"\n";
    switch (kind) {
      case OddFile::kEndless: platform::testing::MakeEndlessFile(host); break;
      case OddFile::kLargestRead: platform::testing::MakeSparseFile(host, kLargestDataFile, head); break;
      case OddFile::kOneByteLarger: platform::testing::MakeSparseFile(host, kLargestDataFile + 1, head); break;
      case OddFile::kHuge: platform::testing::MakeSparseFile(host, platform::testing::kHugeFileBytes, head); break;
    }
  }
  // The files were put in the host's system folder, which the wizard reaches under the name
  // kOwnFolder.
  EXPECT_EQ(FindDataFile("X", kOwnFolder), GetParam().expected) << GetParam().what;
}

const std::string k200Blanks(200, ' ');

// The long-line cases turn on one character. Name="X" has 8 characters: after 120 blanks the first
// 126 characters end at the opening quote (120 + 6) and X is lost, while after 119 blanks the
// whole line is 127 long and still counts. In the size and device cases the odd file is 05 beside
// a plain 03, so 5 means that it was read and 3 that it was passed over.
INSTANTIATE_TEST_SUITE_P(
    Table, DataFiles,
    ::testing::Values(
        DataFileCase{"files 03 and 1a both serve X: 1a", {{"INKPAGE03.DXT", "Name=\"X\"\n"}, {"INKPAGE1a.DXT", "Name=\"X\"\n"}}, 0x1a},
        DataFileCase{"upper-case hexadecimal digits count", {{"INKPAGE1A.DXT", "Name=\"X\"\n"}}, 0x1a},
        DataFileCase{"a name that is not hexadecimal is never read", {{"INKPAGE03.DXT", "Name=\"X\"\n"}, {"INKPAGEzz.DXT", "Name=\"X\"\n"}}, 3},
        DataFileCase{"only the zz file serves X", {{"INKPAGEzz.DXT", "Name=\"X\"\n"}}, -1},
        DataFileCase{"the driver followed by more does not match", {{"INKPAGE05.DXT", "Name=\"X more\"\n"}}, -1},
        DataFileCase{"a driver differing in case does not match", {{"INKPAGE05.DXT", "Name=\"x\"\n"}}, -1},
        DataFileCase{"blanks around = and before Name match", {{"INKPAGE05.DXT", "  \tName = \"X\"\r\n"}}, 5},
        DataFileCase{"\"name=\" in lower case does not qualify", {{"INKPAGE05.DXT", "name=\"X\"\n"}}, -1},
        DataFileCase{"a Name= line without a quote matches nothing", {{"INKPAGE05.DXT", "Name=X\n"}}, -1},
        DataFileCase{"the line may sit anywhere in the file", {{"INKPAGE05.DXT", "[Other]\nA=1\nName=\"Y\"\nName=\"X\"\n"}}, 5},
        DataFileCase{"of a long line only the first 126 characters count",
                     {{"INKPAGE07.DXT", k200Blanks.substr(0, 120) + "Name=\"X\"" + k200Blanks.substr(0, 72) + "\n"}}, -1},
        DataFileCase{"a 127-character line counts whole",
                     {{"INKPAGE07.DXT", k200Blanks.substr(0, 119) + "Name=\"X\"" + "\n"}}, 7},
        DataFileCase{"the last line without a line feed counts", {{"INKPAGE08.DXT", "A=1\nName=\"X\""}}, 8},
        DataFileCase{"a file of the largest size read counts", {{"INKPAGE03.DXT", "Name=\"X\"\n"}}, 5,
                     {{"INKPAGE05.DXT", OddFile::kLargestRead}}},
        DataFileCase{"a file one byte larger is skipped", {{"INKPAGE03.DXT", "Name=\"X\"\n"}}, 3,
                     {{"INKPAGE05.DXT", OddFile::kOneByteLarger}}},
        DataFileCase{"a sparse file of 2 GB is skipped", {{"INKPAGE03.DXT", "Name=\"X\"\n"}}, 3,
                     {{"INKPAGE05.DXT", OddFile::kHuge}}},
        DataFileCase{"a link to a device that never ends is skipped", {{"INKPAGE03.DXT", "Name=\"X\"\n"}}, 3,
                     {{"INKPAGE05.DXT", OddFile::kEndless}}}));

// A pipe or a device among the data files does not open: it is skipped, at once.
TEST_F(WizardTest, ADataFileThatIsNotAFileIsSkipped) {
  WriteSystemFile("INKPAGE03.DXT", "Name=\"X\"\n");
  for (const auto kind : platform::testing::kNotAFileKinds) {
    SCOPED_TRACE(platform::testing::Describe(kind));
    // Index 7 outranks 3, so a search that accepted this entry would not return 3.
    ASSERT_TRUE(platform::testing::PutNotAFile(platform::SystemFolder() / "INKPAGE07.DXT", kind));
    // Shared with the lambda by value: if the time runs out while the search still waits, its late
    // write goes to memory that is still alive. The initial 0 cannot pass for the expected 3.
    auto found = std::make_shared<int>(0);
    ASSERT_TRUE(platform::testing::ReturnsWithin(std::chrono::seconds(2), [found] {
      *found = FindDataFile("X", kOwnFolder);
    })) << "the wizard still waits";
    EXPECT_EQ(*found, 3);
  }
}

// The two characters are read as hexadecimal, so ff gives 255, and g is no such digit. In
// INKPAGE03.old.DXT the first dot follows 03 and the second is not looked at. The last two names
// fail for having one character before the dot and no dot at all.
TEST(DataFileNames, IndexFromTheTwoCharactersBeforeTheFirstDot) {
  EXPECT_EQ(DataFileIndex("INKPAGE1a.DXT"), 0x1a);
  EXPECT_EQ(DataFileIndex("INKPAGEff.DXT"), 0xff);
  EXPECT_EQ(DataFileIndex("INKPAGE0g.DXT"), -1);
  EXPECT_EQ(DataFileIndex("INKPAGE03.old.DXT"), 3);
  EXPECT_EQ(DataFileIndex("3.DXT"), -1);
  EXPECT_EQ(DataFileIndex("INKPAGE03"), -1);
}

// The entries use '|' because a NUL inside the literal would end the string when it is read as a C
// string.
struct LanguageCase {
  const char* what;
  const char* entries;  // as the profile read returns them, '|' for NUL
  LANGID language;
  const char* expected;
};

class Languages : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(Languages, ExactThenPrimaryThenEnglishThenFirst) {
  std::string block = GetParam().entries;
  for (char& c : block)
    if (c == '|') c = '\0';
  // Closes the last entry with a NUL as well; for the case without entries the block is this
  // single NUL.
  block += '\0';
  EXPECT_EQ(PickLanguageSection(ParseLanguageEntries(block), GetParam().language), GetParam().expected)
      << GetParam().what;
}

// An entry is section=primary,sub in hexadecimal, and the identifier is sub * 0x400 + primary:
// BR=16,01 gives 0x0416 and PT=16,02 gives 0x0816. For 0x0C16 neither is exact, both share the
// primary 0x16, and PT wins by standing first. For 0x0407 no entry has primary 7, so US=9,1 serves
// as English, and without an English entry the first one does. In the case with stray characters X
// reads as 11,01 and Y as 00C,1, which is exactly 0x040c.
INSTANTIATE_TEST_SUITE_P(
    Table, Languages,
    ::testing::Values(
        LanguageCase{"the exact identifier first", "PT=16,02|BR=16,01|EN=09,01", 0x0416, "BR"},
        LanguageCase{"then the primary language (low 10 bits)", "EN=09,01|PT=16,02|BR=16,01", 0x0C16, "PT"},
        LanguageCase{"then English", "JA=11,01|US=9,1|FR=0c,01", 0x0407, "US"},
        LanguageCase{"then the first entry", "JA=11,01|FR=0C,01", 0x0407, "JA"},
        LanguageCase{"hex letters in either case, other characters skipped", "X=1 1,0 1|Y=0x0C,1", 0x040c, "Y"},
        LanguageCase{"a further comma and what follows are ignored", "A=09,02,7|B=09,01,ignored", 0x0409, "B"},
        LanguageCase{"an entry without = is skipped", "junk|EN=09,01", 0x0409, "EN"},
        LanguageCase{"no entries: no section", "", 0x0409, ""}));

TEST_F(WizardTest, AJapaneseUserGetsTheJapaneseLibraryThatTheLoaderFinds) {
  // 0x0411 is primary 0x11 with sub 1, the Japanese identifier.
  ASSERT_TRUE(platform::SetMachineLocale(0x0411));
  WriteSystemFile("INKPAGE01.DXT", DataFileText("X"));
  char name[32];
  ASSERT_EQ(ReadLanguageKey("ResName", name, sizeof name, DataFilePath(kOwnFolder, 1).c_str(), kOwnFolder), kKeyRead);
  EXPECT_STREQ(name, "INKRES_JA.DLL") << "a library counts as present when the module loader finds it";
  // The same joining of folder and name that LoadWizardResources uses, so the name read must also
  // load from there.
  HMODULE library = LoadLibraryA((std::string(kOwnFolder) + name).c_str());
  ASSERT_NE(library, nullptr);
  char title[80] = "";
  // 26003 is kTitleString, the string the wizard takes its window title from.
  EXPECT_GT(LoadStringA(library, 26003, title, sizeof title), 0);
  FreeLibrary(library);
}

TEST_F(WizardTest, WithoutALanguageSectionNoSectionIsChosen) {
  WriteSystemFile("INKPAGE01.DXT", "Name=\"X\"\n[EN]\nResName=INKRES_EN.DLL\n");
  // The file does have an [EN] section, but sections are chosen from the [Language] entries alone.
  // ReadLanguageKey reports this as kNoSection, apart from the kKeyEmpty of a section that lacks
  // the key.
  EXPECT_EQ(ChooseLanguageSection("C:\\WINDOWS\\SYSTEM\\INKPAGE01.DXT", 0x0409), "");
  char name[32];
  EXPECT_EQ(ReadLanguageKey("ResName", name, sizeof name, "C:\\WINDOWS\\SYSTEM\\INKPAGE01.DXT", kOwnFolder),
            kNoSection);
}

TEST_F(WizardTest, AResNameWhoseFileIsMissingRetriesWithUnitedStatesEnglish) {
  // The Japanese locale selects [JA] first. Its MISSING.DLL is not found, so the second try uses
  // 0x0409, which EN=09,01 matches, and the name comes from [EN].
  ASSERT_TRUE(platform::SetMachineLocale(0x0411));
  WriteSystemFile("INKPAGE01.DXT",
                  "Name=\"X\"\n[Language]\nEN=09,01\nJA=11,01\n[EN]\nResName=INKRES_EN.DLL\n"
                  "[JA]\nResName=MISSING.DLL\n[DE]\n");
  // The doubled separator between folder and file name reads as one.
  const std::string data_file = DataFilePath(kOwnFolder, 1);
  EXPECT_EQ(data_file, "C:\\WINDOWS\\SYSTEM\\\\INKPAGE01.DXT");
  char name[32];
  EXPECT_EQ(ReadLanguageKey("ResName", name, sizeof name, data_file.c_str(), kOwnFolder), kKeyRead);
  EXPECT_STREQ(name, "INKRES_EN.DLL");
  // A key that is empty in both sections.
  EXPECT_EQ(ReadLanguageKey("Other", name, sizeof name, data_file.c_str(), kOwnFolder), kKeyEmpty);
  // At most 31 characters are read.
  WriteSystemFile("INKPAGE02.DXT", "[Language]\nEN=09,01\n[EN]\nResName=" + std::string(40, 'A') + "\n");
  // The one entry is English, so the Japanese user is served by it. Of the 40 letters, 31 fit in
  // the 32 bytes beside the closing NUL, and the cut value still counts as read.
  EXPECT_EQ(ReadLanguageKey("ResName", name, sizeof name, DataFilePath(kOwnFolder, 2).c_str(), kOwnFolder), kKeyRead);
  EXPECT_EQ(std::string(name), std::string(31, 'A'));
}

}  // namespace
}  // namespace inkwizard::testing
