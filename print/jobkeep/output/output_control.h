// What the output thread asks of the job controller. Every call locks the
// controller itself; the thread holds no lock of its own across its waits.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/win_types.h"

namespace jobkeep {

class OutputControl {
 public:
  virtual ~OutputControl() = default;

  // Rendezvous: 0 when the controller is shutting down.
  virtual int WaitOutputStart() = 0;
  virtual void SignalOutputDone() = 0;

  virtual bool IsAborting() = 0;
  virtual void Abort(int reason, DWORD code) = 0;
  // The abort code while aborting, else 0.
  virtual DWORD GetAbortCode() = 0;
  virtual DWORD GetFlags() = 0;
  // 2 in copy-document mode, else 0.
  virtual int GetOutputMode() = 0;
  virtual void SetPrinterError() = 0;
  // Why the printer error came: the output that could not be written, the
  // system's error (0 when none was given) and the spooler's words for it;
  // said to a person at a shell.
  virtual void NotePortError(const std::string& output, DWORD error, const std::string& words) {
    (void)output, (void)error, (void)words;
  }
  // Stops here while the job is paused. Called only between transport calls
  // and outside every lock.
  virtual void PassPauseGate() {}
  // Waits until the replay side reports progress, at most `timeout_ms`.
  virtual void WaitForReplay(DWORD timeout_ms) { Sleep(timeout_ms); }
  // The longest wait for data between two looks: short while progress is
  // only found by looking, longer when the replay side signals it.
  virtual DWORD MaxReplayWait() { return 10; }

  // The writer's settings.
  virtual std::string GetPrinterName() = 0;
  virtual std::string GetOutputName() = 0;
  virtual std::string GetDocumentName() = 0;
  virtual int GetPortClass() = 0;
  virtual DWORD GetOutputFlags() = 0;
  virtual bool CancelsSpoolerJob() = 0;
  virtual void SetSpoolerJobId(DWORD id) = 0;

  // The output pass cursor.
  virtual WORD NextOutputSheet() = 0;
  virtual WORD NextOutputPass() = 0;
  virtual DWORD GetPassCopies() = 0;
  virtual int GetCurrentSheet() = 0;
  // The page-data name of the current pass (or job round); false on failure.
  virtual bool GetPageDataName(std::string* name) = 0;
  // Whether the replay side has written all of the current pass (or sheet).
  virtual bool IsPassComplete() = 0;
  virtual void CountCopySent() = 0;
  // The copy just counted ends at the document's present byte count in
  // spooler document `document`; its last bytes are still in the writer,
  // which hands them on (EndCopy) only after this call.
  virtual void NoteCopyEnd(DWORD document) { (void)document; }
  // Whether the replay has closed more documents than the output has finished.
  virtual bool HasUndrainedRound() = 0;
  virtual void CountRoundDrained() = 0;
  virtual void SetOutputProgress(DWORD bytes) = 0;

  // Delivery: a sheet's files are freed only once the spooler has its data.
  // The writer's document has taken `length` more bytes.
  virtual void CountBytesTaken(DWORD length) { (void)length; }
  // The spooler has printed `printed` bytes of the writer's document.
  virtual void NoteDelivered(std::uint64_t printed) { (void)printed; }
  // The writer's document was ended; `whole` when the spooler keeps all of
  // it (false when it was cancelled).
  virtual void NoteDocumentEnded(bool whole) { (void)whole; }
};

}  // namespace jobkeep
