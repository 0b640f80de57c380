// A controller double for the output thread: a scripted list of sheets and
// their passes (page-data name and copies), abort and printer-error state, and
// a log of what the thread counted.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "output/output_control.h"
#include "sequencing/pass_cursor.h"

namespace jobkeep::testing {

// Plays the job side of an output thread from a script and records what the thread reports back.
// NextOutputSheet and NextOutputPass move two cursors, both starting at -1, over the scripted
// sheets, and the getters for copies, sheet and page-data name read wherever those cursors stand.
// A sheet must therefore be entered before NextOutputPass, GetCurrentSheet or GetPageDataName
// index the list. One mutex guards the cursors and the abort state, while the counters are atomics
// that a test can read during the run. Once aborted, the job hands out no further sheet or pass.
struct ScriptedPass {
  std::string name;
  DWORD copies;
};
struct ScriptedSheet {
  int sheet;
  std::vector<ScriptedPass> passes;
};

class FakeOutputJob : public OutputControl {
 public:
  explicit FakeOutputJob(std::vector<ScriptedSheet> sheets) : sheets_(std::move(sheets)) {}

  // Settings the test may change before the run.
  int port_class = -1;
  DWORD output_flags = 0;
  bool cancels = true;
  int output_mode = 0;
  int starts = 1;                        // WaitOutputStart answers 1 this many times
  std::atomic<int> wait_answers{0};      // NextOutputPass answers 1 this many times first
  std::atomic<bool> pass_complete{true};

  // What the thread did.
  std::atomic<int> copies_sent{0};
  std::atomic<int> rounds_drained{0};
  std::atomic<int> done_signals{0};
  std::atomic<int> printer_errors{0};
  std::atomic<int> pass_complete_asks{0};
  std::atomic<int> next_pass_asks{0};
  std::atomic<DWORD> spooler_job_id{0};
  int abort_reason = -1;
  DWORD abort_code = 0;

  // Counts down on each call: with starts at 1 the first call answers 1 and the later ones 0.
  int WaitOutputStart() override { return starts-- > 0 ? 1 : 0; }
  void SignalOutputDone() override { ++done_signals; }
  bool IsAborting() override {
    std::lock_guard<std::mutex> hold(mutex_);
    return aborting_;
  }
  void Abort(int reason, DWORD code) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // The first abort wins; a later reason or code is dropped.
    if (aborting_) return;
    aborting_ = true;
    abort_reason = reason;
    abort_code = code;
  }
  DWORD GetAbortCode() override {
    std::lock_guard<std::mutex> hold(mutex_);
    return aborting_ ? abort_code : 0;
  }
  DWORD GetFlags() override { return 0x01; }
  int GetOutputMode() override { return output_mode; }
  void SetPrinterError() override { ++printer_errors; }
  std::string GetPrinterName() override { return "Demo Printer"; }
  std::string GetOutputName() override { return "LPT1:"; }
  std::string GetDocumentName() override { return "doc"; }
  int GetPortClass() override { return port_class; }
  DWORD GetOutputFlags() override { return output_flags; }
  bool CancelsSpoolerJob() override { return cancels; }
  void SetSpoolerJobId(DWORD id) override { spooler_job_id = id; }

  // Looking ahead before moving keeps the cursor on the last sheet, so two sheets answer go, go,
  // no more. Putting pass_ back to -1 lets the next NextOutputPass enter the new sheet's first
  // pass.
  WORD NextOutputSheet() override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (aborting_ || sheet_ + 1 >= static_cast<int>(sheets_.size())) return kStepNoMore;
    ++sheet_;
    pass_ = -1;
    return kStepGo;
  }
  WORD NextOutputPass() override {
    ++next_pass_asks;
    // Wait answers are used up before the abort state is looked at: with wait_answers at 2, even
    // an aborted job answers kStepWait twice.
    if (wait_answers > 0) {
      --wait_answers;
      return kStepWait;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    if (aborting_ || pass_ + 1 >= static_cast<int>(sheets_[sheet_].passes.size())) return kStepNoMore;
    ++pass_;
    return kStepGo;
  }
  DWORD GetPassCopies() override {
    std::lock_guard<std::mutex> hold(mutex_);
    // Before the first pass of a sheet there is nothing to copy, so the answer is 0.
    return pass_ >= 0 && sheet_ >= 0 ? sheets_[sheet_].passes[pass_].copies : 0;
  }
  int GetCurrentSheet() override {
    std::lock_guard<std::mutex> hold(mutex_);
    return sheets_[sheet_].sheet;
  }
  bool GetPageDataName(std::string* name) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // In copy-document mode a sheet's page data is its first pass's.
    *name = sheets_[sheet_].passes[pass_ < 0 ? 0 : pass_].name;
    return !name->empty();
  }
  bool IsPassComplete() override {
    ++pass_complete_asks;
    return pass_complete;
  }
  void CountCopySent() override { ++copies_sent; }
  bool HasUndrainedRound() override { return true; }
  void CountRoundDrained() override { ++rounds_drained; }
  void SetOutputProgress(DWORD) override {}

 private:
  std::mutex mutex_;
  std::vector<ScriptedSheet> sheets_;
  int sheet_ = -1;
  int pass_ = -1;
  bool aborting_ = false;
};

}  // namespace jobkeep::testing
