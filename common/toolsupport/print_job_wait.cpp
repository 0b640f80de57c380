#include "common/toolsupport/print_job_wait.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "platform/last_error.h"
#include "platform/spooler/spooler.h"
#include "common/toolsupport/arguments.h"
#include "common/toolsupport/counted_nouns.h"
#include "common/toolsupport/messages.h"
#include "common/toolsupport/opened_printer.h"
#include "common/toolsupport/shell_words.h"
#include "common/toolsupport/stop_signals.h"

namespace toolsupport {
namespace {

using Clock = std::chrono::steady_clock;

struct JobView {
  DWORD status = 0;
  std::string status_text;
  std::uint64_t printed = 0;
  std::uint64_t size = 0;
};

// The job as the spooler shows it now; nullopt once it left the queue, or
// with `unreadable` set when the queue could not be read.
std::optional<JobView> ViewJob(HANDLE printer, DWORD job, DWORD& unreadable) {
  unreadable = ERROR_SUCCESS;
  std::vector<BYTE> buffer;
  DWORD needed = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (GetJobA(printer, job, 2, buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) {
      JOB_INFO_2A info;
      std::memcpy(&info, buffer.data(), sizeof info);
      JobView view;
      view.status = info.Status;
      view.status_text = info.pStatus ? info.pStatus : "";
      view.printed = info.PagesPrinted;
      view.size = info.Size;
      return view;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER) {
      if (error != ERROR_INVALID_PARAMETER) unreadable = error;  // not "no such job"
      return std::nullopt;
    }
    buffer.assign(needed, 0);
  }
  return std::nullopt;
}

// A job listed ahead of the job on its printer, as far as its moving goes.
struct JobAhead {
  DWORD id = 0;
  DWORD status = 0;
  std::uint64_t printed = 0;
  bool operator==(const JobAhead&) const = default;
};

// The jobs listed before the job on the printer, in queue order; nullopt when
// the queue cannot be read.
std::optional<std::vector<JobAhead>> JobsAhead(HANDLE printer, DWORD job) {
  std::vector<BYTE> buffer;
  DWORD needed = 0, count = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (EnumJobsA(printer, 0, 0xFFFFFFFF, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count)) {
      std::vector<JobAhead> ahead;
      for (DWORD i = 0; i < count; ++i) {
        JOB_INFO_1A info;
        std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
        if (info.JobId == job) break;
        ahead.push_back({info.JobId, info.Status, info.PagesPrinted});
      }
      return ahead;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    buffer.assign(needed, 0);
  }
  return std::nullopt;
}

bool PrinterPaused(HANDLE printer) {
  DWORD needed = 0;
  if (GetPrinterA(printer, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterA(printer, 2, buffer.data(), needed, &needed)) return false;
  PRINTER_INFO_2A info;
  std::memcpy(&info, buffer.data(), sizeof info);
  return (info.Status & PRINTER_STATUS_PAUSED) != 0;
}

// What holds a job that is still queued, in words: what the spooler says
// holds it (a pause, an earlier job, a port another job or program holds);
// with nothing said, the job holds its port, which takes no data.
std::string WhatHolds(const JobView& view, bool printer_paused) {
  if (view.status & JOB_STATUS_PAUSED) return "the job is paused";
  if (printer_paused) return "the printer is paused";
  if (view.status & JOB_STATUS_SPOOLING) return "the document is still being spooled";
  if (!view.status_text.empty()) return view.status_text;
  if (view.printed == 0) return "the port takes no data";
  return "the port stopped taking data";
}

// Whether a queued job, or where they count a job ahead of it, moved since
// the last look: its bytes (printed, or taken by the port of a printer that
// prints directly) or its state.
class QueueMovement {
 public:
  explicit QueueMovement(bool jobs_ahead_count) : jobs_ahead_count_(jobs_ahead_count) {}

  bool Moved(HANDLE printer, DWORD job, const JobView& view) {
    bool moved = !last_ || last_->printed != view.printed || last_->size != view.size || last_->status != view.status;
    last_ = view;
    if (jobs_ahead_count_) {
      // A queue that cannot be read this time says nothing of the jobs ahead.
      if (auto ahead = JobsAhead(printer, job)) {
        moved = moved || (last_ahead_ && *ahead != *last_ahead_);
        last_ahead_ = std::move(ahead);
      }
    }
    return moved;
  }

 private:
  const bool jobs_ahead_count_;
  std::optional<JobView> last_;
  std::optional<std::vector<JobAhead>> last_ahead_;
};

}  // namespace

std::string SpoolerErrorWords(DWORD error) {
  if (error == ERROR_FILE_CORRUPT) return "the spool database is damaged and cannot be read (error 1392)";
  return ErrorWords(error);
}

bool TakeJobWaitOptions(std::vector<std::string>& args, JobWaitOptions& options, std::string& error) {
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--no-wait") {
      options.wait = false;
    } else if (args[i] == "--timeout") {
      if (i + 1 >= args.size()) {
        error = "--timeout needs a number of seconds";
        return false;
      }
      auto seconds = ParseNumber(args[++i], "--timeout seconds", {1, 86400}, error);
      if (!seconds) return false;
      options.stall_seconds = static_cast<int>(*seconds);
    } else {
      rest.push_back(args[i]);
    }
  }
  args = std::move(rest);
  return true;
}

JobReport WaitForPrintJob(const std::string& printer_name, DWORD job, const JobWaitOptions& options) {
  JobReport report;
  OpenedPrinter printer(printer_name);
  if (!printer.get()) {
    report.outcome = JobOutcome::kCancelled;
    report.detail = "the printer went away";
    return report;
  }
  const auto stall_limit = std::chrono::seconds(options.stall_seconds);
  auto last_change = Clock::now();
  QueueMovement movement(options.jobs_ahead_count);
  for (;;) {
    platform::WaitForDespooling(100);
    if (options.stop && options.stop->Caught()) {
      report.outcome = JobOutcome::kStopped;
      report.detail = SignalName(options.stop->Caught());
      return report;
    }
    DWORD unreadable = ERROR_SUCCESS;
    auto view = ViewJob(printer.get(), job, unreadable);
    if (!view && unreadable != ERROR_SUCCESS) {
      // A queue that cannot be read says nothing of the job: no progress.
      if (Clock::now() - last_change >= stall_limit) {
        report.outcome = JobOutcome::kStillQueued;
        report.detail = "the queue cannot be read: " + SpoolerErrorWords(unreadable);
        return report;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    if (!view) {
      // Gone from the queue: the spooler kept how it ended. A job whose ending
      // was not kept is not called printed.
      platform::JobEnding ending;
      if (!platform::TakeJobEnding(job, ending)) {
        report.outcome = JobOutcome::kCancelled;
        report.detail = "it left the queue and the spooler kept no word of how it ended";
        return report;
      }
      report.printed = ending.bytes_printed;
      report.outcome = ending.printed ? JobOutcome::kPrinted : JobOutcome::kCancelled;
      if (!ending.printed) {
        report.detail = (ending.reason.empty() ? std::string("it was removed unprinted") : ending.reason) + "; " +
                        Counted(ending.bytes_printed, "byte") + " had been sent (error " +
                        std::to_string(ending.error) + ")";
      }
      return report;
    }
    report.printed = view->printed;
    if (view->status & JOB_STATUS_ERROR) {
      report.outcome = JobOutcome::kFailed;
      report.detail = view->status_text.empty() ? "the port failed" : view->status_text;
      return report;
    }
    if (movement.Moved(printer.get(), job, *view)) last_change = Clock::now();
    if (Clock::now() - last_change >= stall_limit) {
      report.outcome = JobOutcome::kStillQueued;
      report.detail = WhatHolds(*view, PrinterPaused(printer.get()));
      return report;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

OwnJobWatch::OwnJobWatch(const std::string& printer_name, int stall_seconds, const StopSignalScope* stop)
    : stop_(stop),
      job_before_(platform::LastJobStartedByThisProcess()),
      watcher_([this, printer_name, stall_seconds] { Watch(printer_name, stall_seconds); }) {}

OwnJobWatch::~OwnJobWatch() { Finish(); }

std::optional<JobReport> OwnJobWatch::Finish() {
  {
    std::lock_guard guard(lock_);
    ending_ = true;
  }
  ending_changed_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  std::lock_guard guard(lock_);
  return cancelled_;
}

void OwnJobWatch::Watch(const std::string& printer_name, int stall_seconds) {
  const OpenedPrinter printer(printer_name);
  if (!printer.get()) return;
  const auto stall_limit = std::chrono::seconds(stall_seconds);
  auto last_change = Clock::now();
  QueueMovement movement(true);
  DWORD job = 0;
  std::unique_lock guard(lock_);
  // As often as a direct document's writer looks at its job's row.
  while (!ending_changed_.wait_for(guard, std::chrono::milliseconds(50), [&] { return ending_; })) {
    guard.unlock();
    if (!job) {
      const DWORD last = platform::LastJobStartedByThisProcess();
      if (last != job_before_) job = last;
      last_change = Clock::now();
    }
    std::optional<JobReport> cancel;
    DWORD unreadable = ERROR_SUCCESS;
    const auto view = job ? ViewJob(printer.get(), job, unreadable) : std::nullopt;
    if (job && !view && unreadable == ERROR_SUCCESS) {
      guard.lock();
      break;  // it left the queue: nothing to cancel
    }
    if (job && stop_ && stop_->Caught()) {
      cancel = JobReport{JobOutcome::kStopped, SignalName(stop_->Caught())};
    } else if (job) {
      // A queue that cannot be read says nothing of the job: no progress.
      if (view && ((view->status & (JOB_STATUS_SPOOLING | JOB_STATUS_ERROR)) || movement.Moved(printer.get(), job, *view)))
        last_change = Clock::now();
      if (Clock::now() - last_change >= stall_limit) {
        cancel = view ? JobReport{JobOutcome::kStillQueued, WhatHolds(*view, PrinterPaused(printer.get())), view->printed}
                      : JobReport{JobOutcome::kStillQueued, "the queue cannot be read: " + SpoolerErrorWords(unreadable)};
      }
    }
    if (cancel) SetJobA(printer.get(), job, 0, nullptr, JOB_CONTROL_CANCEL);
    guard.lock();
    if (cancel) {
      cancelled_ = std::move(cancel);
      break;
    }
  }
}

std::string DescribeUnprintedJob(const std::string& printer_name, DWORD job, const JobReport& report,
                                 const JobWaitOptions& options) {
  const std::string id = "job " + std::to_string(job) + " on '" + printer_name + "'";
  const std::string printer = ShellWord(printer_name);
  const std::string queued = "; it stays queued (see `machine jobs " + printer + "`, `machine cancel-job " + printer +
                             " " + std::to_string(job) + "`)";
  switch (report.outcome) {
    case JobOutcome::kFailed: return id + " is in error: " + report.detail + queued;
    case JobOutcome::kCancelled: return id + " did not print: " + report.detail;
    case JobOutcome::kStillQueued:
      return id + " made no progress for " + std::to_string(options.stall_seconds) + " s (" +
             Counted(report.printed, "byte") + " printed): " + report.detail + queued;
    case JobOutcome::kStopped: return id + " was still queued when " + report.detail + " stopped the wait" + queued;
    case JobOutcome::kPrinted: break;
  }
  return id + " printed";
}

}  // namespace toolsupport
