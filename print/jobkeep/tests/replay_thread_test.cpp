/*
 * Runs ReplayThreadProc against in-memory fakes and compares the engine calls it makes with
 * expected text. The fake job walks a script of sheets and their passes, and its getters answer
 * for whatever the two cursors stand on. The recording engine turns create, print, reset and close
 * calls into strings, so both the order and the arguments are checked. A property module counts
 * live copies through a counter owned by the job. Most tests call the procedure directly; the
 * waiting test runs it on a second thread under a virtual clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "replay/replay_thread.h"
#include "sequencing/pass_cursor.h"

namespace jobkeep {
namespace {

// The replay engine's calls as lines of text; a status that fails on request.
class RecordingEngine : public CReplayModule {
 public:
  std::vector<std::string> calls;
  // Counted from 0 over the engine's whole life, not per document. The default -1 matches no call,
  // because the counters start at 0.
  int failing_print = -1;  // index of the ReplayPrintSheet whose status fails
  int failing_create = -1;

  int ReplayGetLastStatus() override { return status_; }
  BOOL ReplayCreateDoc(ReplayJobHandle, const ReplayDocInfo* info, HGLOBAL props) override {
    // The call is logged before its status is decided, so a create that fails still appears. The
    // datatype is added only when one was passed: "create C:\SPOOL\p1.prn RAW props 1" against
    // "create C:\out.prn props 1".
    calls.push_back("create " + std::string(info->output_file) + (info->datatype ? " " + std::string(info->datatype) : "") +
                    " props " + std::to_string(reinterpret_cast<std::uintptr_t>(props)));
    status_ = creates_++ == failing_create ? 5 : 0;
    return status_ == 0;
  }
  BOOL ReplayCloseDoc(ReplayJobHandle) override {
    calls.push_back("close");
    return TRUE;
  }
  BOOL ReplayResetDoc(ReplayJobHandle, HGLOBAL props) override {
    calls.push_back("reset props " + std::to_string(reinterpret_cast<std::uintptr_t>(props)));
    return TRUE;
  }
  BOOL ReplayPrintSheet(ReplayJobHandle, ReplayJournalHandle const* journals, WORD count,
                        const ReplaySheetInfo* sheet) override {
    // Only the first journal handle is logged, as a number, and 0 when the count is 0.
    calls.push_back("print " + std::to_string(reinterpret_cast<std::uintptr_t>(count ? journals[0] : nullptr)) +
                    " flags " + std::to_string(sheet->flags) + " copies " + std::to_string(sheet->copies) +
                    " position " + std::to_string(sheet->first_placement));
    // A later successful create or print sets the status back to 0, so a failure shows only until
    // the next such call.
    status_ = prints_++ == failing_print ? 0x3E9 : 0;
    return status_ == 0;
  }

 private:
  int status_ = 0;
  int creates_ = 0;
  int prints_ = 0;
};

// Print properties compared by handle; copies counted so none is left over.
class CountingProps : public CPrintPropsModule {
 public:
  // The counter is held by reference and belongs to the job, so the job must outlive the module.
  explicit CountingProps(std::atomic<int>& live) : live_(live) {}
  // Hands back the same handle, so a copy still compares equal to its source in IsSameProperty;
  // only the count changes.
  HGLOBAL CopyPrintProperties(HGLOBAL handle) override {
    ++live_;
    return handle;
  }
  BOOL ReleasePrintProperties(HGLOBAL) override {
    --live_;
    return TRUE;
  }
  BOOL IsSameProperty(HGLOBAL a, HGLOBAL b, int) override { return a == b; }

 private:
  std::atomic<int>& live_;
};

struct ScriptedReplayPass {
  std::string name;
  DWORD copies;
  DWORD position;
};
struct ScriptedReplaySheet {
  int sheet;
  std::uintptr_t props;
  std::vector<ScriptedReplayPass> passes;
};

// Plays a scripted list of sheets, each with its passes. Both cursors start at -1, before the
// first entry, so the getters are valid only after NextReplaySheet, and for pass values
// NextReplayPass, has returned kStepGo.
class FakeReplayJob : public ReplayControl {
 public:
  FakeReplayJob(int mode, std::vector<ScriptedReplaySheet> sheets) : mode_(mode), sheets_(std::move(sheets)) {}

  int tiles = 1;
  int waits_before_first_sheet = 0;
  int starts = 1;
  // Stays -1 unless Abort is called, which is how the tests tell a clean run from an aborted one.
  int abort_reason = -1;
  DWORD abort_code = 0;
  int done_signals = 0;
  int documents_counted = 0;
  std::atomic<int> live_props{0};
  // Atomic because the waiting test reads it while the worker thread is still asking for sheets.
  std::atomic<int> sheet_asks{0};

  // Nonzero for the first `starts` calls and 0 from then on, so by default a single start is
  // reported.
  int WaitReplayStart() override { return starts-- > 0; }
  void SignalReplayDone() override { ++done_signals; }
  void Abort(int reason, DWORD code) override {
    abort_reason = reason;
    abort_code = code;
  }
  bool IsPreviewRequested() override { return false; }
  DWORD RunPreview() override { return 0; }
  void EndPreviewHold() override {}
  ReplayJobHandle GetReplayJob() override { return reinterpret_cast<ReplayJobHandle>(0x10); }
  int GetReplayMode() override { return mode_; }
  // Every ask is counted, including those answered with kStepWait. A new sheet puts the pass
  // cursor back before its first pass; at the end the sheet cursor stays on the last sheet, so the
  // getters remain usable.
  WORD NextReplaySheet() override {
    ++sheet_asks;
    if (waits_before_first_sheet > 0) {
      --waits_before_first_sheet;
      return kStepWait;
    }
    if (sheet_ + 1 >= static_cast<int>(sheets_.size())) return kStepNoMore;
    ++sheet_;
    pass_ = -1;
    return kStepGo;
  }
  WORD NextReplayPass() override {
    if (pass_ + 1 >= static_cast<int>(sheets_[sheet_].passes.size())) return kStepNoMore;
    ++pass_;
    return kStepGo;
  }
  int GetReplaySheet() override { return sheets_[sheet_].sheet; }
  DWORD GetReplayCopies() override { return sheets_[sheet_].passes[pass_].copies; }
  DWORD GetReplayPosition() override { return sheets_[sheet_].passes[pass_].position; }
  int GetTileCount() override { return tiles; }
  HGLOBAL GetCurrentSheetProps() override { return reinterpret_cast<HGLOBAL>(sheets_[sheet_].props); }
  bool GetCurrentJournals(std::vector<ReplayJournalHandle>* journals) override {
    // The handle encodes the sheet number, so sheet 1 shows up in the log as "print 101".
    journals->assign(1, reinterpret_cast<ReplayJournalHandle>(static_cast<std::uintptr_t>(100 + sheets_[sheet_].sheet)));
    return true;
  }
  bool GetDocInfo(ReplayDocText* text) override {
    text->document_name = "doc";
    // Port mode takes its name from the current pass, so each pass can go to its own file. The
    // other modes do not look at the pass cursor.
    if (mode_ == kReplayToPort) {
      text->output_name = sheets_[sheet_].passes[pass_].name;
      text->datatype = "RAW";
      text->has_datatype = true;
    } else {
      text->output_name = mode_ == kReplayToFile ? "C:\\out.prn" : sheets_[sheet_].passes[0].name;
    }
    return true;
  }
  void ResetCopyProgress() override {}
  void CompleteCopies() override {}
  void CountReplayDocument() override { ++documents_counted; }
  std::unique_ptr<CPrintPropsModule> NewPrintPropsModule() override {
    return std::make_unique<CountingProps>(live_props);
  }

 private:
  int mode_;
  std::vector<ScriptedReplaySheet> sheets_;
  int sheet_ = -1;
  int pass_ = -1;
};

// Each pass gets its own create, print and close. With three tiles, one sheet gives three
// documents at positions 0, 1 and 2, each printed with 2 copies and flags 3 instead of 1.
TEST(ReplayThread, PrinterPortRendersOneDocumentPerPass) {
  const struct {
    const char* name;
    int tiles;
    std::vector<ScriptedReplaySheet> sheets;
    std::vector<std::string> calls;
  } cases[] = {
      {"two sheets",
       1,
       {{0, 1, {{"C:\\SPOOL\\p1.prn", 1, 0}}}, {1, 1, {{"C:\\SPOOL\\p2.prn", 1, 0}}}},
       {"create C:\\SPOOL\\p1.prn RAW props 1", "print 100 flags 1 copies 1 position 0", "close",
        "create C:\\SPOOL\\p2.prn RAW props 1", "print 101 flags 1 copies 1 position 0", "close"}},
      {"three tiles",
       3,
       {{0, 1, {{"C:\\SPOOL\\p.prn", 2, 0}, {"C:\\SPOOL\\p.001", 2, 1}, {"C:\\SPOOL\\p.002", 2, 2}}}},
       {"create C:\\SPOOL\\p.prn RAW props 1", "print 100 flags 3 copies 2 position 0", "close",
        "create C:\\SPOOL\\p.001 RAW props 1", "print 100 flags 3 copies 2 position 1", "close",
        "create C:\\SPOOL\\p.002 RAW props 1", "print 100 flags 3 copies 2 position 2", "close"}},
  };
  for (const auto& c : cases) {
    RecordingEngine engine;
    FakeReplayJob job(kReplayToPort, c.sheets);
    job.tiles = c.tiles;
    ReplayThreadProc(job, engine);
    EXPECT_EQ(engine.calls, c.calls) << c.name;
    EXPECT_EQ(job.abort_reason, -1) << c.name;
    EXPECT_EQ(job.done_signals, 1) << c.name;
  }
}

// The sheets carry properties 1, 2 and 2, so one reset is expected before sheet 1 and none before
// sheet 2, all inside a single document.
TEST(ReplayThread, FilePortResetsTheDocumentOnceBetweenSheetsOfOtherProperties) {
  RecordingEngine engine;
  FakeReplayJob job(kReplayToFile, {{0, 1, {{"", 1, 0}}}, {1, 2, {{"", 1, 0}}}, {2, 2, {{"", 1, 0}}}});
  ReplayThreadProc(job, engine);
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"create C:\\out.prn props 1", "print 100 flags 1 copies 1 position 0",
                                                    "reset props 2", "print 101 flags 1 copies 1 position 0",
                                                    "print 102 flags 1 copies 1 position 0", "close"}));
  EXPECT_EQ(job.live_props, 0);
  EXPECT_EQ(job.abort_reason, -1);
}

TEST(ReplayThread, WithNoCompleteSheetYetItAsksAgainEverySecond) {
  RecordingEngine engine;
  FakeReplayJob job(kReplayToFile, {{0, 1, {{"", 1, 0}}}});
  job.waits_before_first_sheet = 3;
  platform::VirtualClock clock;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    ReplayThreadProc(job, engine);
    done = true;
  });
  // Each turn first waits for the worker's ask to be counted, then for it to block on the clock.
  // Only then is it sound to read engine.calls, which has no lock of its own.
  for (int waits = 0; waits < 3; ++waits) {
    while (job.sheet_asks < waits + 1) std::this_thread::yield();
    ASSERT_TRUE(clock.WaitForBlockedWaiters(1));
    EXPECT_TRUE(engine.calls.empty());
    // At 999 ms the worker must still be waiting; the last millisecond completes the second and
    // releases it. The short real sleep gives an early ask time to show up in the count.
    clock.Advance(999);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(job.sheet_asks, waits + 1);
    clock.Advance(1);
  }
  worker.join();
  // The three calls are create, print and close for the one sheet.
  EXPECT_EQ(engine.calls.size(), 3u);
}

// All six scripted sheets share one name and one property handle, so only the sheet number falling
// from 1 back to 0 sets the rounds apart.
TEST(ReplayThread, CopyDocumentModeMakesOneDocumentPerRound) {
  // Three collated copies of two sheets: the cursor gives sheets 0, 1 three times.
  std::vector<ScriptedReplaySheet> sheets;
  for (int round = 0; round < 3; ++round) {
    for (int sheet = 0; sheet < 2; ++sheet) sheets.push_back({sheet, 1, {{"C:\\OUT\\round.prn", 1, 0}}});
  }
  RecordingEngine engine;
  FakeReplayJob job(kReplayCopyDocuments, sheets);
  ReplayThreadProc(job, engine);
  std::vector<std::string> expected;
  for (int round = 0; round < 3; ++round) {
    // A close comes before each create but the first, and the last document is closed after the
    // loop.
    if (round > 0) expected.push_back("close");
    expected.push_back("create C:\\OUT\\round.prn props 1");
    expected.push_back("print 100 flags 0 copies 1 position 0");
    expected.push_back("print 101 flags 0 copies 1 position 0");
  }
  expected.push_back("close");
  EXPECT_EQ(engine.calls, expected);
  EXPECT_EQ(job.documents_counted, 3);
}

// A failed create or print must abort with the engine's code, still signal done once and leave no
// property copy alive. Whether a close comes last depends on mode and call: print index 1 is the
// second sheet's, and port and copy modes close after it, while file mode does not close after its
// first print fails.
TEST(ReplayThread, AFailingStatusAbortsWithReasonTwo) {
  const struct {
    int mode;
    int failing_create;
    int failing_print;
    bool closed;
  } cases[] = {
      {kReplayToPort, -1, 1, true},  {kReplayToPort, 0, -1, false},        {kReplayToFile, -1, 0, false},
      {kReplayToFile, 0, -1, false}, {kReplayCopyDocuments, -1, 1, true},
  };
  for (const auto& c : cases) {
    RecordingEngine engine;
    engine.failing_create = c.failing_create;
    engine.failing_print = c.failing_print;
    FakeReplayJob job(c.mode, {{0, 1, {{"C:\\SPOOL\\a.prn", 1, 0}}}, {1, 1, {{"C:\\SPOOL\\b.prn", 1, 0}}}});
    ReplayThreadProc(job, engine);
    EXPECT_EQ(job.abort_reason, 2) << c.mode;
    EXPECT_EQ(job.abort_code, kReplayEngineFailed) << c.mode;
    EXPECT_EQ(job.done_signals, 1) << c.mode;
    // After a failed create the log ends with that create, so `closed` is false there.
    EXPECT_EQ(!engine.calls.empty() && engine.calls.back() == "close", c.closed) << c.mode;
    EXPECT_EQ(job.live_props, 0) << c.mode;
  }
}

}  // namespace
}  // namespace jobkeep
