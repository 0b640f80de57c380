// The replay thread: for each job it walks the sheets and passes with the
// replay cursor and has the replay engine render them: one page-data
// document per pass for a printer port, one document for the whole job for a
// file port, one document per job round in copy-document mode.
#pragma once

#include <string>

#include "replay/replay_control.h"

namespace jobkeep {

// Results of a run.
constexpr DWORD kReplayOk = 0;
constexpr DWORD kReplayPreviewCancelled = 1;
constexpr DWORD kReplayNoMemory = 0x8000;
constexpr DWORD kReplayEngineFailed = 0x80000001;
constexpr DWORD kReplayFailed = 0x80000002;

class CReplayTask {
 public:
  CReplayTask(ReplayControl& job, CReplayModule& engine) : job_(job), engine_(engine) {}

  void Run();
  DWORD result() const { return result_; }
  // The engine's status when the run failed in the engine or in opening a
  // sheet's files, else 0.
  int engine_status() const { return engine_status_; }
  // When the engine could not open a document's output: the system's error
  // for it and the output's name; else 0 and empty.
  DWORD output_error() const { return output_error_; }
  const std::string& output() const { return output_; }

  // Each returns 1 when the result is 0.
  int PrintToPort();
  int PrintToFile();
  int PrintCopyDocuments();

 private:
  // The next sheet, waiting up to 1000 ms between asks while the cursor
  // answers "not ready".
  WORD NextSheet();
  bool SheetInputs(HGLOBAL* props, std::vector<ReplayJournalHandle>* journals);
  bool EngineFailed() {
    engine_status_ = engine_.ReplayGetLastStatus();
    return engine_status_ != 0;
  }
  // Creates the engine's document: false when the engine failed.
  bool CreateDoc(const ReplayDocInfo& info, HGLOBAL props);
  ReplaySheetInfo PassSheetInfo();
  int Finish() { return result_ == kReplayOk ? 1 : 0; }

  ReplayControl& job_;
  CReplayModule& engine_;
  DWORD result_ = kReplayOk;
  int engine_status_ = 0;
  DWORD output_error_ = 0;
  std::string output_;
  ReplayJobHandle replay_job_ = nullptr;
};

// The thread's body: one task per replay start until the controller quits.
int ReplayThreadProc(ReplayControl& job, CReplayModule& engine);

}  // namespace jobkeep
