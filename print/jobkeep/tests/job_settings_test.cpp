// Opening a job's settings: names and port class from the journal, options
// from the first sheet's print properties, and the route of the page data.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "controller/job_settings.h"
#include "output/port_writer.h"
#include "platform/machine_settings.h"
#include "platform/records.h"
#include "platform/system_info.h"
#include "tests/journal_fixture.h"
#include "tests/scripted_spool.h"

namespace jobkeep {
namespace {

// Replay options from a table; an absent id fails as an unknown one does.
class SettingsTableProps : public CPrintPropsModule {
 public:
  // Values are raw DWORDs, so a negative setting is stored as its unsigned bit pattern. Erasing an
  // entry is how a test makes that option unreadable.
  std::map<int, DWORD> options;
  std::vector<DWORD> selected_tiles;  // option 4's first DWORD per entry
  bool has_devmode = true;

  // Returns the number of bytes written, or -1 on failure. Id 4 bypasses the table and succeeds
  // even with no tiles set, leaving the caller a zeroed buffer.
  int Get_ReplayOption(HGLOBAL, int id, int, LPVOID out, int size) override {
    if (id == 4) {
      std::memset(out, 0, size);
      // Entries sit 84 bytes apart, and one that would not fit whole is dropped. Tiles {1, 0, 1}
      // land at offsets 0, 84 and 168, so all three need a buffer of at least 252 bytes.
      for (std::size_t i = 0; i < selected_tiles.size() && (i + 1) * 84 <= static_cast<std::size_t>(size); ++i) {
        std::memcpy(static_cast<BYTE*>(out) + i * 84, &selected_tiles[i], 4);
      }
      return size;
    }
    auto found = options.find(id);
    if (found == options.end() || size < 4) return -1;
    std::memcpy(out, &found->second, 4);
    return 4;
  }
  // A null buffer just asks for the size. A return of 0 stands for a sheet without a DEVMODE.
  int Get_DevModeProperty(HGLOBAL, LPVOID devmode) override {
    if (!has_devmode) return 0;
    if (devmode != nullptr) {
      DEVMODEA mode = {};
      // These three values differ from the fallbacks 9, 7 and 1 expected later, so a test can tell
      // a value that was read from a default.
      mode.dmPaperSize = 11;
      mode.dmDefaultSource = 15;
      mode.dmMediaType = 3;
      std::memcpy(devmode, &mode, sizeof mode);
    }
    return sizeof(DEVMODEA);
  }
};

class JobSettingsTest : public testing::JournalFixture {
 protected:
  void SetUp() override {
    JournalFixture::SetUp();
    ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k98));
    SetFree(100'000'000);
    // The baseline leads to page files on a printer port. Tests change single entries from here,
    // so altering a value can shift the route several of them expect.
    props_.options = {{7, 3}, {3, 0}, {5, 1}, {19, 1024}, {10, 1}, {11, 0}, {9, 0}, {8, 1}, {14, 0}, {16, 0}, {24, 0}};
  }
  static void SetFree(std::uint64_t bytes) { ASSERT_TRUE(platform::SetMachineDriveFreeBytes('C', bytes)); }
  // The port flag must be set before the call, because the route depends on it. Each call starts
  // from fresh settings, so nothing carries over between reads.
  JobSettings Read(bool printer_port = true) {
    JobSettings settings;
    settings.printer_port = printer_port;
    EXPECT_EQ(ReadJobOptions(props_, kProps, "C:\\SPOOL\\", &settings), JobSettingsError::kNone);
    return settings;
  }
  // An opaque non-null marker: the fake never looks at it, and it must not be dereferenced.
  static inline const HGLOBAL kProps = reinterpret_cast<HGLOBAL>(0x77);
  SettingsTableProps props_;
};

TEST_F(JobSettingsTest, OutputRouteTable) {
  const struct {
    bool printer_port, page_files;
    DWORD copies;
    bool copy_document;
    OutputRoute route;
  } cases[] = {
      {true, true, 3, false, {SPLKIND_FILE, false, true}},
      {true, true, 1, false, {SPLKIND_PIPE, true, false}},  // one copy always goes through the pipe
      {true, false, 3, false, {SPLKIND_PIPE, true, false}},
      {false, true, 3, true, {SPLKIND_FILEAPPEND, false, false}},
      {false, true, 3, false, {SPLKIND_FILE, false, false}},
  };
  for (const auto& c : cases) {
    const OutputRoute route = ChooseOutputRoute(c.printer_port, c.page_files, c.copies, c.copy_document);
    // The streamed inputs identify the failing row: 1130 is a printer port with page files, three
    // copies and no copy-document mode.
    EXPECT_EQ(route.kind, c.route.kind) << c.printer_port << c.page_files << c.copies << c.copy_document;
    EXPECT_EQ(route.pipe_mode, c.route.pipe_mode);
    EXPECT_EQ(route.page_file_copies, c.route.page_file_copies);
  }
}

TEST_F(JobSettingsTest, DiskRoomAndCopyDocumentModeDecidePageFilesAndTheDirectBit) {
  EXPECT_EQ(Read().route.kind, SPLKIND_FILE);
  EXPECT_EQ(Read().option_word & kDirectOutputFlag, 0u);
  // Both paths on C: with less than twice the estimate free: no page files, direct writer.
  SetFree(2'097'152);
  JobSettings short_of_room = Read();
  EXPECT_EQ(short_of_room.route.kind, SPLKIND_PIPE);
  EXPECT_EQ(short_of_room.option_word & kDirectOutputFlag, kDirectOutputFlag);
  SetFree(100'000'000);
  // With room restored, option 16 alone moves a printer port to the pipe and any other port to the
  // appending file.
  props_.options[16] = 1;
  EXPECT_EQ(Read().route.kind, SPLKIND_PIPE);
  EXPECT_EQ(Read(false).route.kind, SPLKIND_FILEAPPEND);
  // Option 16 goes back to 0 first, so the pipe result below comes from option 5 alone.
  props_.options[16] = 0;
  props_.options[5] = 0;
  EXPECT_EQ(Read().route.kind, SPLKIND_PIPE);
}

TEST_F(JobSettingsTest, PosterTilesAndTheirSelection) {
  // A negative value means one page spread over that many tiles, so -3 gives three positions and
  // one page per sheet. A positive 4 means four pages in one position.
  props_.options[3] = static_cast<DWORD>(-3);
  props_.selected_tiles = {1, 0, 1};
  JobSettings settings = Read();
  EXPECT_EQ(settings.positions_per_sheet, 3);
  EXPECT_EQ(settings.pages_per_sheet, 1);
  EXPECT_EQ(settings.selected_positions, 2);
  EXPECT_EQ(settings.tile_selected[1], 0);
  props_.options[3] = 4;
  settings = Read();
  EXPECT_EQ(settings.pages_per_sheet, 4);
  EXPECT_EQ(settings.positions_per_sheet, 1);
  // The fake still offers {1, 0, 1}, yet one position is counted because the sheet is no longer a
  // poster.
  EXPECT_EQ(settings.selected_positions, 1);
  props_.options[3] = static_cast<DWORD>(-26);
  JobSettings refused;
  EXPECT_EQ(ReadJobOptions(props_, kProps, "C:\\SPOOL\\", &refused), JobSettingsError::kTooManyPositions);
  // Option 3 still holds the refused -26 here, so this also pins that a missing handle is reported
  // ahead of the tile count.
  EXPECT_EQ(ReadJobOptions(props_, nullptr, "C:\\SPOOL\\", &refused), JobSettingsError::kNoProperties);
}

TEST_F(JobSettingsTest, WriterOptionAndPaperFallBackWhenUnreadable) {
  JobSettings settings = Read();
  EXPECT_EQ(settings.writer_option, 0u);
  EXPECT_EQ(settings.paper_size, 11);
  EXPECT_EQ(settings.default_source, 15);
  EXPECT_EQ(settings.media_type, 3);
  // The stored value was 0, so reading 1 afterwards can only be the fallback.
  props_.options.erase(24);
  props_.has_devmode = false;
  settings = Read();
  EXPECT_EQ(settings.writer_option, 1u);
  EXPECT_EQ(settings.paper_size, 9);
  EXPECT_EQ(settings.media_type, 1);
  EXPECT_EQ(settings.default_source, 7);
}

TEST_F(JobSettingsTest, JournalNamesAndPortClass) {
  auto script = std::make_shared<testing::SpoolScript>();
  script->ports = {"FILE:", "LPT1:"};
  testing::ScriptedSpool spool(script);
  journalfix::JobDescription job;
  // Lower case and without the colon on purpose: the name has to resolve to the spooler's own
  // spelling, "LPT1:".
  job.port = "lpt1";
  job.sheets[0].properties = "~QN00001.SJP";
  job.print_option = 0x20;
  CJournal journal(WriteJob(job));
  JobSettings settings;
  ASSERT_EQ(ReadJobNames(journal, spool, &settings), JobSettingsError::kNone);
  EXPECT_EQ(settings.printer_name, "Test Printer");
  EXPECT_EQ(settings.output_name, "LPT1:");
  EXPECT_EQ(settings.port_class, 1);
  EXPECT_TRUE(settings.printer_port);
  EXPECT_EQ(settings.document_name, "Test Document");
  EXPECT_EQ(settings.option_word, 0x20u);
  EXPECT_NE(settings.properties_path.find("~QN00001.SJP"), std::string::npos);

  const struct {
    const char* name;
    void (*change)(journalfix::JobDescription&);
  } missing[] = {
      {"properties", [](journalfix::JobDescription& j) { j.sheets[0].properties.clear(); }},
      {"printer", [](journalfix::JobDescription& j) { j.printer.clear(); }},
      {"output", [](journalfix::JobDescription& j) { j.port.clear(); }},
      {"draw object", [](journalfix::JobDescription& j) { j.draw_object.clear(); }},
  };
  for (const auto& m : missing) {
    // Each case starts from a copy of the complete job, so exactly one key is missing and earlier
    // removals do not add up.
    journalfix::JobDescription broken = job;
    broken.journal_name = "~QN00002.SJH";
    broken.spool_path = testing::kSpool;
    m.change(broken);
    Put(InSpool(broken.journal_name), journalfix::JournalText(broken));
    CJournal other(InSpool(broken.journal_name));
    JobSettings ignored;
    EXPECT_EQ(ReadJobNames(other, spool, &ignored), JobSettingsError::kMissingKey) << m.name;
  }
}

}  // namespace
}  // namespace jobkeep
