#include "whole_output.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/asciicase/ascii_case.h"
#include "common/toolsupport/counted_nouns.h"
#include "common/toolsupport/messages.h"
#include "common/toolsupport/opened_printer.h"
#include "common/toolsupport/print_job_wait.h"
#include "common/toolsupport/stop_signals.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/path_mapping.h"
#include "platform/processes.h"
#include "platform/spooler/spooler.h"

namespace replayhost {
namespace {

// Output kinds of the job (see Job::output_kind).
constexpr DWORD kSpooler = 1, kFile = 3, kAppend = 4;
// How long a spooled document's job may make no progress (its bytes and its
// state stand still, and so do those of the jobs ahead of it, as behind a job
// that holds the port and takes nothing) before the print gives up on it.
constexpr int kStallSeconds = 120;
// How long a cancelled job may take to leave the queue.
constexpr auto kCancelWait = std::chrono::seconds(30);

// Whether the spooler takes the name as one of its ports rather than a file.
bool IsPortName(const std::string& name) {
  DWORD needed = 0, count = 0;
  EnumPortsA(nullptr, 1, nullptr, 0, &needed, &count);
  std::string buffer(needed, '\0');
  if (needed == 0 || !EnumPortsA(nullptr, 1, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed, &count))
    return false;
  const auto* ports = reinterpret_cast<const PORT_INFO_1A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    const std::string port = ports[i].pName ? ports[i].pName : "";
    if (status::EqualNoCase(port, name) || status::EqualNoCase(port, name + ":"))
      return true;
  }
  return false;
}

// Cancels the job unless it already left the queue, and waits until it has
// left, so that none of its bytes reach the output afterwards; false when it
// is still listed.
bool CancelJob(const std::string& printer_name, DWORD job) {
  bool gone = false;
  {
    const toolsupport::OpenedPrinter printer(printer_name);
    if (!printer.get()) return false;
    SetJobA(printer.get(), job, 0, nullptr, JOB_CONTROL_CANCEL);
    for (const auto deadline = std::chrono::steady_clock::now() + kCancelWait;;) {
      platform::WaitForDespooling(100);
      DWORD needed = 0;
      if (!GetJobA(printer.get(), job, 1, nullptr, 0, &needed) && GetLastError() == ERROR_INVALID_PARAMETER) {
        gone = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  platform::JobEnding ending;
  platform::TakeJobEnding(job, ending);  // nobody else waits for it
  return gone;
}

// Why the job did not print, in words.
std::string Unprinted(const std::string& printer, DWORD job, const toolsupport::JobReport& report) {
  const std::string id = "job " + std::to_string(job) + " on '" + printer + "'";
  switch (report.outcome) {
    case toolsupport::JobOutcome::kFailed: return id + " is in error: " + report.detail;
    case toolsupport::JobOutcome::kStillQueued:
      return id + " made no progress for " + std::to_string(kStallSeconds) + " s (" +
             toolsupport::Counted(report.printed, "byte") + " printed): " + report.detail;
    case toolsupport::JobOutcome::kStopped: return id + " was still queued when " + report.detail + " stopped the print";
    case toolsupport::JobOutcome::kCancelled:
    case toolsupport::JobOutcome::kPrinted: break;
  }
  return id + " did not print: " + report.detail;
}

}  // namespace

WholeOutput::~WholeOutput() { Remove(); }

bool WholeOutput::Begin(Job& job, std::string& error) {
  const bool replaceable = job.output_kind == kSpooler || job.output_kind == kFile || job.output_kind == kAppend;
  if (job.output_file.empty() || !replaceable || IsPortName(job.output_file)) return true;
  const auto host = platform::HostPathFromWindowsPath(job.output_file, true);
  std::error_code failure;
  // A name that maps nowhere is the engine's to refuse; a device is written in place.
  if (!host || (std::filesystem::exists(*host, failure) && !std::filesystem::is_regular_file(*host, failure)))
    return true;
  const std::size_t slash = job.output_file.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string() : job.output_file.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? job.output_file : job.output_file.substr(slash + 1);
  std::string temporary = folder + "~" + name + "." + std::to_string(GetCurrentProcessId()) + ".part";
  DeleteFileA(temporary.c_str());  // an earlier run's leftover of this process id
  if (job.output_kind == kAppend && std::filesystem::exists(*host, failure) &&
      !CopyFileA(job.output_file.c_str(), temporary.c_str(), FALSE)) {
    const DWORD code = GetLastError();
    DeleteFileA(temporary.c_str());
    error = "cannot copy '" + job.output_file + "' to append to it: " + toolsupport::ErrorWords(code);
    return false;
  }
  target_ = job.output_file;
  temporary_ = std::move(temporary);
  spooled_ = job.output_kind == kSpooler;
  printer_ = job.printer;
  job_before_ = platform::LastJobStartedByThisProcess();
  // From the document's start to its job's end a stop signal is held off:
  // its default action would leave the job, whole, to be sent into the
  // temporary by the machine's sender after this process is gone.
  if (spooled_) stop_.emplace();
  job.output_file = temporary_;
  return true;
}

bool WholeOutput::Commit(std::string& error) {
  if (temporary_.empty()) return true;
  // The document may wait in the queue behind other jobs of the port: it is
  // done once its own job printed and left the queue.
  if (const DWORD job = SpooledJob()) {
    toolsupport::JobWaitOptions options;
    options.stall_seconds = kStallSeconds;
    options.jobs_ahead_count = true;
    options.stop = stop_ ? &*stop_ : nullptr;
    const toolsupport::JobReport report = toolsupport::WaitForPrintJob(printer_, job, options);
    job_settled_ = true;
    if (report.outcome != toolsupport::JobOutcome::kPrinted) {
      error = "the spooler did not write '" + target_ + "': " + Unprinted(printer_, job, report);
      if (report.outcome != toolsupport::JobOutcome::kCancelled)
        error += CancelJob(printer_, job) ? "; the print cancelled it"
                                          : "; it is still queued after the print cancelled it";
      error += "; the earlier file is left as it was";
      Remove();
      return false;
    }
  }
  if (const int signal = StopSignal()) {
    // Stopped as the job ended: the print ends unfinished all the same.
    error = "stopped by " + toolsupport::SignalName(signal) + "; the earlier file '" + target_ + "' is left as it was";
    Remove();
    return false;
  }
  if (GetFileAttributesA(temporary_.c_str()) == INVALID_FILE_ATTRIBUTES) {
    error = "the print wrote nothing to '" + target_ + "'";
    return false;
  }
  if (!MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = "cannot write '" + target_ + "': " + toolsupport::ErrorWords(GetLastError());
    return false;
  }
  temporary_.clear();
  stop_.reset();
  return true;
}

int WholeOutput::StopSignal() const { return stop_ ? stop_->Caught() : 0; }

int WholeOutput::Abandon() {
  Remove();
  const int signal = StopSignal();
  stop_.reset();
  return signal;
}

DWORD WholeOutput::SpooledJob() const {
  if (!spooled_ || job_settled_) return 0;
  const DWORD last = platform::LastJobStartedByThisProcess();
  return last != job_before_ ? last : 0;
}

void WholeOutput::Remove() {
  if (temporary_.empty()) return;
  platform::PreserveLastError keep;
  // A failed print's document may still wait in the queue, or its last bytes
  // be on their way to the temporary: its job goes first.
  if (const DWORD job = SpooledJob()) CancelJob(printer_, job);
  DeleteFileA(temporary_.c_str());
  temporary_.clear();
}

}  // namespace replayhost
