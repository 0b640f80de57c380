// CQueueApp: the job-queue program's application. Start-up reads the
// command-line journal, takes the instance guard and the per-port mutex,
// retries deferred deletions, binds the sibling libraries, builds the job
// controller and the queue and runs the queue window; shutdown undoes it in
// order. The replay engine reports progress through the exported callback,
// which only the running application object may feed.
#pragma once

#include <memory>
#include <string>

#include "bindings/job_control_module.h"
#include "bindings/replay_module.h"
#include "bindings/spool_io_module.h"
#include "controller/job_controller.h"
#include "controller/replay_progress_export.h"
#include "platform/framework/app.h"
#include "startup/queue_mutexes.h"

namespace jobkeep {

class CQueueApp : public CWinApp {
 public:
  CQueueApp();
  ~CQueueApp() override;

  // FALSE in every case: the program ends when the queue window closes.
  BOOL InitInstance() override;
  int ExitInstance() override;

  void ReleaseMutexes();
  // Loads the library that catalogue string 20 of the printer names; 1.
  int LoadResourceLibrary(const char* printer_name);
  HMODULE GetResourceHandle() const;
  // ID_HELP runs the queue window's Help button.
  void OnHelp();

  // The replay engine's progress report; 0 for any context but this object's.
  int SetReplayProgress(void* context, const ProgressPair* copies, const ProgressPair* bands, DWORD bytes);

  DECLARE_MESSAGE_MAP()

 private:
  void RunQueue(class CJournal& journal, const std::string& output_name, const char* printer_name);
  BOOL RefuseStart(const std::string& command_line, int journal_status);
  BOOL RefuseStartBecause(const std::string& why);

  CQueueMutexes mutexes_;
  std::unique_ptr<CSpoolIoModule> spool_;
  std::unique_ptr<CJobControlModule> mailbox_;
  std::unique_ptr<CReplayModule> replay_;
  std::unique_ptr<CJobController> controller_;
  HMODULE resource_module_ = nullptr;
  bool start_refused_ = false;
};

}  // namespace jobkeep
