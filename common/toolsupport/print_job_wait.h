// Waiting for a print job's outcome, for the tools that print: a tool must
// not claim a document printed while its job sits in error at the spooler.
//
// Options a printing command takes:
//   --no-wait          return once the document is spooled
//   --timeout SECONDS  stop waiting when the job has not moved on for so long
//                      (default 60; 1 to 86400)
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win_types.h"

namespace toolsupport {

class StopSignalScope;

struct JobWaitOptions {
  bool wait = true;
  int stall_seconds = 60;
  // Whether the jobs ahead of the job on its printer count: while they move
  // (their printed bytes or state change, or one leaves the queue), a job
  // that waits its turn behind them is not given up.
  bool jobs_ahead_count = false;
  // Where a stop signal ends the wait (kStopped); none when null.
  const StopSignalScope* stop = nullptr;
};

// Takes the wait options out of args, leaving the other words in order;
// false with a message when an option is malformed.
bool TakeJobWaitOptions(std::vector<std::string>& args, JobWaitOptions& options, std::string& error);

enum class JobOutcome {
  kPrinted,      // every byte reached the port and the job left the queue
  kFailed,       // the job is in error; `detail` holds its status text
  kCancelled,    // the job left the queue unprinted (cancelled, its printer removed, ...); `detail` says why
  kStillQueued,  // no progress within the time limit; `detail` says what holds it
  kStopped,      // a stop signal came while the job was queued; `detail` names it
};

struct JobReport {
  JobOutcome outcome = JobOutcome::kStillQueued;
  std::string detail;
  std::uint64_t printed = 0;  // bytes that reached the port, as last seen
};

// Waits for the job on the printer (opened by name here) to print, fail or
// be cancelled, or for the time limit without progress to pass.
JobReport WaitForPrintJob(const std::string& printer_name, DWORD job, const JobWaitOptions& options);

// Watches, from a thread of its own, the job of the document that this
// process starts next on the printer while a library writes it (the replay
// engine's print), and cancels that job once a stop signal is noted, or once
// neither it nor a job ahead of it moved for the time limit. A write that
// waits on the port (a direct printer's, for its turn or for a port that
// takes nothing) then fails with ERROR_PRINT_CANCELLED. A document still
// being spooled never waits on its port, and a job in error is left as it
// is: neither is given up.
class OwnJobWatch {
 public:
  // stop: where a stop signal is noted; none when null.
  OwnJobWatch(const std::string& printer_name, int stall_seconds, const StopSignalScope* stop);
  ~OwnJobWatch();  // stops watching
  OwnJobWatch(const OwnJobWatch&) = delete;
  OwnJobWatch& operator=(const OwnJobWatch&) = delete;

  // Stops watching; why the watch cancelled the job (kStopped, or
  // kStillQueued with what held it), nullopt when it did not.
  std::optional<JobReport> Finish();

 private:
  void Watch(const std::string& printer_name, int stall_seconds);

  const StopSignalScope* const stop_;
  const DWORD job_before_;
  std::mutex lock_;
  std::condition_variable ending_changed_;
  bool ending_ = false;
  std::optional<JobReport> cancelled_;
  std::thread watcher_;
};

// The words of an error of a spooler call: ErrorWords, naming the spool
// database where it is the file that cannot be read.
std::string SpoolerErrorWords(DWORD error);

// One line for a job that did not print, e.g.
//   job 3 on 'P' is in error: cannot open /x: Is a directory; it stays queued (...)
// The commands it suggests can be pasted as printed: the printer's name is
// quoted for the shell where it needs it.
std::string DescribeUnprintedJob(const std::string& printer_name, DWORD job, const JobReport& report,
                                 const JobWaitOptions& options);

}  // namespace toolsupport
