// What the job queue asks of the job controller, and the adapter that puts
// the program's controller behind it. The queue runs on the user-interface
// thread; every call locks the controller itself.
#pragma once

#include <string>

#include "controller/job_controller.h"

namespace jobkeep {

class QueueController {
 public:
  virtual ~QueueController() = default;
  // 0 when the job could not be started; nullptr ends and joins the workers.
  virtual int StartJob(const char* journal_path) = 0;
  // 1 once every worker is done (the job is then closed).
  virtual int IsFinished() = 0;
  virtual void Abort(int reason, DWORD code) = 0;
  virtual int Pause() = 0;
  virtual int Resume() = 0;
  virtual int ClearPrinterError(DWORD retry) = 0;
  virtual int CanRestart() = 0;
  virtual int Restart() = 0;
  virtual int IsPrinterError() = 0;
  virtual DWORD GetFlags() = 0;
  virtual DWORD GetPagesDone() = 0;
  virtual DWORD GetPagesTotal() = 0;
  virtual void FollowSpoolerJob() = 0;
  // Why the running job is being aborted (for the line on standard error).
  virtual JobAbortNote GetAbortNote() { return {}; }
  // Why the last StartJob gave 0, in words; empty when that is not known.
  virtual std::string GetStartFailure() { return {}; }
  // The output and error of the running job's printer error.
  virtual PortErrorNote GetPortErrorNote() { return {}; }
  // Why the spooler holds the running or finished job's document in error;
  // empty when it does not.
  virtual std::string GetSpoolerJobError() { return {}; }
  // Sheets of which the finished job's output sent bytes to the spooler.
  virtual int GetSheetsSent() { return 0; }
  // What the spooler holds of the running job, or of the job finished last.
  virtual SheetDelivery GetSheetDelivery() { return {}; }
};

// The controller's flags the queue reads.
enum QueueControllerFlags : DWORD {
  kControllerPaused = 0x02,
  kControllerPrinterError = 0x08,
  kControllerReprintPending = 0x10,
  kControllerAborting = 0x20,
};

class JobControllerForQueue final : public QueueController {
 public:
  explicit JobControllerForQueue(CJobController& controller) : controller_(controller) {}
  int StartJob(const char* journal_path) override { return controller_.StartJob(journal_path); }
  int IsFinished() override { return controller_.IsFinished(); }
  void Abort(int reason, DWORD code) override { controller_.Abort(reason, code); }
  int Pause() override { return controller_.Pause(); }
  int Resume() override { return controller_.Resume(); }
  int ClearPrinterError(DWORD retry) override { return controller_.ClearPrinterError(retry); }
  int CanRestart() override { return controller_.CanRestart(); }
  int Restart() override { return controller_.Restart(); }
  int IsPrinterError() override { return controller_.IsPrinterError(); }
  DWORD GetFlags() override { return controller_.GetFlags(); }
  DWORD GetPagesDone() override { return controller_.GetPagesDone(); }
  DWORD GetPagesTotal() override { return controller_.GetPagesTotal(); }
  void FollowSpoolerJob() override { controller_.FollowSpoolerJob(); }
  JobAbortNote GetAbortNote() override { return controller_.GetAbortNote(); }
  std::string GetStartFailure() override { return controller_.GetStartFailure(); }
  PortErrorNote GetPortErrorNote() override { return controller_.GetPortErrorNote(); }
  std::string GetSpoolerJobError() override { return controller_.GetSpoolerJobError(); }
  int GetSheetsSent() override { return controller_.GetSheetsSent(); }
  SheetDelivery GetSheetDelivery() override { return controller_.GetSheetDelivery(); }

 private:
  CJobController& controller_;
};

}  // namespace jobkeep
