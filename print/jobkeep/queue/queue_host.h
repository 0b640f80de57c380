// What the job queue needs of the program around it: the job-control
// mailbox, the printer's spooler status, the program's row strings and the
// start-up's mutexes. ProgramQueueHost gives the real ones.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bindings/job_control_module.h"
#include "output/spool_io.h"
#include "platform/win_types.h"
#include "startup/queue_mutexes.h"

namespace jobkeep {

class QueueHost {
 public:
  virtual ~QueueHost() = default;
  // 1 with the mailbox's command and signed index; 0 when nothing was read.
  virtual int ReadMailbox(int* command, int* index) = 0;
  // The printer's level-2 status word; 0 when it cannot be read.
  virtual DWORD GetPrinterStatus() = 0;
  // A string of the program's resources; empty when it is missing.
  virtual std::string LoadText(UINT id) = 0;
  // The queue is empty: the start-up's mutexes go before the workers end.
  virtual void ReleaseMutexes() = 0;
  // Held from a rescan until the mutexes are released when that rescan
  // closes the queue: a program started for the port meanwhile waits for it
  // before it tries the instance guard (see CQueueMutexes).
  virtual void HoldHandOver() {}
  virtual void EndHandOver() {}
  // A word for a person at a shell: a job removed unprinted, a journal left
  // unread. The program writes it as one line on standard error.
  virtual void Report(const std::string& line) {}
  // The queue window's handle as uictl names it (8 hexadecimal digits);
  // empty when there is no window.
  virtual std::string QueueWindowHandle() { return {}; }
};

class ProgramQueueHost final : public QueueHost {
 public:
  // `mutexes` (the start-up's, or nullptr) gives the hand-over.
  ProgramQueueHost(const char* printer, HMODULE resources, SpoolIoSource spool, std::function<void()> release_mutexes,
                   CQueueMutexes* mutexes = nullptr);
  int ReadMailbox(int* command, int* index) override;
  DWORD GetPrinterStatus() override;
  std::string LoadText(UINT id) override;
  void ReleaseMutexes() override;
  void HoldHandOver() override;
  void EndHandOver() override;
  void Report(const std::string& line) override;
  std::string QueueWindowHandle() override;

 private:
  std::string printer_;
  HMODULE resources_;
  SpoolIoSource spool_;
  std::function<void()> release_mutexes_;
  CQueueMutexes* mutexes_;
  CJobControlModule mailbox_;
  // The resource module's strings, loaded once: each refresh asks for the
  // same few for every row.
  std::map<UINT, std::string> texts_;
};

}  // namespace jobkeep
