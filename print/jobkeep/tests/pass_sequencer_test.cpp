/*
 * Checks the order in which PassSequencer hands out sheets and passes to its two sides, replay and
 * output. FakeSheets stands for the loaded sheets and records their release. The table tests let
 * two Walkers take turns, one request each, and compare the passes they wrote down; the Marks
 * tests call NextSheet and NextPass by hand and look at the cursor after each step. On either side
 * a sheet must be entered through NextSheet before NextPass gives its passes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequencing/pass_sequencer.h"

namespace jobkeep {
namespace {

class FakeSheets : public SheetSource {
 public:
  // A false result is how the source reports missing memory, which the sequencer turns into
  // kStepNoMemory.
  bool LoadNewSheets() override { return !out_of_memory; }
  int SheetsLoaded() const override { return sheets; }
  bool AllSheetsKnown() const override { return end_known; }
  void ReleaseSheet(int side, int sheet) override {
    // Written as side:sheet, so "1:0" is sheet 0 released by the output side.
    released.push_back(std::to_string(side) + ":" + std::to_string(sheet));
  }
  void ResetPassProgress(int sheet, int position) override { resets.push_back({sheet, position}); }

  // By default the job has two sheets and its end is known.
  int sheets = 2;
  bool end_known = true;
  bool out_of_memory = false;
  std::vector<std::string> released;
  std::vector<std::pair<int, int>> resets;
};

// One side walking the job: a sheet, then its passes, until no more.
class Walker {
 public:
  Walker(PassSequencer& sequencer, int side) : sequencer_(sequencer), side_(side) {}
  // One request; false once the side is done.
  bool Step() {
    if (done_) return false;
    if (!in_sheet_) {
      const WORD result = sequencer_.NextSheet(side_);
      if (result == kStepGo) in_sheet_ = true;
      // Bit 15 marks a final answer. Another answer that is not kStepGo leaves the walker outside
      // a sheet, and the next Step asks again.
      if (result & 0x8000) done_ = true;
      return !done_;
    }
    const WORD result = sequencer_.NextPass(side_);
    if (result == kStepGo) {
      const PassCursor c = sequencer_.Cursor(side_);
      // Position 3 of sheet 0 with one copy is written as "0.3x1 ", the form used in the table
      // below.
      passes += std::to_string(c.sheet) + "." + std::to_string(c.position) + "x" + std::to_string(c.pass_copies) + " ";
    } else if (result == kStepWait) {
      ++waits;
    } else {
      // The sheet has no more passes, but the side is not done: the next Step asks for another
      // sheet.
      in_sheet_ = false;
    }
    return true;
  }
  std::string passes;
  // Counts waits for a pass; waits for a sheet are not included.
  int waits = 0;

 private:
  PassSequencer& sequencer_;
  int side_;
  bool in_sheet_ = false;
  bool done_ = false;
};

struct Case {
  const char* name;
  OutputKind kind;
  bool collate;
  DWORD copies;
  int positions;
  // Left empty where no position is deselected.
  std::vector<bool> tile_selected;
  bool reverse;
  const char* replay;
  const char* output;
  int replay_waits;  // -1: not checked
};

class PassSequencing : public ::testing::TestWithParam<Case> {};

TEST_P(PassSequencing, Passes) {
  const Case& c = GetParam();
  ControllerLock lock;
  CSlotEvents barrier;
  barrier.ResetAll();
  FakeSheets sheets;
  PassSequencer sequencer(lock, barrier, sheets);
  PassSettings settings;
  settings.kind = c.kind;
  settings.collate = c.collate;
  settings.copies = c.copies;
  settings.positions = c.positions;
  settings.tile_selected = c.tile_selected;
  settings.reverse = c.reverse;
  sequencer.Open(settings);
  Walker replay(sequencer, PassSequencer::kReplay);
  Walker output(sequencer, PassSequencer::kOutput);
  // With a file port the replay side does the whole job, so the output side is not walked.
  const bool has_output = c.kind != OutputKind::kFilePort;
  // The limit turns two sides that wait for each other for ever into a failed comparison instead
  // of a hanging test.
  for (int i = 0; i < 1000; ++i) {
    const bool replay_going = replay.Step();
    // Each side's answer is kept in its own variable, so that the output side goes on stepping
    // after the replay side is done.
    const bool output_going = has_output && output.Step();
    if (!replay_going && !output_going) break;
  }
  EXPECT_EQ(replay.passes, c.replay);
  if (has_output) {
    EXPECT_EQ(output.passes, c.output);
  }
  if (c.replay_waits >= 0) {
    EXPECT_EQ(replay.waits, c.replay_waits);  // pipe: the barrier waits vary
  }
  EXPECT_EQ(sequencer.Cursor(PassSequencer::kReplay).finished, 1u);
}

// With page files the replay side makes each pass once and the output side repeats it: collated as
// three rounds of x1, uncollated as one pass of x3. With a pipe both sides repeat the same passes.
// A file port leaves the copies to replay, hence "0.0x3". Uncollated tiles repeat a sheet's
// positions as a set, and the deselected tile, position 2, costs one wait on each of the two
// sheets.
const Case kCases[] = {
    {"CollatedPageFiles", OutputKind::kPrinterPageFiles, true, 3, 1, {}, false, "0.0x1 1.0x1 ",
     "0.0x1 1.0x1 0.0x1 1.0x1 0.0x1 1.0x1 ", 0},
    {"UncollatedPageFiles", OutputKind::kPrinterPageFiles, false, 3, 1, {}, false, "0.0x1 1.0x1 ", "0.0x3 1.0x3 ", 0},
    {"UncollatedPipeRepeats", OutputKind::kPrinterPipe, false, 2, 1, {}, false, "0.0x1 0.0x1 1.0x1 1.0x1 ",
     "0.0x1 0.0x1 1.0x1 1.0x1 ", -1},
    {"CollatedPipe", OutputKind::kPrinterPipe, true, 2, 1, {}, false, "0.0x1 1.0x1 0.0x1 1.0x1 ",
     "0.0x1 1.0x1 0.0x1 1.0x1 ", -1},
    {"DeselectedTile", OutputKind::kPrinterPageFiles, true, 1, 4, {true, true, false, true}, false,
     "0.0x1 0.1x1 0.3x1 1.0x1 1.1x1 1.3x1 ", "0.0x1 0.1x1 0.3x1 1.0x1 1.1x1 1.3x1 ", 2},
    {"UncollatedTilesOnPageFiles", OutputKind::kPrinterPageFiles, false, 2, 2, {}, false, "0.0x1 0.1x1 1.0x1 1.1x1 ",
     "0.0x1 0.1x1 0.0x1 0.1x1 1.0x1 1.1x1 1.0x1 1.1x1 ", 0},
    {"ReverseTiles", OutputKind::kFilePort, true, 1, 2, {}, true, "1.1x1 1.0x1 0.1x1 0.0x1 ", "", 0},
    {"FilePortUncollated", OutputKind::kFilePort, false, 3, 1, {}, false, "0.0x3 1.0x3 ", "", 0},
    {"OneCopyRepeatsNothing", OutputKind::kPrinterPipe, false, 1, 1, {}, false, "0.0x1 1.0x1 ", "0.0x1 1.0x1 ", -1},
};

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Kinds, PassSequencing, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Marks : public ::testing::Test {
 protected:
  // May be called again within a test to start over from the first sheet.
  void Open(OutputKind kind, DWORD copies, bool collate = true) {
    PassSettings settings;
    settings.kind = kind;
    settings.copies = copies;
    settings.collate = collate;
    sequencer_.Open(settings);
    barrier_.ResetAll();
  }
  PassCursor Output() const { return sequencer_.Cursor(PassSequencer::kOutput); }

  ControllerLock lock_;
  CSlotEvents barrier_;
  FakeSheets sheets_;
  // Built from the three members above, so it stays below them: members are constructed in the
  // order of declaration.
  PassSequencer sequencer_{lock_, barrier_, sheets_};
};

TEST_F(Marks, RestartPrintsTheSheetOnceMoreWithOneCopy) {
  sheets_.sheets = 3;
  Open(OutputKind::kPrinterPageFiles, 1);
  const int out = PassSequencer::kOutput;
  ASSERT_EQ(sequencer_.NextSheet(out), kStepGo);
  ASSERT_EQ(sequencer_.NextPass(out), kStepGo);
  // With one copy and one position, a second request ends the sheet. This is the answer that the
  // restart below changes.
  EXPECT_EQ(sequencer_.NextPass(out), kStepNoMore);
  ASSERT_EQ(sequencer_.NextSheet(out), kStepGo);
  ASSERT_EQ(sequencer_.NextPass(out), kStepGo);
  EXPECT_EQ(Output().sheet, 1);
  // Armed while sheet 1 has had its single pass. The next request gives sheet 1 again with one
  // copy and clears the pending flag, and the one after that ends the sheet as usual.
  sequencer_.ArmRestart();
  sequencer_.SetFlags(kStateRepeatPending);
  ASSERT_EQ(sequencer_.NextPass(out), kStepGo);
  EXPECT_EQ(Output().sheet, 1);
  EXPECT_EQ(Output().pass_copies, 1u);
  EXPECT_EQ(sequencer_.flags() & kStateRepeatPending, 0u);
  EXPECT_EQ(sequencer_.NextPass(out), kStepNoMore);
  ASSERT_EQ(sequencer_.NextSheet(out), kStepGo);
  EXPECT_EQ(Output().sheet, 2);
  EXPECT_EQ(Output().reprint_mark, 0u);
  EXPECT_EQ(sequencer_.Cursor(PassSequencer::kReplay).reprint_mark, 0u);  // page files: the replay side is not armed
}

TEST_F(Marks, ResumeSendsTheCopiesLeft) {
  struct Case {
    DWORD retry;
    // With 4 copies the rest is 4 less those done, less one more when retry is 0, and at least 1.
    // Retry 1 with 1 done leaves 3, retry 0 with 1 done leaves 2, and 4 done still sends 1.
    DWORD done;
    DWORD copies;
  } cases[] = {{1, 1, 3}, {0, 1, 2}, {1, 0, 4}, {0, 0, 3}, {0, 4, 1}, {1, 4, 1}};
  for (const Case& c : cases) {
    // Opened anew for each case, so the copies counted in the previous one do not carry over.
    Open(OutputKind::kPrinterPageFiles, 4, false);
    const int out = PassSequencer::kOutput;
    ASSERT_EQ(sequencer_.NextSheet(out), kStepGo);
    ASSERT_EQ(sequencer_.NextPass(out), kStepGo);
    for (DWORD i = 0; i < c.done; ++i) sequencer_.CountCopyDone(out);
    sequencer_.ArmResume(c.retry);
    ASSERT_EQ(sequencer_.NextPass(out), kStepGo);
    EXPECT_EQ(Output().pass_copies, c.copies) << c.retry << "/" << c.done;
    EXPECT_EQ(Output().sheet, 0);
    // The sum checks in one step that both marks were used up by the pass.
    EXPECT_EQ(Output().resume_mark + Output().reprint_mark, 0u);
  }
}

TEST_F(Marks, PrinterErrorHoldsAndAbortEnds) {
  Open(OutputKind::kPrinterPipe, 1);
  // Both sides enter a sheet first, since the error is to be met when they ask for a pass.
  for (int side : {PassSequencer::kReplay, PassSequencer::kOutput}) ASSERT_EQ(sequencer_.NextSheet(side), kStepGo);
  sequencer_.SetFlags(kStatePrinterError);
  for (int side : {PassSequencer::kReplay, PassSequencer::kOutput}) EXPECT_EQ(sequencer_.NextPass(side), kStepWait);
  // A held request must not move the cursor: no pass of the sheet has begun, so the position is
  // still -1.
  EXPECT_EQ(Output().position, -1);
  sequencer_.ClearFlags(kStatePrinterError);
  sequencer_.SetFlags(kStateAborting);
  for (int side : {PassSequencer::kReplay, PassSequencer::kOutput}) {
    EXPECT_EQ(sequencer_.NextPass(side), kStepNoMore);
    // An abort ends both kinds of request, so a side stops wherever it stands, and its cursor is
    // marked finished.
    EXPECT_EQ(sequencer_.NextSheet(side), kStepNoMore);
    EXPECT_EQ(sequencer_.Cursor(side).finished, 1u);
  }
}

TEST_F(Marks, ReverseOrderWaitsForTheEnd) {
  PassSettings settings;
  settings.kind = OutputKind::kFilePort;
  settings.reverse = true;
  sheets_.end_known = false;
  sequencer_.Open(settings);
  // The reverse order begins with the last sheet, which is unknown until the end of the job is.
  // Once it is, the first sheet given is number 1 of 0 and 1.
  EXPECT_EQ(sequencer_.NextSheet(PassSequencer::kReplay), kStepWait);
  sheets_.end_known = true;
  EXPECT_EQ(sequencer_.NextSheet(PassSequencer::kReplay), kStepGo);
  EXPECT_EQ(sequencer_.Cursor(PassSequencer::kReplay).sheet, 1);
}

TEST_F(Marks, CopyDocumentModePositionIsTheCycle) {
  PassSettings settings;
  settings.kind = OutputKind::kFilePort;
  settings.copies = 2;
  settings.collate = true;
  settings.copy_document = true;
  sequencer_.Open(settings);
  sequencer_.AddSelection({1, 0, 0});
  const int side = PassSequencer::kReplay;
  struct Step {
    WORD result;
    // Each request moves the cursor, also when the answer is kStepWait: with the selection added
    // above, sheet 1 is stepped onto but not given out. The position counts the two collated
    // cycles, 0 and then 1.
    int sheet, position;
  } steps[] = {{kStepGo, 0, 0}, {kStepWait, 1, 0}, {kStepGo, 0, 1}, {kStepWait, 1, 1}, {kStepNoMore, 1, 1}};
  for (const Step& s : steps) {
    EXPECT_EQ(sequencer_.NextSheet(side), s.result);
    EXPECT_EQ(sequencer_.Cursor(side).sheet, s.sheet);
    EXPECT_EQ(sequencer_.Cursor(side).position, s.position);
  }
  // Sheet 1 is released as well, although no request for it was answered with kStepGo.
  EXPECT_EQ(sheets_.released.back(), "0:1");
}

TEST_F(Marks, SheetsAreReleasedAndNoMemoryIsReported) {
  Open(OutputKind::kPrinterPageFiles, 1);
  const int out = PassSequencer::kOutput;
  EXPECT_EQ(sequencer_.NextSheet(out), kStepGo);
  EXPECT_EQ(sequencer_.NextSheet(out), kStepGo);
  EXPECT_EQ(sequencer_.NextSheet(out), kStepNoMore);
  // A sheet is released once the side has moved past it, and the last one by the time the side is
  // told that there are no more.
  EXPECT_EQ(sheets_.released, (std::vector<std::string>{"1:0", "1:1"}));
  sheets_.out_of_memory = true;
  // Loading is tried before the end is considered, so even a side that has finished reports the
  // missing memory.
  EXPECT_EQ(sequencer_.NextSheet(out), kStepNoMemory);
  sheets_.out_of_memory = false;
  sheets_.end_known = false;
  // The same two sheets, but with the end unknown the third request has to wait instead of
  // finishing.
  Open(OutputKind::kPrinterPageFiles, 1);
  EXPECT_EQ(sequencer_.NextSheet(out), kStepGo);
  EXPECT_EQ(sequencer_.NextSheet(out), kStepGo);
  EXPECT_EQ(sequencer_.NextSheet(out), kStepWait);  // more may come
}

}  // namespace
}  // namespace jobkeep
