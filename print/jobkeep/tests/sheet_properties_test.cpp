// Print-properties files that journalfix writes from the demo model's default
// device mode, read back through the real print-properties library: every
// replay option a sheet's description sets is the one the library answers,
// and the controller's job settings follow from them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <vector>

#include "bindings/print_props_module.h"
#include "controller/job_settings.h"
#include "journal/journal.h"
#include "journalfix.h"
#include "platform/machine_settings.h"
#include "platform/testing/child_process.h"
#include "tests/demo_printer.h"
#include "tests/journal_fixture.h"

namespace jobkeep {
namespace {

// Holds one library module and at most one open properties handle for a test. Open writes a job,
// reads its properties file back through the library and leaves the handle in handle_, where
// Option and Selected read it. Each replacement of handle_ releases the old one first.
class SheetPropertiesFile : public testing::JournalFixture {
 protected:
  void SetUp() override {
    JournalFixture::SetUp();
    testing::InstallDemoPrinter("LPT1:");
    props_ = std::make_unique<CPrintPropsModule>("Demo Printer");
    // A fatal failure in SetUp skips the test body but still runs TearDown, which then finds
    // handle_ null and leaves props_ alone.
    ASSERT_TRUE(props_->loaded());
  }
  void TearDown() override {
    // The handle goes back to the library here because props_ is destroyed with the fixture, after
    // TearDown.
    if (handle_) props_->ReleasePrintProperties(handle_);
  }
  // A one-sheet job whose properties carry `options`; the opened properties.
  HGLOBAL Open(std::initializer_list<propfix::ReplayOptionSetting> options) {
    journalfix::JobDescription job;
    job.printer = "Demo Printer";
    job.devmode = testing::DemoDevMode();
    job.sheets[0].properties = journalfix::PropertiesName(job, 0);
    job.sheets[0].options = options;
    WriteJob(job);
    // A test may call Open more than once, so the handle of the previous call is released before
    // it is overwritten.
    if (handle_) props_->ReleasePrintProperties(handle_);
    handle_ = props_->CreatePrintProperties(InSpool(job.sheets[0].properties).c_str());
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed open is
    // recorded here and the null handle is still returned.
    EXPECT_NE(handle_, nullptr);
    return handle_;
  }
  std::int32_t Option(int id) {
    // No test expects this start value, so an answer the library never wrote cannot pass as a
    // right one. The library must also report 4 bytes, the size of the value.
    std::int32_t value = -12345;
    EXPECT_EQ(props_->Get_ReplayOption(handle_, id, 1, &value, sizeof value), 4) << "option " << id;
    return value;
  }
  // The "selected" word of each layout-table entry.
  std::vector<std::int32_t> Selected(int entries) {
    // Entries lie 84 bytes apart with the word read here at the start of each, so entry 5 is read
    // from byte 420. The table starts as zeros, so an entry left unwritten reads as unselected.
    std::vector<BYTE> table(static_cast<std::size_t>(entries) * 84);
    props_->Get_ReplayOption(handle_, 4, 1, table.data(), static_cast<int>(table.size()));
    std::vector<std::int32_t> words(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) std::memcpy(&words[static_cast<std::size_t>(i)], &table[i * 84u], 4);
    return words;
  }

  std::unique_ptr<CPrintPropsModule> props_;
  HGLOBAL handle_ = nullptr;
};

TEST_F(SheetPropertiesFile, EveryOptionSetIsTheOneTheLibraryAnswers) {
  const struct {
    const char* name;
    std::vector<propfix::ReplayOptionSetting> options;
  } cases[] = {
      {"copies collated into page files", {{7, 3}, {8, 1}, {5, 1}}},
      {"one uncollated copy through the pipe", {{7, 1}, {8, 0}, {5, 0}}},
      {"reverse order with progress and preview", {{9, 1}, {10, 1}, {11, 1}}},
      {"watermark and copy-document mode", {{14, 1}, {16, 1}}},
      {"mirrored", {{17, 1}}},
      {"turned and mirrored", {{17, 2}}},
      {"turned", {{17, 3}}},
      {"two pages per sheet", {{3, 2}}},
      {"sixteen pages per sheet", {{3, 16}}},
      {"four poster tiles", {{3, -4}}},
      {"twenty-five poster tiles", {{3, -25}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    journalfix::JobDescription job;
    job.devmode = testing::DemoDevMode();
    job.sheets[0].properties = "~QN00001_000.SJP";
    job.sheets[0].options = c.options;
    WriteJob(job);
    // Every case writes the same properties file name, so the handle from the case before is
    // released and the file opened afresh to read this case's values.
    if (handle_) props_->ReleasePrintProperties(handle_);
    handle_ = props_->CreatePrintProperties(InSpool(job.sheets[0].properties).c_str());
    ASSERT_NE(handle_, nullptr);
    for (const auto& option : c.options) EXPECT_EQ(Option(option.id), option.value) << "option " << option.id;
  }
}

TEST_F(SheetPropertiesFile, DeselectedTilesReadAsUnselectedLayoutEntries) {
  // Each set bit of option 4 deselects the tile of that number: 0b100010 has bits 1 and 5, so of
  // the nine tiles of layout -9 the entries at index 1 and 5 read 0.
  Open({{3, -9}, {4, 0b100010}});
  EXPECT_EQ(Option(3), -9);
  EXPECT_EQ(Selected(9), (std::vector<std::int32_t>{1, 0, 1, 1, 1, 0, 1, 1, 1}));
}

TEST_F(SheetPropertiesFile, TheWatermarkEntryIsTheOneTheBlockNames) {
  // The model's watermark data file (option 18 names it) with three entries.
  Open({});
  char path[260] = {};
  ASSERT_GT(props_->Get_ReplayOption(handle_, 18, 1, path, sizeof path), 0);
  std::vector<propfix::Watermark> entries;
  for (int i = 0; i < 3; ++i) entries.push_back({.index = i, .picture = "C:\\WINDOWS\\W" + std::to_string(i) + ".BMP"});
  const propfix::Bytes wat = propfix::WatFile(entries);
  // The temporary stream closes at the end of this statement, so the whole file is on disk before
  // the properties are opened again.
  std::ofstream(Host(path), std::ios::binary).write(reinterpret_cast<const char*>(wat.data()), static_cast<std::streamsize>(wat.size()));

  Open({{14, 1}, {15, 2}});
  std::vector<BYTE> block(814);
  ASSERT_EQ(props_->Get_ReplayOption(handle_, 15, 1, block.data(), static_cast<int>(block.size())), 814);
  // The index is a 16-bit word at byte 4 of the 814-byte block. Asking for entry 2, not 0, keeps a
  // block left at zeros from passing.
  std::int16_t index = -1;
  std::memcpy(&index, &block[4], 2);
  EXPECT_EQ(index, 2);
}

TEST_F(SheetPropertiesFile, JobSettingsFollowTheFile) {
  // The spool folder given to ReadJobOptions is on C:, so its free space is set to a fixed figure
  // and the settings cannot vary with the real disk.
  ASSERT_TRUE(platform::SetMachineDriveFreeBytes('C', 100'000'000));
  HGLOBAL props = Open({{3, -9}, {4, 0b10}, {7, 2}, {8, 1}, {9, 1}, {5, 1}, {10, 1}});
  JobSettings settings;
  settings.printer_port = true;
  ASSERT_EQ(ReadJobOptions(*props_, props, "C:\\SPOOL\\", &settings), JobSettingsError::kNone);
  EXPECT_EQ(settings.copies, 2u);
  // The sign of the layout is dropped: -9 becomes 9 positions. Mask 0b10 takes out tile 1, which
  // leaves 8 selected and tile_selected[1] at 0.
  EXPECT_EQ(settings.positions_per_sheet, 9);
  EXPECT_EQ(settings.selected_positions, 8);
  EXPECT_EQ(settings.tile_selected[1], 0);
  EXPECT_EQ(settings.collate, 1u);
  EXPECT_EQ(settings.reverse, 1u);
  EXPECT_EQ(settings.publish_progress, 1u);
  EXPECT_EQ(settings.copy_document, 0u);
  EXPECT_EQ(settings.route.kind, SPLKIND_FILE);
  EXPECT_EQ(settings.writer_option, 1u);  // the library always picks the cancelling writer
}

TEST_F(SheetPropertiesFile, OptionsADeviceModeCannotHoldFailTheJobWithTheirReason) {
  const struct {
    propfix::ReplayOptionSetting option;
    const char* reason;
  } cases[] = {
      {{3, 3}, "replay option 3 cannot take the value 3"},
      {{3, -1}, "replay option 3 cannot take the value -1"},
      {{7, 0}, "replay option 7 cannot take the value 0"},
      {{8, 2}, "replay option 8 cannot take the value 2"},
      {{17, 4}, "replay option 17 cannot take the value 4"},
      {{19, 1024}, "replay option 19 cannot be set in a device mode"},
  };
  for (const auto& c : cases) {
    journalfix::JobDescription job;
    job.devmode = testing::DemoDevMode();
    job.sheets[0].properties = "~QN00001_000.SJP";
    job.sheets[0].options = {c.option};
    std::string error;
    // This form of WriteJob returns its failure and fills in the reason, where the fixture's own
    // gives back the journal path. The whole message is compared, so it must name both the option
    // and the refused value.
    EXPECT_FALSE(journalfix::WriteJob(job, Host(testing::kSpool), error));
    EXPECT_EQ(error, c.reason);
  }
}

// Growing a journal appends sheets like its last one: their own copies of its
// print-properties file (or the name it shares) and of its pages.
TEST_F(SheetPropertiesFile, GrownSheetsTakeTheLastSheetsPropertiesAndPages) {
  const struct {
    const char* name;
    const char* properties;  // of the written sheets: "own" per sheet, a shared name, or none
    const char* grown;       // the grown sheet's expected properties name; empty: none
  } cases[] = {
      {"a file per sheet", "own", "~QN00001_003.SJP"},
      {"one file for all sheets", "SHARED.SJP", "SHARED.SJP"},
      {"no properties", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    journalfix::JobDescription job;
    job.devmode = testing::DemoDevMode();
    job.sheets.assign(2, journalfix::SheetDescription{});
    for (int i = 0; i < 2; ++i) {
      auto& sheet = job.sheets[static_cast<std::size_t>(i)];
      // "own" is a marker, not a file name: it gives each sheet the name made from its index. Any
      // other text, the empty one included, is used as it stands.
      sheet.properties = std::string(c.properties) == "own" ? journalfix::PropertiesName(job, i) : c.properties;
      sheet.options = {{7, 3}, {3, -4}, {4, 0b10}};
    }
    // With no end line the journal is still unfinished, so more sheets can follow the two written
    // ones.
    job.end.clear();
    const std::string path = WriteJob(job);

    journalfix::GrowthPattern pattern;
    ASSERT_TRUE(journalfix::ReadGrowthPattern(Host(path), pattern));
    EXPECT_EQ(pattern.sheets, 2);
    std::string error;
    // The pattern is read once and serves both appends, which add sheets 2 and 3 to the written
    // sheets 0 and 1.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(journalfix::AppendSheet(Host(path), pattern, error)) << error;

    CJournal journal(path);
    ASSERT_EQ(journal.CountSheets(), 4);
    for (int sheet = 2; sheet < 4; ++sheet) {
      const std::string page = journalfix::DrawCommandName(job, sheet, 0);
      EXPECT_STREQ(journal.GetDrawCommandPath(sheet, 0), InSpool(page).c_str());
      // Page names differ by sheet, so the contents are compared: both grown sheets must carry the
      // page of sheet 1, the last one written.
      EXPECT_EQ(Read(InSpool(page)), Read(InSpool(journalfix::DrawCommandName(job, 1, 0))));
    }
    const std::string properties = journal.GetSheetPropertiesPath(3);
    // A sheet without properties is told by the journal's status right after the lookup, and there
    // is no file to open for it.
    if (*c.grown == '\0') {
      EXPECT_EQ(journal.status(), kJournalMissing);
      continue;
    }
    ASSERT_EQ(properties, InSpool(c.grown));
    if (handle_) props_->ReleasePrintProperties(handle_);
    handle_ = props_->CreatePrintProperties(properties.c_str());
    ASSERT_NE(handle_, nullptr);
    // The grown sheet must answer the options of the sheet it was grown from; mask 0b10 again
    // leaves entry 1 of the four tiles unselected.
    EXPECT_EQ(Option(7), 3);
    EXPECT_EQ(Option(3), -4);
    EXPECT_EQ(Selected(4), (std::vector<std::int32_t>{1, 0, 1, 1}));
  }
}

TEST_F(SheetPropertiesFile, TheCommandWritesEachSheetsPropertiesFromThePrintersModel) {
  const auto run = platform::testing::RunProgram(
      testing::JournalfixTool(),
      {"write", "sheets=2,printer=Demo Printer,copies=3,collate=1,layout=-4,deselected=1", Host(testing::kSpool).string()});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::string journal = Read(InSpool("~QN00001.SJH"));
  // The line feed is part of the search, so a longer file name with the same beginning would not
  // match.
  EXPECT_NE(journal.find("PrintSheetProperties=~QN00001_000.SJP\n"), std::string::npos);
  EXPECT_NE(journal.find("PrintSheetProperties=~QN00001_001.SJP\n"), std::string::npos);
  for (const char* name : {"~QN00001_000.SJP", "~QN00001_001.SJP"}) {
    SCOPED_TRACE(name);
    if (handle_) props_->ReleasePrintProperties(handle_);
    handle_ = props_->CreatePrintProperties(InSpool(name).c_str());
    ASSERT_NE(handle_, nullptr);
    EXPECT_EQ(Option(7), 3);
    EXPECT_EQ(Option(8), 1);
    EXPECT_EQ(Option(3), -4);
    // The deselected item is a bit mask, not a tile number: 1 sets bit 0, so the first of the four
    // entries is the one that reads 0.
    EXPECT_EQ(Selected(4), (std::vector<std::int32_t>{0, 1, 1, 1}));
  }

  // One description for each way to fail: a value the option cannot take, a printer that is not
  // installed, and a number that cannot be parsed.
  const struct {
    const char* description;
    const char* message;
  } refused[] = {
      {"printer=Demo Printer,copies=0", "replay option 7 cannot take the value 0"},
      {"printer=Nobody,copies=2", "no printer \"Nobody\""},
      {"printer=Demo Printer,copies=x", "bad description item \"copies=x\""},
  };
  for (const auto& r : refused) {
    const auto bad = platform::testing::RunProgram(testing::JournalfixTool(),
                                                   {"write", r.description, Host(testing::kSpool).string()});
    EXPECT_NE(bad.exit_code, 0) << r.description;
    // The message is searched for within the program's output, which may hold other text around
    // it.
    EXPECT_NE(bad.output.find(r.message), std::string::npos) << bad.output;
  }
}

}  // namespace
}  // namespace jobkeep
