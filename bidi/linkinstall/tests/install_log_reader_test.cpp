/*
 * Checks how InstallLogReader turns an install log, a text of INI sections, into an ordered list
 * of file paths. A D entry leads to the section named after that folder, whose F and S entries
 * become files in it, S marking a shared one; the entries of [Setup] belong to the log's own
 * folder. Each test writes a log under a fresh machine root, calls Read and then looks at files(),
 * which keeps what was gathered even when Read fails. The last test uses PerKeyLogReading as its
 * reference instead of written-out results.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/owned_handle.h"
#include "logs/install_log_reader.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/testing/child_process.h"
#include "tests/log_reading.h"
#include "tests/per_key_log_reading.h"

namespace linkinstall {
namespace {

// One string for each file, in the reader's order, so a single vector comparison covers path,
// order and the shared flag.
std::vector<std::string> Listed(const InstallLogReader& reader) {
  std::vector<std::string> listed;
  for (const auto& file : reader.files()) listed.push_back(file.path + (file.shared ? " S" : " F"));
  return listed;
}

TEST(InstallLogReader, DirectorySectionsThenSetupFiles) {
  platform::testing::ScopedMachineRoot root;
  ASSERT_TRUE(CreateDirectoryA("C:\\Quarn", nullptr));
  // Neither C:\X nor C:\Y is created here: listing a file does not need its folder to exist. The
  // entry with the value Q is passed over without failing the reading.
  ASSERT_TRUE(testing::WriteMachineFile("C:\\Quarn\\linkinstall.log",
            "[Files]\r\nC:\\X=D\r\nC:\\Y=D\r\nskipped=Q\r\n"
            "[C:\\X]\r\na.dll=F\r\nb.dll=S\r\n"
            "[C:\\Y]\r\nc.exe=F\r\n"
            "[Setup]\r\nlinkinstall.log=F\r\nSetup.log=F\r\n"));
  InstallLogReader reader("C:\\Quarn\\linkinstall.log");
  EXPECT_TRUE(reader.Read());
  EXPECT_EQ(reader.log_directory(), "C:\\Quarn\\");
  EXPECT_EQ(Listed(reader), (std::vector<std::string>{"C:\\X\\a.dll F", "C:\\X\\b.dll S", "C:\\Y\\c.exe F",
                                                      "C:\\Quarn\\linkinstall.log F", "C:\\Quarn\\Setup.log F"}));
}

// A "D" entry that names its own section, or two sections naming each other,
// are read once each.
TEST(InstallLogReader, SectionsThatNameEachOtherAreReadOnce) {
  platform::testing::ScopedMachineRoot root;
  ASSERT_TRUE(CreateDirectoryA("C:\\Quarn", nullptr));
  // The way back to C:\X is written in lower case, so sections already read must be recognised
  // without regard to case. Files=D also points back to the section where the walk began. Neither
  // adds a second a.dll to the list.
  ASSERT_TRUE(testing::WriteMachineFile("C:\\Quarn\\linkinstall.log",
            "[Files]\r\nC:\\X=D\r\n"
            "[C:\\X]\r\nC:\\X=D\r\na.dll=F\r\nC:\\Y=D\r\n"
            "[C:\\Y]\r\nc:\\x=D\r\nb.dll=F\r\nFiles=D\r\n"));
  InstallLogReader reader("C:\\Quarn\\linkinstall.log");
  EXPECT_TRUE(reader.Read());
  EXPECT_EQ(Listed(reader), (std::vector<std::string>{"C:\\X\\a.dll F", "C:\\Y\\b.dll F"}));
}

TEST(InstallLogReader, OverlongValuesEndTheReadingAndKeepWhatWasRead) {
  platform::testing::ScopedMachineRoot root;
  // The value of b.dll has 20 characters and ends the reading there, so c.dll is not listed
  // although its own entry is well formed.
  ASSERT_TRUE(testing::WriteMachineFile("C:\\install.log", "[Files]\r\nC:\\X=D\r\n[C:\\X]\r\na.dll=F\r\nb.dll=FFFFFFFFFFFFFFFFFFFF\r\nc.dll=F\r\n"));
  InstallLogReader reader("C:\\install.log");
  EXPECT_FALSE(reader.Read());
  EXPECT_EQ(Listed(reader), (std::vector<std::string>{"C:\\X\\a.dll F"}));
  std::string many = "[Files]\r\n";
  // Each name takes its length plus a NUL in the key list: 10 names of 10 bytes, 90 of 11 and 200
  // of 12 make 3490 bytes.
  for (int i = 0; i < 300; ++i) many += "file" + std::to_string(i) + ".dll=F\r\n";
  ASSERT_TRUE(testing::WriteMachineFile("C:\\many.log", many));
  InstallLogReader long_list("C:\\many.log");
  EXPECT_FALSE(long_list.Read());  // the key list does not fit into 2048 bytes
}

// Each section is read with one profile call; the result must equal reading
// the key list and then every key's value, for the texts where the two could
// part: repeated names (the first value counts for both), case, blanks,
// quotes, bare and empty names, the key list's and the value's size limits,
// repeated sections and sections too long for a first buffer.
TEST(InstallLogReader, ReadsEachSectionOnceWithTheResultOfReadingKeyByKey) {
  using namespace std::string_literals;
  // With its NUL this name takes 2046 bytes of the key list; the cases below add one and two
  // letters to reach 2047 and 2048, stepping across the edge of the limit one byte at a time.
  const std::string key_of_2045(2045, 'k');
  std::string long_section = "[Files]\r\nC:\\L=D\r\n[C:\\L]\r\n";
  // The padding makes the section text about 8140 bytes long, while the 150 names with their NULs
  // take only 1240, so the key list stays well under its own limit.
  for (int i = 0; i < 150; ++i) long_section += "f" + std::to_string(i) + ".dll   =   F   ; padding to grow the section text\r\n";
  struct Case {
    const char* what;
    // The text is a std::string so that it can hold NUL characters. The case that has them needs
    // the s suffix on its literal, since converting a plain literal would stop at the first NUL.
    std::string text;
  };
  // No expected list is given here, as the reference reader supplies it; a new case needs only a
  // label and a text.
  const Case cases[] = {
      {"repeated names take the first value", "[Files]\r\nC:\\X=D\r\n[C:\\X]\r\na.dll=F\r\nA.DLL=S\r\na.dll=D\r\nb=S\r\nb=F\r\n"},
      {"a repeated D name reads its section once", "[Files]\r\nC:\\X=D\r\nc:\\x=F\r\n[C:\\X]\r\na=F\r\n"},
      {"blanks around names and values", "[Files]\r\n  C:\\X \t= \tD  \r\n[ C:\\X ]\r\n\t a b.dll  =  S \r\n"},
      {"quotes", "[Files]\r\nC:\\X=\"D\"\r\n[C:\\X]\r\nq1='F'\r\nq2=\"S'\r\nq3=\"\"F\"\"\r\nq4=\"F\r\nq5=''\r\n\"q6\"=F\r\n"},
      {"bare names and other values", "[Files]\r\nC:\\X=D\r\nbare\r\n[C:\\X]\r\nx=f\r\ny=d\r\nz=FF\r\nw=F=S\r\n"},
      {"an empty name ends the walk", "[Files]\r\nC:\\X=D\r\n=F\r\nC:\\Y=D\r\n[C:\\X]\r\na=F\r\n[C:\\Y]\r\nb=F\r\n"},
      {"comments and odd lines", "[Files]\r\n;C:\\X=D\r\n[broken\r\nC:\\X=D\r\n[C:\\X]\r\n  ;a=F\r\nb=F\r\n"},
      {"a repeated section: the first counts", "[Files]\r\nC:\\X=D\r\n[C:\\X]\r\na=F\r\n[c:\\x]\r\nb=F\r\n[Files]\r\nC:\\Y=D\r\n"},
      {"LF line ends and a carriage return inside", "[Files]\nC:\\X=D\n[C:\\X]\n\ra=F\na\r=F\nb=F\r\r\n"},
      {"a NUL ends a line", "[Files]\r\nC:\\X=D\r\n[C:\\X]\r\na=F\0junk\r\nb\0=F\r\n"s},
      {"a value of 14 characters", "[Files]\r\na=FFFFFFFFFFFFFF\r\n[Setup]\r\nx=F\r\n"},
      {"a value of 15 characters", "[Files]\r\nx=F\r\na=FFFFFFFFFFFFFFF\r\n[Setup]\r\nx=F\r\n"},
      {"a key list of 2046 bytes", "[Files]\r\n" + key_of_2045 + "=F\r\n[Setup]\r\nx=F\r\n"},
      {"a key list of 2047 bytes", "[Files]\r\n" + key_of_2045 + "k=F\r\n[Setup]\r\nx=F\r\n"},
      {"a key list of 2048 bytes", "[Files]\r\n" + key_of_2045 + "kk=F\r\n[Setup]\r\nx=F\r\n"},
      {"a section longer than the first buffer", long_section},
      {"no Files section", "[Setup]\r\nx=S\r\n"},
      {"an empty file", ""},
  };
  platform::testing::ScopedMachineRoot root;
  ASSERT_TRUE(CreateDirectoryA("C:\\Quarn", nullptr));
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ASSERT_TRUE(testing::WriteMachineFile("C:\\Quarn\\linkinstall.log", test.text));
    // Both readers are built anew for each text, so no section remembered from an earlier case can
    // hide a difference.
    InstallLogReader reader("C:\\Quarn\\linkinstall.log");
    testing::PerKeyLogReading reference("C:\\Quarn\\linkinstall.log");
    // The return values must agree for failing texts too, and the lists compared afterwards show
    // that both readers stopped at the same entry.
    EXPECT_EQ(reader.Read(), reference.Read());
    std::vector<std::string> expected;
    for (const auto& file : reference.files()) expected.push_back(file.path + (file.shared ? " S" : " F"));
    EXPECT_EQ(Listed(reader), expected);
  }
}

}  // namespace
}  // namespace linkinstall
