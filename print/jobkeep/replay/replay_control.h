// What the replay thread asks of the job controller. Every call locks the
// controller itself; the replay engine is called without any lock of ours.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bindings/print_props_module.h"
#include "bindings/replay_module.h"
#include "platform/clock.h"

namespace jobkeep {

// The texts of a ReplayDocInfo; a missing data type is a NULL pointer.
struct ReplayDocText {
  std::string document_name;
  std::string output_name;
  std::string datatype;
  bool has_datatype = false;
  ReplayDocInfo Info() const {
    return ReplayDocInfo{18, document_name.c_str(), output_name.c_str(), has_datatype ? datatype.c_str() : nullptr, 0};
  }
};

// Replay modes.
constexpr int kReplayToPort = 0;
constexpr int kReplayToFile = 1;
constexpr int kReplayCopyDocuments = 2;

class ReplayControl {
 public:
  virtual ~ReplayControl() = default;

  // Rendezvous: 0 when the controller is shutting down.
  virtual int WaitReplayStart() = 0;
  virtual void SignalReplayDone() = 0;
  virtual void Abort(int reason, DWORD code) = 0;
  // Called before a failed run aborts the job: the replay engine's last
  // status (0 when the engine did not fail), kept with the abort's sheet;
  // when the engine could not open its output, the system's error for it
  // (else 0) and that output's name.
  virtual void NoteReplayFailure(int engine_status, DWORD output_error, const std::string& output) {}

  // The preview before printing: 0 to go on, else the run's result (1 the
  // preview was cancelled, 0x8000 out of memory).
  virtual bool IsPreviewRequested() = 0;
  virtual DWORD RunPreview() = 0;
  virtual void EndPreviewHold() = 0;

  virtual ReplayJobHandle GetReplayJob() = 0;
  virtual int GetReplayMode() = 0;
  // Waits until the output side or the job's state moves on, at most
  // `timeout_ms`: the wait between two asks of a cursor that answered "not now".
  virtual void WaitForOutput(DWORD timeout_ms) { Sleep(timeout_ms); }
  // The replay pass cursor.
  virtual WORD NextReplaySheet() = 0;
  virtual WORD NextReplayPass() = 0;
  virtual int GetReplaySheet() = 0;
  virtual DWORD GetReplayCopies() = 0;
  virtual DWORD GetReplayPosition() = 0;
  virtual int GetTileCount() = 0;
  // The current sheet's print properties (owned by the sheet), or 0.
  virtual HGLOBAL GetCurrentSheetProps() = 0;
  virtual bool GetCurrentJournals(std::vector<ReplayJournalHandle>* journals) = 0;
  // The document of the replay cursor's pass (or of the job for a file port).
  virtual bool GetDocInfo(ReplayDocText* text) = 0;
  virtual void ResetCopyProgress() = 0;
  virtual void CompleteCopies() = 0;
  virtual void CountReplayDocument() = 0;
  // A second binding of the print-properties library for the job's printer.
  virtual std::unique_ptr<CPrintPropsModule> NewPrintPropsModule() = 0;
};

}  // namespace jobkeep
