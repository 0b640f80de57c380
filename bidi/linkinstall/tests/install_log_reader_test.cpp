#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/owned_handle.h"
#include "logs/install_log_reader.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/testing/child_process.h"
#include "tests/log_reading.h"

namespace linkinstall {
namespace {

std::vector<std::string> Listed(const InstallLogReader& reader) {
  std::vector<std::string> listed;
  for (const auto& file : reader.files()) listed.push_back(file.path + (file.shared ? " S" : " F"));
  return listed;
}

TEST(InstallLogReader, DirectorySectionsThenSetupFiles) {
  platform::testing::ScopedMachineRoot root;
  ASSERT_TRUE(CreateDirectoryA("C:\\Quarn", nullptr));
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
  ASSERT_TRUE(testing::WriteMachineFile("C:\\install.log", "[Files]\r\nC:\\X=D\r\n[C:\\X]\r\na.dll=F\r\nb.dll=FFFFFFFFFFFFFFFFFFFF\r\nc.dll=F\r\n"));
  InstallLogReader reader("C:\\install.log");
  EXPECT_FALSE(reader.Read());
  EXPECT_EQ(Listed(reader), (std::vector<std::string>{"C:\\X\\a.dll F"}));
  std::string many = "[Files]\r\n";
  for (int i = 0; i < 300; ++i) many += "file" + std::to_string(i) + ".dll=F\r\n";
  ASSERT_TRUE(testing::WriteMachineFile("C:\\many.log", many));
  InstallLogReader long_list("C:\\many.log");
  EXPECT_FALSE(long_list.Read());  // the key list does not fit into 2048 bytes
}

}  // namespace
}  // namespace linkinstall
