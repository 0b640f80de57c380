#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "journal/file_handle.h"
#include "journal_fixture.h"
#include "platform/testing/installed_modules.h"
#include "recording_doubles.h"
#include "sheets/job_sheets.h"
#include "sheets/sheet_end_notes.h"

namespace jobkeep::testing {
namespace {

const ReplayJobHandle kJob = reinterpret_cast<ReplayJobHandle>(0x77);

struct JobShape {
  OutputKind kind = OutputKind::kPrinterPipe;
  DWORD copies = 1;
  bool collate = false;
  int positions = 1;
  std::vector<bool> tiles;
  bool copy_document = false;
  bool reverse = false;
};

// A job's sheets as the controller holds them: the lock, the barrier, the
// sequencer and the sheet list, with recording bindings.
class SheetsFixture : public JournalFixture {
 protected:
  void SetUp() override {
    JournalFixture::SetUp();
    platform::testing::InstallBuiltModules();
  }
  void Open(const std::string& journal, const JobShape& shape) {
    PassSettings pass;
    pass.kind = shape.kind;
    pass.copies = shape.copies;
    pass.collate = shape.collate;
    pass.copy_document = shape.copy_document;
    pass.reverse = shape.reverse;
    pass.positions = shape.positions;
    pass.tile_selected = shape.tiles;
    sequencer_.Open(pass);
    JobSheetSettings settings;
    settings.journal_path = journal;
    settings.replay = &replay_;
    settings.props = &props_;
    settings.replay_job = kJob;
    settings.document_name = "Quarterly report";
    settings.output_name = "C:\\OUT\\REPORT.PRN";
    settings.copies = shape.copies;
    settings.positions = shape.positions;
    settings.selected_positions = shape.positions;
    for (bool selected : shape.tiles) settings.selected_positions -= selected ? 0 : 1;
    settings.copy_document = shape.copy_document;
    settings.page_file_copies = shape.kind == OutputKind::kPrinterPageFiles;
    settings.printer_port = shape.kind != OutputKind::kFilePort;
    settings.reverse = shape.reverse;
    settings.printed_bytes = printed_bytes_;
    sheets_.Open(settings);
  }
  // Both cursors on the first pass of sheet 0.
  void StartFirstPass() {
    for (int side : {PassSequencer::kReplay, PassSequencer::kOutput}) {
      ASSERT_EQ(sequencer_.NextSheet(side), kStepGo);
      ASSERT_EQ(sequencer_.NextPass(side), kStepGo);
    }
  }
  static journalfix::JobDescription Job(int sheets) {
    journalfix::JobDescription job;
    journalfix::SheetDescription sheet;
    sheet.properties = "~QN00001.SJP";
    job.sheets.assign(static_cast<std::size_t>(sheets), sheet);
    return job;
  }
  static std::string Page(int sheet, int index = 0) {
    return InSpool(journalfix::DrawCommandName(Job(1), sheet, index));
  }
  static std::string PageData(int sheet, const char* extension) {
    const std::string page = Page(sheet);
    return page.substr(0, page.size() - 4) + extension;
  }

  // The printed counts of an earlier run's spooler documents.
  std::function<std::uint64_t(DWORD)> printed_bytes_;
  RecordingReplay replay_;
  RecordingPrintProps props_;
  ControllerLock lock_;
  CSlotEvents barrier_;
  JobSheets sheets_{lock_, sequencer_};
  PassSequencer sequencer_{lock_, barrier_, sheets_};
};

using Sheets = SheetsFixture;

TEST_F(Sheets, RecordsNamePageDataAfterTheFirstPage) {
  CSheetRecord record(&replay_, &props_, kJob, 2, 13, 1, 1, true, InSpool("~QN00001.SJH"));
  record.AddPage(InSpool("~QN00001_000_0.SJD"));
  record.AddPage(InSpool("~QN00001_000_1.SJD"));
  record.AddPage(InSpool("~QN00001_000_2.SJD"));  // beyond pages per sheet: not kept
  EXPECT_EQ(record.page_count(), 2);
  struct Case {
    int position;
    const char* name;
  } cases[] = {{0, "C:\\SPOOL\\~QN00001_000_0.prn"}, {7, "C:\\SPOOL\\~QN00001_000_0.007"},
               {12, "C:\\SPOOL\\~QN00001_000_0.012"}};
  for (const Case& c : cases) EXPECT_EQ(record.GetPageDataName(c.position).value_or("none"), c.name);
  EXPECT_FALSE(record.GetPageDataName(1000));
}

TEST_F(Sheets, SkippedUnitsCountEveryLoadedSheet) {
  const std::string journal = WriteJob(Job(2));
  Open(journal, {OutputKind::kPrinterPipe, 2, false, 4, {true, true, false, true}});
  ASSERT_TRUE(sheets_.LoadNewSheets());
  EXPECT_EQ(sheets_.SheetsLoaded(), 2);
  EXPECT_TRUE(sheets_.AllSheetsKnown());
  EXPECT_EQ(sheets_.units_total(), 16u);
  EXPECT_EQ(sheets_.units_skipped(), 4u);
  EXPECT_EQ(sheets_.GetPagesTotal(), 12u);
  ProgressReading reading{};
  sheets_.ComputeProgress(reading);
  EXPECT_EQ(reading.units.total, 12u);
  // Every unit printed is the whole job, not 12 of 14.
  for (int i = 0; i < 12; ++i) sheets_.CountCopySent();
  sheets_.ComputeProgress(reading);
  EXPECT_EQ(reading.per_mille.done, 1000u);
}

TEST_F(Sheets, SheetsArriveAsTheJournalGrows) {
  journalfix::JobDescription job = Job(0);
  job.end.clear();
  const std::string journal = WriteJob(job);
  job.sheets = Job(3).sheets;
  Open(journal, {});
  for (int sheet = 0; sheet < 3; ++sheet) {
    ASSERT_TRUE(journalfix::AppendLines(Host(journal), journalfix::SheetLines(job, sheet)));
    ASSERT_TRUE(sheets_.LoadNewSheets());
    EXPECT_EQ(sheets_.SheetsLoaded(), sheet + 1);
    EXPECT_FALSE(sheets_.AllSheetsKnown());
    EXPECT_EQ(sheets_.GetPagesTotal(), static_cast<DWORD>(sheet + 1));
  }
  ASSERT_TRUE(journalfix::AppendLines(Host(journal), journalfix::EndLine("Abort")));
  ASSERT_TRUE(sheets_.LoadNewSheets());
  EXPECT_TRUE(sheets_.AllSheetsKnown());
  ASSERT_NE(sheets_.Sheet(2), nullptr);
  EXPECT_EQ(sheets_.Sheet(2)->pages().front(), Page(2));
}

TEST_F(Sheets, MonochromeAndPropertiesComeFromTheSheet) {
  journalfix::JobDescription job = Job(2);
  job.sheets[0].attribute = "DIB:0,MONO:1";
  job.sheets[0].draw_commands = 2;
  job.sheets[1].attribute = "MONO:0";
  Open(WriteJob(job), {});
  ASSERT_TRUE(sheets_.LoadNewSheets());
  EXPECT_TRUE(sheets_.Sheet(0)->all_monochrome());
  EXPECT_FALSE(sheets_.Sheet(1)->all_monochrome());
  EXPECT_EQ(sheets_.Sheet(0)->page_count(), 1);  // one page per sheet: the second is not kept
}

// Sheet settings word → the replay options set on the replay cursor's sheet.
TEST_F(Sheets, CurrentSheetPropsCarryTheSheetSettings) {
  journalfix::JobDescription job = Job(1);
  job.sheets[0].attribute = "MONO:1";
  Open(WriteJob(job), {});
  StartFirstPass();
  struct Case {
    DWORD word;
    std::vector<std::string> calls;
  } cases[] = {
      {0, {"set 0 form 1 size 4 = 0"}},
      {kSheetSettingReplay0, {"set 0 form 1 size 4 = 1"}},
      {kSheetSettingReplay0 | kSheetSettingMonochrome, {"set 0 form 1 size 4 = 1", "set 2 form 1 size 4 = 1"}},
      {kSheetSettingWatermark, {"set 0 form 1 size 4 = 0", "set 4 form 1 size 814"}},
  };
  for (const Case& c : cases) {
    props_.calls.clear();
    sheets_.SetSheetSettings(c.word);
    EXPECT_NE(sheets_.GetCurrentSheetProps(), nullptr);
    std::vector<std::string> sets;
    for (const std::string& call : props_.calls) {
      if (call.starts_with("set")) sets.push_back(call);
    }
    EXPECT_EQ(sets, c.calls) << "word " << c.word;
  }
  EXPECT_EQ(props_.created, 1);  // created once, on first use
}

// Which side's departures free the journals and draw-command files (J, D)
// and delete the page data (P): after each release (R, O), each delivery of
// the output to the spooler (S) and each cancelled document (X), what is
// still there. Nothing is deleted before the output is delivered, so a sheet
// cut off at the port by a crash can be printed again.
struct ReleaseCase {
  const char* name;
  OutputKind kind;
  DWORD copies;
  bool collate;
  std::vector<std::pair<char, const char*>> steps;  // side R or O, then what remains
};

class SheetReleases : public SheetsFixture, public ::testing::WithParamInterface<ReleaseCase> {
 protected:
  std::string Remaining() {
    std::string text;
    text += replay_.open_journals.empty() ? '-' : 'J';
    text += Exists(Page(0)) ? 'D' : '-';
    text += Exists(PageData(0, ".prn")) || Exists(PageData(0, ".001")) ? 'P' : '-';
    return text;
  }
};

TEST_P(SheetReleases, FilesGoWhenBothCountsAllow) {
  const ReleaseCase& c = GetParam();
  Open(WriteJob(Job(1)), {c.kind, c.copies, c.collate, 1, {}});
  ASSERT_TRUE(sheets_.LoadNewSheets());
  ReplayJournalHandle journals[1] = {};
  DWORD count = 0;
  ASSERT_EQ(sheets_.GetSheetJournals(0, journals, 1, &count), 1);
  Put(PageData(0, ".prn"), "page data");
  ASSERT_TRUE(sheets_.Sheet(0)->GetPageDataName(0));
  EXPECT_EQ(Remaining(), "JDP");
  for (const auto& [side, remaining] : c.steps) {
    if (side == 'S') {
      sheets_.NoteDelivered(0);
    } else if (side == 'X') {
      sheets_.NoteDocumentEnded(false);
    } else {
      sheets_.ReleaseSheet(side == 'R' ? PassSequencer::kReplay : PassSequencer::kOutput, 0);
    }
    EXPECT_EQ(Remaining(), remaining) << "after " << side;
  }
  sheets_.Close();
  EXPECT_EQ(Remaining(), "---");
  EXPECT_FALSE(Exists(InSpool("~QN00001.SJP")));
  EXPECT_TRUE(sheets_.Sheet(0) == nullptr);
}

const ReleaseCase kReleaseCases[] = {
    // The output repeats each page-data file, so the replay side closes the
    // journals; their files stay until the output is delivered.
    {"PageFileCopies", OutputKind::kPrinterPageFiles, 3, true,
     {{'R', "-DP"}, {'O', "-DP"}, {'O', "-DP"}, {'O', "-DP"}, {'S', "---"}}},
    {"PipeUncollated", OutputKind::kPrinterPipe, 2, false, {{'R', "JDP"}, {'O', "JDP"}, {'S', "---"}}},
    {"PipeCollated", OutputKind::kPrinterPipe, 2, true,
     {{'R', "JDP"}, {'O', "JDP"}, {'R', "JDP"}, {'O', "JDP"}, {'S', "---"}}},
    {"OutputFinishesFirst", OutputKind::kPrinterPipe, 2, true,
     {{'O', "JDP"}, {'O', "JDP"}, {'S', "JD-"}, {'R', "JD-"}, {'R', "---"}}},
    {"DeliveredBeforeItsLastCycleChangesNothing", OutputKind::kPrinterPipe, 2, true,
     {{'O', "JDP"}, {'S', "JDP"}, {'R', "JDP"}, {'R', "JDP"}, {'O', "JDP"}, {'S', "---"}}},
    {"CancelledDocumentFreesNothing", OutputKind::kPrinterPipe, 1, false,
     {{'R', "JDP"}, {'O', "JDP"}, {'X', "JDP"}, {'S', "JDP"}}},
    {"FilePortKeepsAllUntilClose", OutputKind::kFilePort, 2, false, {{'R', "JDP"}, {'R', "JDP"}}},
    {"ExtraReleasesChangeNothing", OutputKind::kPrinterPageFiles, 1, false,
     {{'R', "-DP"}, {'R', "-DP"}, {'O', "-DP"}, {'S', "---"}, {'O', "---"}}},
};
INSTANTIATE_TEST_SUITE_P(Kinds, SheetReleases, ::testing::ValuesIn(kReleaseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the spooler holds of a job: the sheets whose end the printed count
// passed, and every sheet of a document ended whole; whole once all sheets of
// an ended journal are held. The count outlives the job's close, for the
// queue's last word on it, until the next job opens.
TEST_F(Sheets, DeliveryCountsTheSheetsTheSpoolerHolds) {
  Open(WriteJob(Job(3)), {});
  ASSERT_TRUE(sheets_.LoadNewSheets());
  const auto delivery = [this] {
    const SheetDelivery d = sheets_.Delivery();
    return std::to_string(d.sheets) + (d.whole ? " whole" : "");
  };
  EXPECT_EQ(delivery(), "0");
  for (int sheet = 0; sheet < 3; ++sheet) {
    sheets_.CountBytesTaken(100);
    sheets_.ReleaseSheet(PassSequencer::kOutput, sheet);
  }
  sheets_.NoteDelivered(99);
  EXPECT_EQ(delivery(), "0");
  sheets_.NoteDelivered(200);
  EXPECT_EQ(delivery(), "2");
  sheets_.NoteDocumentEnded(true);
  EXPECT_EQ(delivery(), "3 whole");
  sheets_.Close();
  EXPECT_EQ(delivery(), "3 whole");
  // A cancelled document adds nothing, and a new job starts from none.
  Open(WriteJob(Job(3)), {});
  EXPECT_EQ(delivery(), "0");
  ASSERT_TRUE(sheets_.LoadNewSheets());
  sheets_.CountBytesTaken(100);
  sheets_.ReleaseSheet(PassSequencer::kOutput, 0);
  sheets_.NoteDelivered(100);
  sheets_.CountBytesTaken(100);
  sheets_.ReleaseSheet(PassSequencer::kOutput, 1);
  sheets_.NoteDocumentEnded(false);
  sheets_.Close();
  EXPECT_EQ(delivery(), "1");
}

// A program that died left a job whose first sheets were printed and freed:
// the next run goes on from the first sheet whose files remain, counts the
// freed ones as printed, and drops page data the dead program left half
// written. A sheet missing after one that remains is not taken for printed.
TEST_F(Sheets, ARestartGoesOnFromTheFirstSheetWhoseFilesRemain) {
  JobShape reversed;
  reversed.reverse = true;
  JobShape collated;
  collated.copies = 2;
  collated.collate = true;
  JobShape page_files;
  page_files.kind = OutputKind::kPrinterPageFiles;
  page_files.copies = 3;
  struct Case {
    const char* name;
    JobShape shape;
    std::vector<int> missing;
    std::vector<int> handed_out;  // by the replay cursor, in order
    DWORD units_done;
  } cases[] = {
      {"first two freed", {}, {0, 1}, {2, 3}, 2},
      {"a gap is no restart", {}, {2}, {0, 1, 2, 3}, 0},
      {"reverse order frees from the last", reversed, {2, 3}, {1, 0}, 2},
      {"reverse order with the first missing", reversed, {0}, {3, 2, 1, 0}, 0},
      {"collated copies skip the sheet in every cycle", collated, {0}, {1, 2, 3, 1, 2, 3}, 2},
      {"all freed", page_files, {0, 1, 2, 3}, {}, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string journal = WriteJob(Job(4));
    for (int sheet : c.missing) ASSERT_TRUE(DeleteFileA(Page(sheet).c_str()));
    Put(PageData(3, ".prn"), "half a page from the program that died");
    Open(journal, c.shape);
    ASSERT_TRUE(sheets_.LoadNewSheets());
    EXPECT_FALSE(Exists(PageData(3, ".prn")));
    EXPECT_EQ(sheets_.units_done(), c.units_done);
    std::vector<int> handed_out;
    for (WORD answer; (answer = sequencer_.NextSheet(PassSequencer::kReplay)) == kStepGo;) {
      handed_out.push_back(sequencer_.Cursor(PassSequencer::kReplay).sheet);
    }
    EXPECT_EQ(handed_out, c.handed_out);
    sheets_.Close();
    for (int sheet = 0; sheet < 4; ++sheet) EXPECT_FALSE(Exists(Page(sheet)));
  }
}

// A program killed mid-job noted where each sheet ends in its spooler
// document: the next run counts as printed, and frees, every sheet whose end
// that document's printed count has reached (or that the spooler holds
// whole), although the dead program had not freed its files; the notes go
// with the job.
TEST_F(Sheets, ARestartSkipsTheSheetsWhoseNotedEndThePortTook) {
  const std::string notes = "7 0 1000\n7 1 2000\n7 2 3000\n";
  constexpr std::uint64_t kWhole = std::numeric_limits<std::uint64_t>::max();
  const struct {
    const char* name;
    std::string text;
    std::map<DWORD, std::uint64_t> printed;
    std::vector<int> handed_out;
  } cases[] = {
      {"past two ends", notes, {{7, 2500}}, {2, 3}},
      {"at an end", notes, {{7, 2000}}, {2, 3}},
      {"short of the first end", notes, {{7, 999}}, {0, 1, 2, 3}},
      {"a document the spooler forgot", notes, {}, {0, 1, 2, 3}},
      {"the document whole in the spooler", notes, {{7, kWhole}}, {3}},
      {"two documents", "7 0 1000\n9 1 500\n9 2 1500\n", {{7, 1000}, {9, 600}}, {2, 3}},
      {"an end of 0, of no sheet", "7 0 0\n", {}, {0, 1, 2, 3}},
      {"no notes", "", {{7, kWhole}}, {0, 1, 2, 3}},
      {"notes of an earlier journal of the name", "\n", {{7, kWhole}}, {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string journal = WriteJob(Job(4));
    // A text of a bare line feed stands for another journal's notes.
    const std::string identity = SheetEndNotes(journal).journal_identity();
    if (identity.empty()) GTEST_SKIP() << kNoSheetEndNotesHere;
    if (c.text == "\n") {
      Put(InSpool("~QN00001.SJE"), SheetEndsHeader("1:2:3.4") + notes);
    } else if (!c.text.empty()) {
      Put(InSpool("~QN00001.SJE"), SheetEndsHeader(identity) + c.text);
    }
    std::vector<DWORD> asked;
    printed_bytes_ = [&](DWORD document) {
      asked.push_back(document);
      const auto known = c.printed.find(document);
      return known == c.printed.end() ? std::uint64_t{0} : known->second;
    };
    Open(journal, {});
    ASSERT_TRUE(sheets_.LoadNewSheets());
    const auto printed = static_cast<int>(4 - c.handed_out.size());
    EXPECT_EQ(sheets_.units_done(), static_cast<DWORD>(printed));
    for (int sheet = 0; sheet < 4; ++sheet) EXPECT_EQ(Exists(Page(sheet)), sheet >= printed) << sheet;
    // Each document is asked once.
    std::vector<DWORD> once = asked;
    once.erase(std::unique(once.begin(), once.end()), once.end());
    EXPECT_EQ(asked, once);
    std::vector<int> handed_out;
    while (sequencer_.NextSheet(PassSequencer::kReplay) == kStepGo) {
      handed_out.push_back(sequencer_.Cursor(PassSequencer::kReplay).sheet);
    }
    EXPECT_EQ(handed_out, c.handed_out);
    sheets_.Close();
    EXPECT_FALSE(Exists(InSpool("~QN00001.SJE")));
  }
}

// Each sheet's end is noted once, at the end of its last copy and before the
// writer hands that copy on: after every copy of every pass and tile of it,
// in the last job cycle.
TEST_F(Sheets, ASheetsEndIsNotedAtItsLastCopy) {
  JobShape copies;
  copies.kind = OutputKind::kPrinterPageFiles;
  copies.copies = 3;
  JobShape collated = copies;
  collated.copies = 2;
  collated.collate = true;
  JobShape tiles;
  tiles.kind = OutputKind::kPrinterPageFiles;
  tiles.positions = 2;
  JobShape one_tile = tiles;
  one_tile.tiles = {true, false};
  const struct {
    const char* name;
    JobShape shape;
    std::string notes;
  } cases[] = {
      {"three copies of a page file", copies, "5 0 300\n5 1 600\n"},
      {"collated copies, in the last cycle", collated, "5 0 300\n5 1 400\n"},
      {"two tiles", tiles, "5 0 200\n5 1 400\n"},
      {"the second tile deselected", one_tile, "5 0 100\n5 1 200\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string journal = WriteJob(Job(2));
    const std::string identity = SheetEndNotes(journal).journal_identity();
    if (identity.empty()) GTEST_SKIP() << kNoSheetEndNotesHere;
    Open(journal, c.shape);
    constexpr int kOutput = PassSequencer::kOutput;
    const std::string notes = InSpool("~QN00001.SJE");
    // Leaving a sheet notes nothing more: its end was noted at its last copy.
    for (std::string before = Read(notes); sequencer_.NextSheet(kOutput) == kStepGo; before = Read(notes)) {
      EXPECT_EQ(Read(notes), before) << "noted when the sheet was left";
      for (WORD pass; !((pass = sequencer_.NextPass(kOutput)) & 0x8000);) {
        if (pass != kStepGo) continue;
        for (DWORD copy = 0; copy < sequencer_.Cursor(kOutput).pass_copies; ++copy) {
          sheets_.CountBytesTaken(100);
          sheets_.CountCopySent();
          sheets_.NoteCopyEnd(5);
        }
      }
    }
    EXPECT_EQ(Read(notes), SheetEndsHeader(identity) + c.notes);
    EXPECT_EQ(sheets_.sheets_sent(), 2);
    sheets_.Close();
    EXPECT_FALSE(Exists(InSpool("~QN00001.SJE")));
  }
}

// The sheets whose draw-command files are gone are always the first ones in
// printing order, whatever order the two sides leave them in and even while a
// sheet's files cannot be deleted: a later sheet's files wait for those of
// every sheet printed before it and go with them. So a program killed at any
// step leaves no gap, and the next run prints every sheet whose files remain.
// Steps: R<n> and O<n> release sheet n for the replay and the output side, S
// has the spooler take all that was sent, H<n> holds sheet n's file open so
// that it cannot be deleted, U lets go of it. After each step the sheets in
// index order: K when the sheet's first page remains, - when it is gone.
struct FreeingCase {
  const char* name;
  bool reverse;
  std::vector<std::pair<const char*, const char*>> steps;  // step, then the sheets
  std::vector<int> printed_on_restart;                     // by the replay cursor, in order
};

void PrintTo(const FreeingCase& c, std::ostream* out) { *out << c.name; }

class SheetFreeing : public SheetsFixture, public ::testing::WithParamInterface<FreeingCase> {
 protected:
  static std::string Kept(int sheets) {
    std::string text;
    for (int sheet = 0; sheet < sheets; ++sheet) text += Exists(Page(sheet)) ? 'K' : '-';
    return text;
  }
};

TEST_P(SheetFreeing, FilesGoInPrintingOrderSoARestartLosesNoSheet) {
  constexpr int kSheetCount = 3;
  const FreeingCase& c = GetParam();
  JobShape shape;
  shape.reverse = c.reverse;
  const std::string journal = WriteJob(Job(kSheetCount));
  Open(journal, shape);
  ASSERT_TRUE(sheets_.LoadNewSheets());
  ASSERT_TRUE(sheets_.AllSheetsKnown());
  std::optional<FileHandle> held;
  for (const auto& [step, kept] : c.steps) {
    const char kind = step[0];
    const int sheet = step[1] == '\0' ? -1 : step[1] - '0';
    if (kind == 'R' || kind == 'O') {
      sheets_.ReleaseSheet(kind == 'R' ? PassSequencer::kReplay : PassSequencer::kOutput, sheet);
    } else if (kind == 'S') {
      sheets_.NoteDelivered(0);
    } else if (kind == 'H') {
      held.emplace(CreateFileA(Page(sheet).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(held->valid());
    } else {
      held.reset();
    }
    EXPECT_EQ(Kept(kSheetCount), kept) << "after " << step;
  }
  held.reset();

  // The program dies here; the next run starts on what is on disk.
  sheets_.Close(true);
  Open(journal, shape);
  ASSERT_TRUE(sheets_.LoadNewSheets());
  std::vector<int> printed;
  for (WORD answer; (answer = sequencer_.NextSheet(PassSequencer::kReplay)) == kStepGo;) {
    const int sheet = sequencer_.Cursor(PassSequencer::kReplay).sheet;
    printed.push_back(sheet);
    EXPECT_TRUE(Exists(Page(sheet))) << "sheet " << sheet << " is handed out without its file";
  }
  EXPECT_EQ(printed, c.printed_on_restart);
  sheets_.Close();
}

const FreeingCase kFreeingCases[] = {
    // Sheet 1 delivered and left by both sides while the replay side still
    // holds sheet 0: its files wait for sheet 0's, then both go.
    {"ReplayLeavesTheFirstSheetLate", false,
     {{"O0", "KKK"}, {"S", "KKK"}, {"O1", "KKK"}, {"S", "KKK"}, {"R1", "KKK"}, {"R0", "--K"}},
     {2}},
    {"KilledWhileALaterSheetWaits", false,
     {{"O0", "KKK"}, {"S", "KKK"}, {"O1", "KKK"}, {"S", "KKK"}, {"R1", "KKK"}},
     {0, 1, 2}},
    // Sheet 0's file cannot be deleted for a while: sheet 1 waits for it, and
    // both go once sheet 0's deletion is tried again and succeeds.
    {"AFirstSheetThatCannotBeDeletedYet", false,
     {{"H0", "KKK"}, {"R0", "KKK"}, {"O0", "KKK"}, {"S", "KKK"}, {"R1", "KKK"}, {"O1", "KKK"}, {"S", "KKK"},
      {"U", "KKK"}, {"S", "--K"}},
     {2}},
    {"KilledWhileTheFirstSheetCannotBeDeleted", false,
     {{"H0", "KKK"}, {"R0", "KKK"}, {"O0", "KKK"}, {"S", "KKK"}, {"R1", "KKK"}, {"O1", "KKK"}, {"S", "KKK"}},
     {0, 1, 2}},
    // In reverse order the last sheet prints first, and its files go first.
    {"ReverseOrderWaitsForTheLastSheet", true,
     {{"O2", "KKK"}, {"S", "KKK"}, {"O1", "KKK"}, {"S", "KKK"}, {"R1", "KKK"}, {"R2", "K--"}},
     {0}},
    {"ReverseOrderKilledWhileASheetWaits", true,
     {{"O2", "KKK"}, {"S", "KKK"}, {"O1", "KKK"}, {"S", "KKK"}, {"R1", "KKK"}},
     {2, 1, 0}},
};
INSTANTIATE_TEST_SUITE_P(SheetsInPrintingOrder, SheetFreeing, ::testing::ValuesIn(kFreeingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A job stopped to be run again keeps its draw-command and print-properties
// files; its page data goes.
TEST_F(Sheets, AJobStoppedToRunAgainKeepsItsFiles) {
  journalfix::JobDescription job = Job(2);
  job.sheets[1].properties = "~QN00001_1.SJP";
  Open(WriteJob(job), {OutputKind::kPrinterPageFiles, 2, false, 1, {}});
  Put(InSpool("~QN00001.SJP"), "properties 0");
  Put(InSpool("~QN00001_1.SJP"), "properties 1");
  ASSERT_TRUE(sheets_.LoadNewSheets());
  ReplayJournalHandle journals[1] = {};
  DWORD count = 0;
  ASSERT_EQ(sheets_.GetSheetJournals(0, journals, 1, &count), 1);
  Put(PageData(0, ".prn"), "page data");
  ASSERT_TRUE(sheets_.Sheet(0)->GetPageDataName(0));
  sheets_.Close(true);
  for (const std::string& file : {Page(0), Page(1), InSpool("~QN00001.SJP"), InSpool("~QN00001_1.SJP")}) {
    EXPECT_TRUE(Exists(file)) << file;
  }
  EXPECT_FALSE(Exists(PageData(0, ".prn")));
  EXPECT_TRUE(replay_.open_journals.empty());
}

// A first page outside the journal's folder stays, so a restarted program
// would print its sheet again: the sheets after it keep their files until the
// job closes, and no sheet is missing before one that remains.
TEST_F(Sheets, DeletionsStayInsideTheJournalsFolder) {
  ASSERT_TRUE(CreateDirectoryA("C:\\OTHER", nullptr));
  Put("C:\\OTHER\\PAGE.SJD", "page");
  Put("C:\\OTHER\\PAGE.prn", "page data");
  Put("C:\\OTHER\\SHEET.SJP", "properties");
  const std::string second = InSpool("~QN00009_1.SJD");
  Put(second, "page");
  const std::string journal = PutJournal(
      "DrawObject=~QN00009.SJO\nStartSheet=\nPrintSheetProperties=..\\OTHER\\SHEET.SJP\n"
      "DrawCommand=..\\OTHER\\PAGE.SJD\nEndSheet=\nStartSheet=\nDrawCommand=~QN00009_1.SJD\nEndSheet=\n"
      "EndDocument=End\n");
  Open(journal, {});  // a pipe job
  ASSERT_TRUE(sheets_.LoadNewSheets());
  CSheetRecord* record = sheets_.Sheet(0);
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(record->GetProps());
  for (int sheet : {0, 1}) {
    sheets_.ReleaseSheet(PassSequencer::kReplay, sheet);
    sheets_.ReleaseSheet(PassSequencer::kOutput, sheet);
    sheets_.NoteDelivered(0);
  }
  EXPECT_EQ(record->refused_paths().size(), 2u);  // the page and its page data, each refused once
  EXPECT_TRUE(Exists(second));
  sheets_.Close();
  for (const char* path : {"C:\\OTHER\\PAGE.SJD", "C:\\OTHER\\PAGE.prn", "C:\\OTHER\\SHEET.SJP"}) {
    EXPECT_TRUE(Exists(path)) << path;
  }
  EXPECT_FALSE(Exists(second));
  EXPECT_EQ(props_.live, 0);  // the properties are released all the same
}

// A sheet that cannot name its page data fails: no sheet gets a wrong or
// overlapping name, and the next-sheet operations report it.
TEST_F(Sheets, SheetsThatCannotNameTheirPageDataFail) {
  struct Case {
    const char* name;
    std::string body;
    JobShape shape;
    bool loads;
  } cases[] = {
      {"no spool path, so no full page path", "StartSheet=\nDrawCommand=A.SJD\nEndSheet=\n", {}, false},
      {"no page", "StartSheet=\nEndSheet=\n", {}, false},
      {"copies 1000 in copy-document mode: positions 0 to 999", "SpoolPath=C:\\SPOOL\nStartSheet=\nDrawCommand=A.SJD\nEndSheet=\n",
       {OutputKind::kFilePort, 1000, false, 1, {}, true}, true},
      {"copies 1001 in copy-document mode", "SpoolPath=C:\\SPOOL\nStartSheet=\nDrawCommand=A.SJD\nEndSheet=\n",
       {OutputKind::kFilePort, 1001, false, 1, {}, true}, false},
  };
  for (const Case& c : cases) {
    Put(InSpool("~QN00009.SJH"), "QUARN JOURNAL VF0300 VC0300\n" + c.body);
    Open(InSpool("~QN00009.SJH"), c.shape);
    EXPECT_EQ(sheets_.LoadNewSheets(), c.loads) << c.name;
    EXPECT_EQ(sequencer_.NextSheet(PassSequencer::kReplay) == kStepNoMemory, !c.loads) << c.name;
    sheets_.Close();
  }
}

TEST_F(Sheets, DocInfoNamesThePassOutput) {
  struct Case {
    OutputKind kind;
    std::string output;
    const char* datatype;
  } cases[] = {{OutputKind::kPrinterPipe, PageData(0, ".prn"), "RAW"},
               {OutputKind::kFilePort, "C:\\OUT\\REPORT.PRN", nullptr}};
  for (const Case& c : cases) {
    Open(WriteJob(Job(1)), {c.kind, 1, false, 1, {}});
    StartFirstPass();
    const DWORD exact = static_cast<DWORD>(sizeof(ReplayDocInfo) + std::strlen("Quarterly report") + 1 +
                                           c.output.size() + 1 + (c.datatype ? 4 : 0));
    DWORD size = 0;
    EXPECT_EQ(sheets_.GetDocInfo(nullptr, 0, &size), 1);
    EXPECT_EQ(size, exact);
    EXPECT_EQ(sheets_.GetDocInfo(nullptr, 0, nullptr), 0);
    std::vector<BYTE> buffer(exact + 8, 0xEE);
    size = 0;
    EXPECT_EQ(sheets_.GetDocInfo(buffer.data(), exact - 1, &size), 0);
    EXPECT_EQ(size, exact);
    EXPECT_EQ(buffer[0], 0xEE);  // nothing written into a short buffer
    ASSERT_EQ(sheets_.GetDocInfo(buffer.data(), exact, &size), 1);
    EXPECT_EQ(buffer[exact], 0xEE);
    ReplayDocInfo info{};
    std::memcpy(&info, buffer.data(), sizeof info);
    // The head is packed: its fields are copied out before they are looked at.
    const WORD head_size = info.size;
    const char* document = info.document_name;
    const char* output = info.output_file;
    const char* datatype = info.datatype;
    const DWORD flags = info.flags;
    EXPECT_EQ(head_size, sizeof(ReplayDocInfo));
    EXPECT_STREQ(document, "Quarterly report");
    EXPECT_EQ(output, c.output);
    if (c.datatype) {
      EXPECT_STREQ(datatype, c.datatype);
    } else {
      EXPECT_EQ(datatype, nullptr);
    }
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(document), buffer.data() + sizeof(ReplayDocInfo));
    sheets_.Close();
  }
}

TEST_F(Sheets, JournalsAndPageDataNameFollowTheBufferRules) {
  journalfix::JobDescription job = Job(1);
  Open(WriteJob(job), {});
  StartFirstPass();
  DWORD count = 0;
  EXPECT_EQ(sheets_.GetCurrentJournals(nullptr, 0, &count), 1);
  EXPECT_EQ(count, 1u);
  ReplayJournalHandle journals[1] = {};
  ASSERT_EQ(sheets_.GetCurrentJournals(journals, 1, &count), 1);
  EXPECT_TRUE(replay_.open_journals.count(journals[0]));
  EXPECT_EQ(sheets_.GetSheetJournals(1, journals, 1, &count), 0);  // no such sheet
  const std::string name = PageData(0, ".prn");
  DWORD size = 0;
  EXPECT_EQ(sheets_.GetPageDataName(nullptr, 0, &size), 1);
  EXPECT_EQ(size, name.size() + 1);
  std::string buffer(size, 'x');
  EXPECT_EQ(sheets_.GetPageDataName(buffer.data(), size - 1, &size), 0);
  ASSERT_EQ(sheets_.GetPageDataName(buffer.data(), size, &size), 1);
  EXPECT_STREQ(buffer.c_str(), name.c_str());
}

TEST_F(Sheets, AJournalThatFailsToOpenFailsTheSheet) {
  Open(WriteJob(Job(1)), {});
  StartFirstPass();
  replay_.failing_paths.insert(Page(0));
  ReplayJournalHandle journals[1] = {};
  DWORD count = 0;
  EXPECT_EQ(sheets_.GetCurrentJournals(journals, 1, &count), 0);
  EXPECT_EQ(sheets_.GetCurrentJournals(journals, 1, &count), 0);
}

TEST_F(Sheets, ReplayProgressCountsCopies) {
  // File port: each rendered copy is a unit.
  Open(WriteJob(Job(1)), {OutputKind::kFilePort, 3, false, 1, {}});
  StartFirstPass();
  sheets_.ResetCopyProgress();
  EXPECT_EQ(sheets_.SetReplayProgress({0, 3}, {2, 10}, 500), 1);
  EXPECT_EQ(sheets_.GetPagesDone(), 0u);
  EXPECT_EQ(sheets_.SetReplayProgress({2, 3}, {10, 10}, 900), 1);
  EXPECT_EQ(sheets_.GetPagesDone(), 2u);
  EXPECT_EQ(sheets_.SetReplayProgress({3, 3}, {10, 10}, 900), 1);  // the closing report does nothing
  EXPECT_EQ(sheets_.GetPagesDone(), 2u);
  sheets_.CompleteCopies();
  EXPECT_EQ(sheets_.GetPagesDone(), 3u);
  EXPECT_EQ(sequencer_.Cursor(PassSequencer::kReplay).copies_done, 3u);
  sheets_.CompleteCopies();
  EXPECT_EQ(sheets_.GetPagesDone(), 3u);
}

TEST_F(Sheets, OutputProgressFollowsTheRenderedBytes) {
  Open(WriteJob(Job(1)), {OutputKind::kPrinterPageFiles, 2, false, 1, {}});
  StartFirstPass();
  sheets_.ResetCopyProgress();
  EXPECT_EQ(sheets_.IsPassComplete(), 0);
  for (int band = 1; band <= 4; ++band) sheets_.SetReplayProgress({0, 1}, {static_cast<DWORD>(band), 4}, band * 1000u);
  sheets_.SetReplayProgress({1, 1}, {4, 4}, 4000);  // the closing report
  sheets_.CompleteCopies();
  EXPECT_EQ(sheets_.IsPassComplete(), 1);
  EXPECT_EQ(sheets_.GetPagesDone(), 0u);  // a printer port counts copies as they are sent
  CSheetRecord* record = sheets_.Sheet(0);
  record->ResetPassProgress(1);  // the replay side has moved on: the total rules
  ASSERT_FALSE(record->IsPassRendered(1));
  record->ResetPassProgress(0);
  for (int band = 1; band <= 4; ++band) record->RecordBandBytes(band, 4, band * 1000u);
  record->MarkPassRendered(0);
  record->ResetPassProgress(-1);
  struct Case {
    DWORD bytes, per_mille;
  } cases[] = {{0, 0}, {2000, 500}, {4000, 1000}, {4004, 0}, {0xFFFFFFFF, 0}};
  for (const Case& c : cases) {
    const ProgressPair pair = record->GetOutputProgress(c.bytes, 0);
    EXPECT_LE(pair.done, 1000u);
    EXPECT_EQ(pair.done, c.per_mille) << c.bytes;
    EXPECT_EQ(pair.total, 1000u);
  }
  sheets_.CountCopySent();
  EXPECT_EQ(sheets_.GetPagesDone(), 1u);
  EXPECT_EQ(sequencer_.Cursor(PassSequencer::kOutput).copies_done, 1u);
}

TEST_F(Sheets, EndPreviewHoldSkipsTheDeselectedPages) {
  Open(WriteJob(Job(2)), {OutputKind::kPrinterPipe, 3, false, 1, {}});
  sequencer_.SetFlags(kStatePreviewHold);
  ASSERT_TRUE(sheets_.LoadNewSheets());
  sequencer_.AddSelection({0, 0, 1});
  sequencer_.AddSelection({1, 0, 0});
  sheets_.EndPreviewHold();
  EXPECT_EQ(sequencer_.flags() & kStatePreviewHold, 0u);
  EXPECT_EQ(sheets_.units_skipped(), 3u);
  EXPECT_EQ(sheets_.GetPagesTotal(), 3u);
  sheets_.CountReprint();
  EXPECT_EQ(sheets_.GetPagesTotal(), 4u);
}

}  // namespace
}  // namespace jobkeep::testing
