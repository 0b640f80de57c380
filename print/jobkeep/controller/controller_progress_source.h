// The job controller as the progress publication sees it.
#pragma once

#include "controller/job_controller.h"
#include "progress/progress_source.h"

namespace jobkeep {

// Adapts the job controller to the ProgressSource interface, so that progress code needs to know
// only the interface. It keeps no state or lock of its own: each call goes straight to the
// controller and sees its state at that moment, so two calls in a row may describe different
// moments.
class ControllerProgressSource final : public ProgressSource {
 public:
  explicit ControllerProgressSource(CJobController& controller) : controller_(controller) {}

  DWORD GetProgressJobId() override { return controller_.GetProgressJobId(); }
  int IsPrintingDone() override { return controller_.IsPrintingDone(); }
  DWORD ComputeProgress(ProgressReading& reading) override { return controller_.ComputeProgress(reading); }
  // Masks out the one bit; other state flags may be set at the same time.
  bool IsPaused() override { return (controller_.GetFlags() & kStatePaused) != 0; }
  int Pause() override { return controller_.Pause(); }
  int Resume() override { return controller_.Resume(); }
  void Abort(int reason, DWORD code) override { controller_.Abort(reason, code); }
  std::string GetPrinterName() override { return controller_.GetPrinterName(); }
  std::string GetOutputName() override { return controller_.GetOutputName(); }
  std::string GetDocumentName() override { return controller_.GetDocumentName(); }
  void GetPaperInfo(WORD* paper_size, WORD* media_type, WORD* default_source) override {
    controller_.GetPaperInfo(paper_size, media_type, default_source);
  }
  SYSTEMTIME GetSpoolStartTime() override { return controller_.GetSpoolStartTime(); }

 private:
  // Not owned: the controller must outlive this object.
  CJobController& controller_;
};

}  // namespace jobkeep
