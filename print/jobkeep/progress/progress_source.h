// What the progress publication reads of a job and the commands it sends
// back: the job controller's locked accessors and its pause, resume and abort.
#pragma once

#include <string>

#include "platform/records.h"
#include "progress/progress_clock.h"

namespace jobkeep {

class ProgressSource {
 public:
  virtual ~ProgressSource() = default;
  // The spooler job id; 0 while the preview hold is on or no spooler document exists.
  virtual DWORD GetProgressJobId() = 0;
  virtual int IsPrintingDone() = 0;
  virtual DWORD ComputeProgress(ProgressReading& reading) = 0;
  virtual bool IsPaused() = 0;
  virtual int Pause() = 0;
  virtual int Resume() = 0;
  virtual void Abort(int reason, DWORD code) = 0;
  virtual std::string GetPrinterName() = 0;
  virtual std::string GetOutputName() = 0;
  virtual std::string GetDocumentName() = 0;
  virtual void GetPaperInfo(WORD* paper_size, WORD* media_type, WORD* default_source) = 0;
  virtual SYSTEMTIME GetSpoolStartTime() = 0;
};

}  // namespace jobkeep
