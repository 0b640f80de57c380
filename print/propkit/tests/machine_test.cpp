// propkit on a real machine root: the string catalogue's files, the model
// files, the resource library stand-in, the registry and message boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "machine_fixture.h"
#include "devmode.h"
#include "model_lookups.h"
#include "platform/byte_order.h"
#include "platform/file_system.h"
#include "platform/machine_root.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/testing/outsized_files.h"
#include "propfix.h"
#include "propkit.h"
#include "services.h"

namespace propkit {
namespace {

// Runs the exported calls against a machine root on disk, with the Win32 layer beneath them. SetUp
// installs the demo machine with a sample model; Open() writes a print-properties file with the
// model's default device mode and returns its handle, and the tests read paths, names, estimates
// and structures through that handle. Between calls they change model files, registry values or
// the port library's settings to see what the library reads anew and what it keeps. A handle is
// given back with ReleasePrintProperties, a structure with DestroyStruct before that.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model = propfix::SampleModel();
    model.flags2 = 0x402;  // two bits per dot; the job info carries the printer's MI value
    testing::InstallDemoMachine(model);
    // From here on the log holds only messages of the test itself, which the checks for an empty
    // log rely on.
    platform::ClearMessageBoxLog();
  }
  HGLOBAL Open() {
    HGLOBAL h = testing::OpenDemoSheet();
    EXPECT_TRUE(h);
    return h;
  }
  // A member, so it is in place before SetUp writes the demo machine into it, and lasts until the
  // test is over.
  platform::testing::ScopedMachineRoot root;
  propfix::Model model;
};

TEST_F(MachineTest, CataloguePathsAndSpoolEstimate) {
  HGLOBAL h = Open();
  ASSERT_TRUE(h);
  char path[260];
  const std::pair<int, const char*> cases[] = {{18, "C:\\WINDOWS\\USER.wat"},
                                               {20, "C:\\WINDOWS\\SYSTEM\\WMARK.dll"},
                                               {21, "C:\\WINDOWS\\SYSTEM\\paperres.dll"}};
  for (auto [id, expected] : cases) {
    // The return value is the buffer size given, not the length of the path.
    EXPECT_EQ(Get_ReplayOption(h, id, 1, path, 260), 260) << id;
    EXPECT_STREQ(path, expected);
  }
  // The loader created the missing watermark data file in the Windows folder.
  EXPECT_TRUE(std::filesystem::exists(platform::WindowsFolder() / "USER.wat"));
  std::uint8_t geometry[32];
  ASSERT_EQ(Get_ReplayOption(h, 2, 1, geometry, 32), 32);
  const std::uint64_t w = platform::load_le32(geometry + 8), hgt = platform::load_le32(geometry + 12);
  std::uint32_t estimate = 0;
  EXPECT_EQ(Get_ReplayOption(h, 19, 1, &estimate, 4), 4);
  // Width times height times bits per dot, divided by 8192 (8 bits, 1024 bytes), is the size in
  // kilobytes: 2880 by 3969 dots at 2 bits would give 2790. w and hgt are 64 bits wide so that the
  // product is not cut to 32.
  EXPECT_EQ(estimate, (w * hgt * 2) >> 13);
  EXPECT_GT(estimate, 0u);
  EXPECT_TRUE(platform::MessageBoxLog().empty());
  ReleasePrintProperties(h);
}

TEST_F(MachineTest, AReadOnlyPrintPropertiesFileOpens) {
  HGLOBAL h = Open();
  ASSERT_TRUE(h);
  ReleasePrintProperties(h);
  ASSERT_TRUE(SetFileAttributesA("C:\\WINDOWS\\sheet.prp", FILE_ATTRIBUTE_READONLY));
  h = CreatePrintProperties("C:\\WINDOWS\\sheet.prp");
  ASSERT_TRUE(h);  // only read: a read-only file serves as well
  std::int32_t layout_count = 0;
  EXPECT_EQ(Get_ReplayOption(h, 3, 1, &layout_count, 4), 4);
  EXPECT_EQ(layout_count, 1);
  ReleasePrintProperties(h);
  SetFileAttributesA("C:\\WINDOWS\\sheet.prp", FILE_ATTRIBUTE_NORMAL);
}

TEST_F(MachineTest, PaperNamesFromTheResourceLibrary) {
  HGLOBAL h = Open();
  ASSERT_TRUE(h);
  char text[260];
  const std::pair<int, const char*> cases[] = {
      {0, "A4 210 x 297 mm"}, {1, "A4 210 x 297 mm"}, {4, "A4"}, {5, "A4"}, {3, "Plain Paper"}};
  for (auto [kind, expected] : cases) {
    EXPECT_EQ(Get_PaperString(h, kind, text, 260), static_cast<int>(std::strlen(expected))) << kind;
    EXPECT_STREQ(text, expected) << kind;
  }
  char sources[48];
  // Kind 2 returns the number of sources and writes each name into a slot of 24 bytes, so two
  // names fill the 48.
  EXPECT_EQ(Get_PaperString(h, 2, sources, 48), 2);
  EXPECT_STREQ(sources, "Manual Feed");
  EXPECT_STREQ(sources + 24, "Roll Paper");
  ReleasePrintProperties(h);
}

// The user's language picks the demo catalogue's language library, and so
// the language of the paper names.
TEST_F(MachineTest, PaperNamesFollowTheUsersLanguage) {
  const struct {
    const char* language;
    const char* media;
    const char* source;
  } cases[] = {{"enu", "Plain Paper", "Manual Feed"}, {"ptg", "Papel Normal", "Alimenta\xE7\xE3o Manual"}};
  for (const auto& c : cases) {
    // Installs over the machine of SetUp with the case's language; it has to come before Open(),
    // so that the handle is opened on the new catalogue.
    testing::InstallDemoMachine(model, c.language);
    HGLOBAL h = Open();
    ASSERT_TRUE(h) << c.language;
    char text[260] = {};
    Get_PaperString(h, 3, text, 260);
    EXPECT_STREQ(text, c.media) << c.language;
    char sources[48] = {};
    Get_PaperString(h, 2, sources, 48);
    EXPECT_STREQ(sources, c.source) << c.language;
    ReleasePrintProperties(h);
  }
}

// A model file that is missing, never ends or is larger than any model file
// does not open.
TEST_F(MachineTest, LoaderMessagesGoToTheMessageBoxLog) {
  const auto dat = platform::SystemFolder() / "MODEL.dat";
  const auto cfg = platform::SystemFolder() / "MODEL.cfg";
  const propfix::Bytes cfg_bytes = model.Cfg();
  // The oversized .cfg begins with the good file's bytes, so its size alone is the reason to
  // refuse it.
  const std::string cfg_head(cfg_bytes.begin(), cfg_bytes.end());
  const struct {
    const char* what;
    std::function<void()> change;
    const char* message;
  } cases[] = {
      {"MODEL.cfg removed", [&] { std::filesystem::remove(cfg); }, "Open cfg file error!"},
      {"MODEL.cfg one byte over the largest model file read",
       [&] { platform::testing::MakeSparseFile(cfg, kLargestModelFile + 1, cfg_head); }, "Open cfg file error!"},
      {"MODEL.dat a sparse file of 2 GB",
       [&] { platform::testing::MakeSparseFile(dat, platform::testing::kHugeFileBytes); }, "Open data file error!"},
      {"MODEL.dat a link to a device that never ends", [&] { platform::testing::MakeEndlessFile(dat); },
       "Open data file error!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts back the file that the case before this one damaged or removed; Open() needs good ones
    // to derive the default device mode.
    testing::WriteModelFiles(model);
    HGLOBAL h = Open();
    ASSERT_TRUE(h);
    c.change();
    platform::ClearMessageBoxLog();
    // 7 is a marker, so the 0 below was written by the call: a failed load still returns 4 and
    // shows only in the 0 and the message box.
    std::uint32_t estimate = 7;
    EXPECT_EQ(Get_ReplayOption(h, 19, 1, &estimate, 4), 4);
    EXPECT_EQ(estimate, 0u);
    auto log = platform::MessageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, c.message);
    EXPECT_EQ(log[0].caption, "UI DLL Message");
    EXPECT_EQ(log[0].type & MB_ICONERROR, MB_ICONERROR);
    ReleasePrintProperties(h);
  }
}

TEST_F(MachineTest, JobInfoTakesTheStoredPrinterConfiguration) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\control\\Print\\Printers\\Demo\\PrinterDriverData",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  HGLOBAL h = Open();
  ASSERT_TRUE(h);
  const struct {
    std::size_t size;
    std::uint16_t mi;
  } cases[] = {{56, 5}, {48, 0xFFFF}};  // the option updater's 48-byte form carries no MI
  for (const auto& c : cases) {
    std::uint8_t record[56] = {};
    // Words 12 and 13 of the record lie past byte 48, so the 48-byte form loses both and the job
    // structure shows 0xFFFF instead of 5.
    platform::store_le32(record + 48, 1);
    platform::store_le32(record + 52, 5);
    ASSERT_EQ(RegSetValueExA(key, "QNCNF2Data", 0, REG_BINARY, record, static_cast<DWORD>(c.size)), ERROR_SUCCESS);
    auto* job = static_cast<std::uint8_t*>(CreateStruct(h, 1));
    ASSERT_EQ(GetStruct(h, 1, job), 1);  // without pagepipe the refresh writes nothing
    EXPECT_EQ(platform::load_le16(job + 90), c.mi) << c.size;
    DestroyStruct(h, 1, job);
  }
  RegCloseKey(key);
  ReleasePrintProperties(h);
}

}  // namespace
}  // namespace propkit

namespace propkit {
namespace {

TEST_F(MachineTest, ConfigurationQueryThroughPagepipeAndThePortLibrary) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\control\\Print\\Printers\\Demo\\PrinterDriverData",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  HGLOBAL h = Open();
  ASSERT_TRUE(h);
  const struct {
    const char* channel;
    bool written;
  } cases[] = {{"0x10000004 4 1", false}, {"0x10010003 4 1", true}};
  // The case that writes nothing runs first: the registry value stays once it is written and would
  // make the query succeed in a later round.
  for (const auto& c : cases) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // GetStruct runs. The reply's line ends are written as escapes, backslash and letter.
    std::ofstream(platform::StateFolder() / "klapi.ini")
        << "[printer Demo]\nchannel = " << c.channel
        << "\nreply = @BDC ST\\r\\nST:00;ER:00;AI:CW:00A1B2C3,MI:05;\\f\n";
    auto* job = static_cast<std::uint8_t*>(CreateStruct(h, 1));
    ASSERT_EQ(GetStruct(h, 1, job), 1);
    std::uint8_t record[64] = {};
    // Set in each round because the query replaces it with the size of the value; 64 leaves room
    // to notice a record longer than 56.
    DWORD size = sizeof record;
    const LSTATUS status = RegQueryValueExA(key, "QNCNF2Data", nullptr, nullptr, record, &size);
    EXPECT_EQ(status == ERROR_SUCCESS, c.written) << c.channel;
    if (c.written) {
      ASSERT_EQ(size, 56u);
      // The reply's A1, B2 and C3 fill words 2 to 4 and MI:05 ends up in word 13.
      const std::uint32_t expected[14] = {1, 3, 0xA1, 0xB2, 0xC3, 0, 0, 0, 0, 0, 0, 0, 1, 5};
      for (int i = 0; i < 14; ++i) EXPECT_EQ(platform::load_le32(record + 4 * i), expected[i]) << i;
      EXPECT_EQ(platform::load_le16(job + 90), 5);
    } else {
      EXPECT_EQ(platform::load_le16(job + 90), 0xFFFF);
    }
    DestroyStruct(h, 1, job);
  }
  RegCloseKey(key);
  ReleasePrintProperties(h);
}

// The model files are parsed once and kept while their stamps hold: a file
// rewritten with a new time or replaced by another (even one of the same size
// and time) is read again, and a damaged one is refused after a good one was kept.
TEST_F(MachineTest, ModelFilesAreReadAgainWhenTheyChange) {
  // The two same-time changes differ only in the file itself: writing in place keeps the old file
  // and must go unnoticed, a rename brings in another file and must be noticed.
  enum class Change { in_place_same_time, in_place_new_time, renamed_same_time };
  struct Case {
    const char* name;
    const char* file;
    Change change;
    int flags2;       // of the new .dat (or the model's, for a damaged file)
    int dat_version;  // 0x0300 damages the .dat
    int cfg_version;  // 0x0300 damages the .cfg
    int bits;         // bits per dot of the estimate; 0 when the load fails
    const char* message;
  };
  const Case cases[] = {
      {"same stamp keeps the kept model", "MODEL.dat", Change::in_place_same_time, 0x404, 0x0400, 0x0400, 2, nullptr},
      {"same size, new time", "MODEL.dat", Change::in_place_new_time, 0x404, 0x0400, 0x0400, 4, nullptr},
      {"replaced by rename, same size and time", "MODEL.dat", Change::renamed_same_time, 0x401, 0x0400, 0x0400, 1,
       nullptr},
      {"damaged .dat", "MODEL.dat", Change::in_place_new_time, 0x402, 0x0300, 0x0400, 0,
       "Version Error of dat file. Please install again."},
      {"damaged .cfg by rename", "MODEL.cfg", Change::renamed_same_time, 0x402, 0x0400, 0x0300, 0,
       "Version Error of cfg file. Please install again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteModelFiles(model);
    HGLOBAL h = Open();
    ASSERT_TRUE(h);
    std::uint8_t geometry[32];
    ASSERT_EQ(Get_ReplayOption(h, 2, 1, geometry, 32), 32);
    const std::uint64_t w = platform::load_le32(geometry + 8), hgt = platform::load_le32(geometry + 12);
    std::uint32_t estimate = 0;
    ASSERT_EQ(Get_ReplayOption(h, 19, 1, &estimate, 4), 4);
    ASSERT_EQ(estimate, (w * hgt * 2) >> 13);  // the good files are now kept

    propfix::Model changed = model;
    changed.flags2 = c.flags2;
    changed.version = c.dat_version;
    changed.cfg_version = c.cfg_version;
    const bool dat = std::string(c.file) == "MODEL.dat";
    const propfix::Bytes bytes = dat ? changed.Dat() : changed.Cfg();
    const auto path = platform::SystemFolder() / c.file;
    // Equal sizes leave only the time and the file's identity to give the change away.
    ASSERT_EQ(bytes.size(), std::filesystem::file_size(path));
    const auto time = std::filesystem::last_write_time(path);
    if (c.change == Change::renamed_same_time) {
      const auto fresh = platform::SystemFolder() / "fresh.tmp";
      testing::WriteHostFile(fresh, bytes);
      // The time is set before the rename, so the file appears under its final name with the old
      // size and time already in place.
      std::filesystem::last_write_time(fresh, time);
      std::filesystem::rename(fresh, path);
    } else {
      testing::WriteHostFile(path, bytes);
      std::filesystem::last_write_time(
          path, c.change == Change::in_place_same_time ? time : time + std::chrono::seconds(2));
    }
    platform::ClearMessageBoxLog();
    for (int call = 0; call < 2; ++call) {  // a refused file stays refused
      estimate = 7;
      EXPECT_EQ(Get_ReplayOption(h, 19, 1, &estimate, 4), 4);
      // A kept model gives 2 bits although the rewritten file says 4; a failed load has bits 0 and
      // so expects 0.
      EXPECT_EQ(estimate, (w * hgt * c.bits) >> 13);
    }
    auto log = platform::MessageBoxLog();
    if (c.message) {
      // One message per call: a refused file is not remembered as loaded but tried and reported
      // again.
      ASSERT_EQ(log.size(), 2u);
      EXPECT_EQ(log[1].text, c.message);
    } else {
      EXPECT_TRUE(log.empty());
    }
    ReleasePrintProperties(h);
  }
}

// Calls on several threads share the kept model while one of its files is replaced.
TEST_F(MachineTest, ModelFilesAreSharedAcrossThreads) {
  HGLOBAL h = Open();
  ASSERT_TRUE(h);
  std::uint8_t geometry[32];
  ASSERT_EQ(Get_ReplayOption(h, 2, 1, geometry, 32), 32);
  const std::uint64_t w = platform::load_le32(geometry + 8), hgt = platform::load_le32(geometry + 12);
  // The only results a thread may see: the old model or the new one. A failed load would give 0
  // and count as wrong.
  const std::uint32_t two = (w * hgt * 2) >> 13, four = (w * hgt * 4) >> 13;
  std::vector<std::thread> threads;
  // One counter per thread, so the threads need no lock; they are read after the joins.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int call = 0; call < 100; ++call) {
        std::uint32_t estimate = 0;
        if (Get_ReplayOption(h, 19, 1, &estimate, 4) != 4 || (estimate != two && estimate != four)) ++wrong[t];
      }
    });
  propfix::Model changed = model;
  changed.flags2 = 0x404;
  const auto fresh = platform::SystemFolder() / "fresh.tmp";
  testing::WriteHostFile(fresh, changed.Dat());
  // A rename puts the complete file in place at once, so a thread that loads meanwhile reads the
  // old or the new one, not half of each.
  std::filesystem::rename(fresh, platform::SystemFolder() / "MODEL.dat");
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  std::uint32_t estimate = 0;
  // With the threads joined and the file replaced, the old estimate is no longer accepted.
  EXPECT_EQ(Get_ReplayOption(h, 19, 1, &estimate, 4), 4);
  EXPECT_EQ(estimate, four);
  ReleasePrintProperties(h);
}

}  // namespace
}  // namespace propkit
