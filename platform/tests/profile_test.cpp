/*
 * Exercises the Windows INI-file calls, and the machine's own profile helpers, against real files
 * under a temporary machine root. A test usually puts exact bytes at the host path, calls through
 * the Windows path of the same file, then checks the answer, the last error or the bytes left on
 * disk. Child processes stand in for other programs: they write at the same time, are killed
 * inside a write, or change the file behind this process's back. Those tests hold the service to
 * two promises: a reader sees whole and current files, and a write keeps whatever it was not asked
 * to change.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/profile.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/testing/outsized_files.h"

namespace {

namespace fs = std::filesystem;

// Names the same file as host_ini(), in the form the calls under test take. Tests prepare and
// inspect through the host path and act through this one, so the two must go on naming one file.
constexpr const char* kIni = "C:\\WINDOWS\\TEST.INI";

// Worked out on each call and not kept in a constant, because the fixture gives each test a
// machine root of its own.
fs::path host_ini() { return platform::WindowsFolder() / "TEST.INI"; }

// The temporary stream is closed at the end of the statement, so the bytes are on disk for the
// next read. The file is truncated and rewritten in place. Binary mode and the string's own length
// keep CRLF pairs and embedded NULs as given.
void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Gives the raw bytes, line ends and NULs included. A file that cannot be opened gives the empty
// string, so an empty result alone does not show that the file exists.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The string is cut by the count the call returns and not at the first NUL, so each comparison
// checks that count as well. Values of more than 511 characters would come back shortened by the
// buffer.
std::string read(const char* section, const char* key, const char* fallback = "", const char* file = kIni) {
  char buffer[512];
  DWORD n = GetPrivateProfileStringA(section, key, fallback, buffer, sizeof buffer, file);
  return std::string(buffer, n);
}

// Holds one line for each parsing rule: blanks around key and value, quotes that pair and one that
// does not, a commented key, a word without an equals sign, and blanks inside the section
// brackets. The two sections that differ only in case show which one a lookup takes.
const char kSample[] =
    "; a comment\r\n"
    "[Modules]\r\n"
    "GroupIndex_MAX = 3\r\n"
    "  Spaced Key  =  spaced value  \r\n"
    "Quoted=\"  kept blanks \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    ";hidden=1\r\n"
    "BareWord\r\n"
    "\r\n"
    "[ names ]\r\n"
    "DriverName=PRINTER\r\n"
    "[modules]\r\n"
    "GroupIndex_MAX=shadowed\r\n";

// The machine root is a member, so it is in place before SetUp writes the sample into it and lasts
// until the test body is over. Tests that need other contents simply put their own over the
// sample.
class Profile : public ::testing::Test {
 protected:
  void SetUp() override { put(host_ini(), kSample); }
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(Profile, ReadsNamesWithoutCaseAndStripsBlanksAndQuotes) {
  // Two rows are easy to misread. BareWord expects the empty string and not its fallback "d",
  // because a word without an equals sign is a key that exists with an empty value. Half keeps its
  // quote, since only a matching pair is taken off.
  const struct {
    const char* section;
    const char* key;
    const char* fallback;
    std::string expected;
  } cases[] = {
      {"Modules", "GroupIndex_MAX", "", "3"},
      {"MODULES", "groupindex_max", "", "3"},  // the first section of a name counts
      {"Modules", "spaced key", "", "spaced value"},
      {"Modules", "Quoted", "", "  kept blanks "},
      {"Modules", "Single", "", "x"},
      {"Modules", "Half", "", "\"open"},
      {"Modules", ";hidden", "none", "none"},
      {"Modules", "BareWord", "d", ""},
      {"Names", "DriverName", "", "PRINTER"},
      {"Modules", "Missing", "default  ", "default"},  // trailing blanks of a default go
      {"Nowhere", "Missing", nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.section, c.key, c.fallback), c.expected) << c.section << "/" << c.key;
  // A file that does not exist behaves like one without the key: the fallback comes back, whether
  // empty or not.
  EXPECT_EQ(read("Names", "DriverName", "", "C:\\WINDOWS\\NOFILE.INI"), "");
  EXPECT_EQ(read("x", "y", "dflt", "C:\\WINDOWS\\NOFILE.INI"), "dflt");
}

TEST_F(Profile, ListsOfSectionsKeysAndEntries) {
  char buffer[256];
  // A null section asks for the section names. They are listed in file order with both spellings
  // of the repeated one: 8 + 6 + 8 = 22 characters with their NULs. The count leaves out the final
  // NUL, so n + 1 takes it in and gives 23.
  DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer, kIni);
  EXPECT_EQ(std::string(buffer, n + 1), std::string("Modules\0names\0modules\0\0", 23));
  n = GetPrivateProfileSectionNamesA(buffer, sizeof buffer, kIni);
  EXPECT_EQ(std::string(buffer, n + 1), std::string("Modules\0names\0modules\0\0", 23));
  // Asked for as "modules", the list is still that of the first [Modules] section. The commented
  // key is absent and the bare word is present: 15 + 11 + 7 + 7 + 5 + 9 = 54 characters.
  n = GetPrivateProfileStringA("modules", nullptr, "", buffer, sizeof buffer, kIni);
  EXPECT_EQ(std::string(buffer, n), std::string("GroupIndex_MAX\0Spaced Key\0Quoted\0Single\0Half\0BareWord\0", 54));
  n = GetPrivateProfileSectionA("Names", buffer, sizeof buffer, kIni);
  EXPECT_EQ(std::string(buffer, n + 1), std::string("DriverName=PRINTER\0\0", 20));
  // An absent section still writes an empty list of two NULs, so a caller that walks the strings
  // without looking at the count stops at once.
  n = GetPrivateProfileSectionA("Nowhere", buffer, sizeof buffer, kIni);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], '\0');
}

TEST_F(Profile, TruncationSignalsFollowWindows) {
  put(host_ini(), "[s]\r\nvalue=abcdef\r\nk1=1\r\nk2=2\r\n");
  const struct {
    DWORD size;
    DWORD result;
    std::string text;
  } value_cases[] = {{1, 0, ""}, {2, 1, "a"}, {6, 5, "abcde"}, {7, 6, "abcdef"}, {8, 6, "abcdef"}};
  // A value that is cut answers size - 1: size 6 gives 5 and "abcde". Size 7 holds "abcdef" and
  // its NUL exactly and answers 6, which is also size - 1, so only from size 8 on can a caller
  // tell that nothing was cut.
  for (const auto& c : value_cases) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    DWORD n = GetPrivateProfileStringA("s", "value", "", buffer, c.size, kIni);
    EXPECT_EQ(n, c.result) << c.size;
    EXPECT_EQ(std::string(buffer), c.text) << c.size;
    EXPECT_EQ(buffer[c.size], '#') << c.size;  // nothing written past the buffer
  }
  // The key list "value\0k1\0k2\0" holds 12 characters and needs 13 with the final NUL.
  const struct {
    DWORD size;
    DWORD result;
    std::string bytes;  // the buffer's first `size` bytes
  } list_cases[] = {
      {13, 12, std::string("value\0k1\0k2\0\0", 13)},
      {12, 10, std::string("value\0k1\0k\0\0", 12)},
      {7, 5, std::string("value\0\0", 7)},
      {4, 2, std::string("va\0\0", 4)},
      {2, 0, std::string("\0\0", 2)},
      {1, 0, std::string("\0", 1)},
  };
  // Lists end in two NULs, so one that is cut answers size - 2. With size 12, "value", NUL, "k1",
  // NUL, "k" make 10 characters, and the two NULs fill the rest. Size 1 has room for a single NUL
  // and must answer 0; the subtraction would wrap around there.
  for (const auto& c : list_cases) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(GetPrivateProfileStringA("s", nullptr, "", buffer, c.size, kIni), c.result) << c.size;
    EXPECT_EQ(std::string(buffer, c.size), c.bytes) << c.size;
    EXPECT_EQ(buffer[c.size], '#') << c.size;
  }
  // A section that does not fit answers size - 2, which callers use to grow their buffer.
  char buffer[32];
  // The whole section takes 13 + 5 + 5 = 23 characters: "value=abcdef", "k1=1" and "k2=2", each
  // with its NUL. Ten bytes are too few, so the answer is 10 - 2 = 8.
  EXPECT_EQ(GetPrivateProfileSectionA("s", buffer, 10, kIni), 8u);
  EXPECT_EQ(GetPrivateProfileSectionA("s", buffer, sizeof buffer, kIni), 23u);
  EXPECT_EQ(GetPrivateProfileSectionNamesA(buffer, 3, kIni), 2u);  // "s", its NUL and the final NUL fit
  EXPECT_EQ(GetPrivateProfileStringA("s", "value", "", nullptr, 10, kIni), 0u);
}

TEST_F(Profile, IntegersAreReadAsWindowsReadsThem) {
  // The default of 99 is for keys that are absent or empty. Text that does not start with a number
  // gives 0, as "abc" does, and reading stops at the first character that does not belong, so
  // "12abc" gives 12. Quotes go before the number is read, and -5 comes back as its unsigned
  // equivalent.
  put(host_ini(), "[n]\r\na=42\r\nb= -5\r\nc=0x1F\r\nd=12abc\r\ne=abc\r\nf=\r\ng=\"7\"\r\n");
  const struct {
    const char* key;
    UINT expected;
  } cases[] = {{"a", 42}, {"b", static_cast<UINT>(-5)}, {"c", 31}, {"d", 12}, {"e", 0}, {"f", 99}, {"g", 7}, {"missing", 99}};
  for (const auto& c : cases) EXPECT_EQ(GetPrivateProfileIntA("n", c.key, 99, kIni), c.expected) << c.key;
  EXPECT_EQ(GetPrivateProfileIntA(nullptr, "a", 5, kIni), 5u);
}

TEST_F(Profile, WritesChangeOnlyTheirOwnLines) {
  // These five calls cover a change, an added key, an added section, a deletion and the deletion
  // of a key that is not there, which succeeds as well. They run on one file, so the checks below
  // see their combined effect.
  ASSERT_TRUE(WritePrivateProfileStringA("names", "DriverName", "NEW", kIni));
  ASSERT_TRUE(WritePrivateProfileStringA("Names", "Added", "1", kIni));
  ASSERT_TRUE(WritePrivateProfileStringA("Fresh", "Key", "v", kIni));
  ASSERT_TRUE(WritePrivateProfileStringA("Modules", "Half", nullptr, kIni));
  ASSERT_TRUE(WritePrivateProfileStringA("Modules", "NotThere", nullptr, kIni));
  EXPECT_EQ(read("Names", "DriverName"), "NEW");
  EXPECT_EQ(read("Names", "Added"), "1");
  EXPECT_EQ(read("Fresh", "Key"), "v");
  EXPECT_EQ(read("Modules", "Half", "gone"), "gone");
  std::string text = contents(host_ini());
  // Looking for runs of several lines checks the order and the untouched neighbours together: the
  // blanks in "GroupIndex_MAX = 3" stay, and the added key stands at the end of its section,
  // before the next header.
  EXPECT_NE(text.find("; a comment\r\n[Modules]\r\nGroupIndex_MAX = 3\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[ names ]\r\nDriverName=NEW\r\nAdded=1\r\n[modules]"), std::string::npos) << text;
  EXPECT_NE(text.find(";hidden=1\r\nBareWord\r\n\r\n"), std::string::npos) << text;

  // With the first section gone, the later [modules] becomes the first of that name, and its value
  // "shadowed" can be read at last.
  ASSERT_TRUE(WritePrivateProfileStringA("Modules", nullptr, nullptr, kIni));  // the first [Modules] goes
  EXPECT_EQ(read("Modules", "GroupIndex_MAX"), "shadowed");
  EXPECT_EQ(read("Names", "DriverName"), "NEW");

  // A section written whole keeps its lines as given, even two with the same key, which calls that
  // set one key could not produce. Each entry has 12 characters and a NUL, 26 in all. The second
  // write, under another case, replaces both lines and adds none.
  ASSERT_TRUE(WritePrivateProfileSectionA("Rename", "NUL=C:\\A.TMP\0NUL=C:\\B.TMP\0", kIni));
  char section[128];
  DWORD n = GetPrivateProfileSectionA("Rename", section, sizeof section, kIni);
  EXPECT_EQ(std::string(section, n), std::string("NUL=C:\\A.TMP\0NUL=C:\\B.TMP\0", 26));
  ASSERT_TRUE(WritePrivateProfileSectionA("rename", "X=1\0", kIni));
  n = GetPrivateProfileSectionA("Rename", section, sizeof section, kIni);
  EXPECT_EQ(std::string(section, n), std::string("X=1\0", 4));

  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, nullptr, nullptr, kIni));  // only a flush
  // The error code is read directly after the failing call, because a later call may change it. A
  // null section with a key is a bad argument, while a folder that does not exist is a path error:
  // writing does not create folders.
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "k", "v", kIni));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", "C:\\Nowhere\\x.ini"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Profile, DeletingFromAFileThatDoesNotExistMakesNoFile) {
  constexpr const char* kMissing = "C:\\WINDOWS\\MISSING.INI";
  const struct {
    const char* deletion;
    std::function<BOOL(const char* file)> call;
  } cases[] = {
      {"a key", [](const char* file) { return WritePrivateProfileStringA("Setup", "Key", nullptr, file); }},
      {"a section", [](const char* file) { return WritePrivateProfileStringA("Setup", nullptr, nullptr, file); }},
      {"a section's entries", [](const char* file) { return WritePrivateProfileSectionA("Setup", nullptr, file); }},
  };
  // Each kind of deletion succeeds when there is nothing to delete from, and must not leave an
  // empty file as a side effect. A folder that does not exist is still an error.
  for (const auto& c : cases) {
    EXPECT_TRUE(c.call(kMissing)) << c.deletion;
    EXPECT_FALSE(fs::exists(platform::WindowsFolder() / "MISSING.INI")) << c.deletion;
    EXPECT_FALSE(c.call("C:\\Nowhere\\x.ini")) << c.deletion << " in a folder that does not exist";
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << c.deletion;
  }
  // The whole folder is listed, because the check for MISSING.INI alone would not show a working
  // copy left under another name. No name containing ".inkhost-profile" may remain.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(platform::WindowsFolder())) names.insert(entry.path().filename());
  EXPECT_EQ(names.count("MISSING.INI"), 0u);
  for (const auto& name : names) EXPECT_EQ(name.find(".inkhost-profile"), std::string::npos) << name;
}

TEST_F(Profile, FileNamesWithoutAFolderAreInTheWindowsDirectory) {
  ASSERT_TRUE(WritePrivateProfileStringA("Rename", "NUL", "C:\\X.TMP", "wininit.ini"));
  EXPECT_TRUE(fs::exists(platform::WindowsFolder() / "wininit.ini"));
  EXPECT_EQ(read("Rename", "NUL", "", "WININIT.INI"), "C:\\X.TMP");
}

TEST_F(Profile, WinIniIntlFallsBackToTheMachineLocale) {
  // The file has no such entry at first, so the machine's locale answers in place of the caller's
  // "xxx" and 7. The locale is then changed between reads, and the new answer must come at once.
  // Later calls pass a size of 4, just enough for three letters and the NUL.
  char buffer[8];
  EXPECT_EQ(GetProfileStringA("intl", "sLanguage", "xxx", buffer, sizeof buffer), 3u);
  EXPECT_STREQ(buffer, "enu");
  EXPECT_EQ(GetProfileIntA("intl", "iMeasure", 7), 1u);
  ASSERT_TRUE(platform::SetMachineLocale(0x0411));
  EXPECT_EQ(GetProfileStringA("intl", "sLanguage", "xxx", buffer, 4), 3u);
  EXPECT_STREQ(buffer, "jpn");
  EXPECT_EQ(GetProfileIntA("intl", "iMeasure", 7), 0u);
  ASSERT_TRUE(WriteProfileStringA("intl", "sLanguage", "deu"));  // the file's own value wins
  EXPECT_EQ(GetProfileStringA("intl", "sLanguage", "xxx", buffer, 4), 3u);
  EXPECT_STREQ(buffer, "deu");
  // A key the locale has no answer for falls back to the caller's default, whose trailing blank is
  // dropped: "x " has length 1.
  EXPECT_EQ(GetProfileStringA("intl", "sOther", "x ", buffer, 4), 1u);
}

TEST_F(Profile, DamagedFilesGiveDefaultsAndWritesKeepTheRest) {
  // The array's size less its final NUL is used as the length, so the embedded NULs reach the
  // file. The "[Bad" line neither starts with a bracket nor closes one, so it opens no section.
  // The value of x ends at its NUL and is empty, which differs from being absent.
  const char raw[] = "\xEF\xBB\xBF[Good]\nk=v\n\x01\x02\x00\xFF[Bad\nbinary\0junk=1\n[Other]\nx=\0y\n[Unterminated";
  std::string damaged(raw, sizeof raw - 1);
  put(host_ini(), damaged);
  EXPECT_EQ(read("Good", "k"), "v");
  EXPECT_EQ(read("Bad", "binary", "d"), "d");
  EXPECT_EQ(read("Other", "x", "d"), "");
  EXPECT_EQ(read("Unterminated", "k", "d"), "d");
  // An edit near the top must carry the damaged remainder along byte for byte. Handling the file
  // as a NUL-terminated string would lose all that follows the first NUL, which the search for
  // "binary", NUL, "junk=1" would show.
  ASSERT_TRUE(WritePrivateProfileStringA("Good", "new", "1", kIni));
  EXPECT_EQ(read("Good", "new"), "1");
  EXPECT_EQ(read("Good", "k"), "v");
  std::string after = contents(host_ini());
  EXPECT_NE(after.find(std::string("binary\0junk=1", 13)), std::string::npos);
  EXPECT_NE(after.find("[Unterminated"), std::string::npos);
  EXPECT_EQ(after.substr(0, 3), "\xEF\xBB\xBF");
}

TEST_F(Profile, AWriteKeepsTheByteOrderMarkSoTheFileReadsTheSame) {
  // Behind the mark stands a second one: that line is not a section header, and
  // an edit must not turn it into one by dropping the first mark.
  put(host_ini(), "\xEF\xBB\xBF\xEF\xBB\xBF[Hidden]\r\nk=v\r\n");
  // Only the first mark is skipped on reading, so this line starts with the bytes of the second
  // and its bracket does not count. The same read after the write must give the same default, and
  // both marks, three bytes each, must still be there.
  EXPECT_EQ(read("Hidden", "k", "d"), "d");
  ASSERT_TRUE(WritePrivateProfileStringA("Other", "new", "1", kIni));
  EXPECT_EQ(read("Hidden", "k", "d"), "d");
  EXPECT_EQ(read("Other", "new"), "1");
  EXPECT_EQ(contents(host_ini()).substr(0, 6), "\xEF\xBB\xBF\xEF\xBB\xBF");
}

// Writes 100 keys of its own section.
INKHOST_CHILD_MAIN(write_profile_keys) {
  // Two of these run on one file, each under its own section name. A write builds a new copy from
  // what it read, so without exclusion between the processes one would write back a copy that
  // lacks the other's latest key.
  for (int i = 0; i < 100; ++i) {
    std::string key = "k" + std::to_string(i);
    if (!WritePrivateProfileStringA(args.at(0).c_str(), key.c_str(), "x", kIni)) return 1;
  }
  return 0;
}

TEST_F(Profile, WritersInSeveralProcessesLoseNothingAndReadersSeeWholeFiles) {
  put(host_ini(), "[Keep]\r\nsentinel=1\r\n");
  platform::testing::ChildProcess first("write_profile_keys", {"First"});
  platform::testing::ChildProcess second("write_profile_keys", {"Second"});
  int exit_code = -1;
  int reads = 0;
  // A timeout of 0 only polls, so the loop reads as often as it can while either writer runs. The
  // sentinel belongs to neither writer; a default in its place would mean that a read met a file
  // half written or briefly absent.
  while (!first.WaitFor(0, exit_code) || !second.WaitFor(0, exit_code)) {
    ASSERT_EQ(read("Keep", "sentinel"), "1") << "a reader saw a partial file";
    ++reads;
  }
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  for (const char* section : {"First", "Second"})
    for (int i = 0; i < 100; ++i) EXPECT_EQ(read(section, ("k" + std::to_string(i)).c_str()), "x") << section << i;
  // Without at least one read during the writing, the test would have shown nothing about readers.
  EXPECT_GT(reads, 0);
}

// Rewrites one large value without end, so that a kill often lands while a
// new copy of the file is being written.
INKHOST_CHILD_MAIN(rewrite_profile_forever) {
  // The letter changes each round, so there is always something to write, and 4 MB make the
  // writing last long enough to be hit by a kill.
  for (int round = 0;; ++round) {
    std::string value(4 << 20, static_cast<char>('a' + round % 26));
    if (!WritePrivateProfileStringA("Big", "value", value.c_str(), kIni)) return 1;
  }
}

std::set<std::string> folder_names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A writer killed midway leaves its new copy of the file behind; the next
// write of that file removes it, so the folder holds what it held before.
TEST_F(Profile, AWriteRemovesWhatAKilledWriteOfTheSameFileLeft) {
  // Only names are compared, so the killed writer may have changed the contents freely. A name
  // more than before means a copy was left behind.
  const auto before = folder_names(host_ini().parent_path());
  int leftovers_seen = 0;
  // Where a kill lands is a matter of chance. Up to 40 attempts are made, ending early once three
  // have left a copy behind.
  for (int attempt = 0; attempt < 40 && leftovers_seen < 3; ++attempt) {
    platform::testing::ChildProcess child("rewrite_profile_forever");
    // Killed as soon as a new copy shows in the folder, or after at most 5 s.
    for (int poll = 0; poll < 50000 && folder_names(host_ini().parent_path()) == before; ++poll) usleep(100);
    child.Kill();
    // A child ended by signal 9 reports 128 + 9 = 137. Any other code would mean that the writer
    // stopped by itself.
    EXPECT_EQ(child.Wait(), 128 + 9);
    if (folder_names(host_ini().parent_path()) == before) continue;  // killed between two writes
    ++leftovers_seen;
    // The first such write changes the file; the later ones find nothing to change.
    ASSERT_TRUE(WritePrivateProfileStringA("Small", "value", "1", kIni));
    // The cleanup has to happen even for a write that changes nothing, which is what the second
    // and third of these are.
    EXPECT_EQ(folder_names(host_ini().parent_path()), before) << "attempt " << attempt;
    EXPECT_EQ(read("Small", "value"), "1");
  }
  EXPECT_GT(leftovers_seen, 0) << "no kill landed inside a write";
}

// Sets one value of the test file: through the profile service, or by
// rewriting the file in place as a program that knows nothing of profiles does.
INKHOST_CHILD_MAIN(set_profile_value) {
  // The first argument chooses the route. "service" goes through the profile call, which puts a
  // new copy in place; any other word truncates and refills the same file, so its identity stays
  // and only its times can show the change.
  if (args.at(0) == "service") return WritePrivateProfileStringA("Cache", "value", args.at(1).c_str(), kIni) ? 0 : 1;
  put(host_ini(), "[Cache]\r\nvalue=" + args.at(1) + "\r\n");
  return 0;
}

TEST_F(Profile, AReadSeesAChangeAnotherProcessMadeAtOnce) {
  for (const char* writer : {"service", "in_place"}) {
    put(host_ini(), "[Cache]\r\nvalue=0\r\n");
    // Values of one size, so that only the file's times and identity can tell them apart.
    for (int round = 1; round <= 6; ++round) {
      // This read comes just before the other process writes, so whatever this process keeps of
      // the file is already out of date at the next read. It also checks that the earlier round
      // left its value.
      ASSERT_EQ(read("Cache", "value"), std::to_string(round - 1)) << writer << " round " << round;
      platform::testing::ChildProcess child("set_profile_value", {writer, std::to_string(round)});
      ASSERT_EQ(child.Wait(), 0) << writer;
      EXPECT_EQ(read("Cache", "value"), std::to_string(round)) << writer << " round " << round;
      // The default of -1 becomes the largest unsigned number, which no round from 1 to 6 can be
      // mistaken for. The integer call is checked too, as it must not answer from an older copy.
      EXPECT_EQ(GetPrivateProfileIntA("Cache", "value", -1, kIni), static_cast<UINT>(round)) << writer;
    }
  }
}

TEST_F(Profile, AReadSeesEveryChangeMadeInThisProcess) {
  // Quick rewrites in place, of one size, each read at once: many fall within
  // one tick of the file system's clock.
  for (int i = 0; i < 200; ++i) {
    // One digit at a time keeps the file the same size, so a comparison of sizes could not notice
    // the rewrite.
    std::string value = std::to_string(i % 10);
    put(host_ini(), "[Cache]\r\nvalue=" + value + "\r\n");
    ASSERT_EQ(read("Cache", "value"), value) << "rewrite " << i;
  }
  // Writes through the service, of every kind.
  const struct {
    const char* label;
    std::function<BOOL()> write;
    const char* key;
    std::string expected;
  } cases[] = {
      {"set", [] { return WritePrivateProfileStringA("Cache", "value", "7", kIni); }, "value", "7"},
      {"set again", [] { return WritePrivateProfileStringA("Cache", "value", "8", kIni); }, "value", "8"},
      {"add", [] { return WritePrivateProfileStringA("Cache", "added", "a", kIni); }, "added", "a"},
      {"delete key", [] { return WritePrivateProfileStringA("Cache", "value", nullptr, kIni); }, "value", "(none)"},
      {"replace section", [] { return WritePrivateProfileSectionA("Cache", "value=9\0", kIni); }, "value", "9"},
      {"delete section", [] { return WritePrivateProfileStringA("Cache", nullptr, nullptr, kIni); }, "added", "(none)"},
  };
  // The rows build on one another and must stay in this order. Each check reads directly after its
  // write; the fallback "(none)" tells a deleted key from one with an empty value.
  for (const auto& c : cases) {
    ASSERT_TRUE(c.write()) << c.label;
    EXPECT_EQ(read("Cache", c.key, "(none)"), c.expected) << c.label;
  }
  // Host files of the machine's own state take the same way.
  fs::path state = root_.path() / "state.ini";
  std::string value = "v1";
  // These helpers take a host path and a pointer to the value; a null pointer deletes the key.
  // Reading gives an optional, so an absent key is told from an empty one without a fallback.
  ASSERT_TRUE(platform::WriteProfileValue(state, "S", "k", &value));
  EXPECT_EQ(platform::ReadProfileValue(state, "S", "k").value_or("(none)"), "v1");
  value = "v2";
  ASSERT_TRUE(platform::WriteProfileValue(state, "S", "k", &value));
  EXPECT_EQ(platform::ReadProfileValue(state, "S", "k").value_or("(none)"), "v2");
  ASSERT_TRUE(platform::WriteProfileValue(state, "S", "k", nullptr));
  EXPECT_FALSE(platform::ReadProfileValue(state, "S", "k"));
}

// 16 << 20 is 16,777,216 bytes. The bound itself is still allowed: a file of exactly this size is
// read, and one byte more makes it too large.
constexpr std::uint64_t kLargestProfile = 16u << 20;

TEST_F(Profile, AFileThatWasReadAndIsThenDamagedOrGoneGivesDefaults) {
  // Filler lines push the file past 2 MB with the wanted section at its very end, so the right
  // answer needs the whole file to be read.
  std::string large = "[Big]\r\n";
  while (large.size() < (2u << 20)) large += "filler=" + std::string(100, 'x') + "\r\n";
  // The garbage row is built to the length of the good file: 10 + 9 = 19 bytes, the same as its
  // two lines with their line ends, so the size does not betray the change. The row cut short
  // leaves "k" without an equals sign, hence an empty value and not the default.
  const struct {
    const char* label;
    std::function<void()> damage;
    const char* section;
    std::string expected;  // of section/k with the default "d"
  } cases[] = {
      {"garbage of the same size", [] { put(host_ini(), std::string("\x01\xFF[G\0=\n=x\n", 10) + std::string(9, '\xFE')); }, "G", "d"},
      {"cut short", [] { put(host_ini(), "[G]\r\nk"); }, "G", ""},
      {"emptied", [] { put(host_ini(), ""); }, "G", "d"},
      {"removed", [] { fs::remove(host_ini()); }, "G", "d"},
      {"replaced by a folder", [] { fs::remove(host_ini()); fs::create_directory(host_ini()); }, "G", "d"},
      {"too large to keep", [&large] { fs::remove_all(host_ini()); put(host_ini(), large + "[G]\r\nk=end\r\n"); }, "G", "end"},
      {"made again under another case", [] { fs::remove(host_ini()); put(platform::WindowsFolder() / "Test.Ini", "[G]\r\nk=other case\r\n"); }, "G", "other case"},
      {"grown to 16 MB, the most a profile may hold",
       [] { platform::testing::MakeSparseFile(host_ini(), kLargestProfile, "[G]\r\nk=at the bound\r\n"); }, "G", "at the bound"},
      {"grown past 16 MB", [] { platform::testing::MakeSparseFile(host_ini(), kLargestProfile + 1, "[G]\r\nk=v\r\n"); }, "G", "d"},
      {"grown to 2 GB", [] { platform::testing::MakeSparseFile(host_ini(), platform::testing::kHugeFileBytes, "[G]\r\nk=v\r\n"); }, "G", "d"},
      {"replaced by a link to a device that never ends", [] { platform::testing::MakeEndlessFile(host_ini()); }, "G", "d"},
  };
  for (const auto& c : cases) {
    // An earlier row may have left a folder, a link or a file under the other spelling. All must
    // go before the good file is put back, since "Test.Ini" would also answer to this name.
    fs::remove_all(host_ini());
    fs::remove(platform::WindowsFolder() / "Test.Ini");
    put(host_ini(), "[G]\r\nk=good value\r\n");
    ASSERT_EQ(read("G", "k", "d"), "good value") << c.label;
    c.damage();
    EXPECT_EQ(read(c.section, "k", "d"), c.expected) << c.label;
    // The second read may be answered from what the first one kept, so a wrong or half-filled
    // memory of the damaged file would show here.
    EXPECT_EQ(read(c.section, "k", "d"), c.expected) << c.label << " (read again)";
  }
}

// A write reads the file first: one larger than any profile is left as it is.
TEST_F(Profile, AWriteToAFileLargerThanAnyProfileFailsAndLeavesIt) {
  for (const std::uint64_t size : {kLargestProfile + 1, platform::testing::kHugeFileBytes}) {
    SCOPED_TRACE(size);
    platform::testing::MakeSparseFile(host_ini(), size, "[G]\r\nk=v\r\n");
    // The last error is cleared first, so the code checked below must come from this write. The
    // unchanged size then shows that the file was not replaced by a shorter one.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(WritePrivateProfileStringA("G", "k", "new", kIni));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(fs::file_size(host_ini()), size);
  }
}

}  // namespace
