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

// Why the output can never be a file, in words: it is a folder, or a name
// on its way is a file. Empty when it can be one (also where a folder on its
// way is missing: writing it then fails in words). Told by the names'
// attributes alone: opening a pipe would wait for its reader.
std::string NoFileProblem(const std::string& output) {
  const DWORD attributes = GetFileAttributesA(output.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return "the output '" + output + "' is a folder, not a file";
  for (std::size_t slash = output.find_last_of("\\/"); slash != std::string::npos && slash > 0;
       slash = output.find_last_of("\\/", slash - 1)) {
    const std::string folder = output.substr(0, slash);
    const DWORD folder_attributes = GetFileAttributesA(folder.c_str());
    if (folder_attributes == INVALID_FILE_ATTRIBUTES) continue;
    if (folder_attributes & FILE_ATTRIBUTE_DIRECTORY) break;
    return "the output '" + output + "' cannot be a file: '" + folder + "' on its way is a file, not a folder";
  }
  return {};
}

// The Windows path of the file that the output names: the output itself, or
// for a link the file it leads to, so that the link is kept and that file
// replaced. A link that leads out of the machine's drives is replaced itself,
// as a rename can only reach the drives.
std::string FileNamedBy(const std::string& output, const std::filesystem::path& host) {
  std::error_code failure;
  if (!std::filesystem::is_symlink(host, failure)) return output;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(host, failure);
  if (failure) return output;
  const auto windows = platform::WindowsPathFromHostPath(resolved);
  return windows ? *windows : output;
}

// Cancels the job unless it already left the queue, and waits until it has
// left, so that none of its bytes reach the output afterwards; false when it
// is still listed. `sent`, when given, takes how many of its bytes had
// reached the port, where the spooler kept its ending.
bool CancelJob(const std::string& printer_name, DWORD job, std::optional<std::uint64_t>* sent = nullptr) {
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
  if (platform::TakeJobEnding(job, ending) && sent) *sent = ending.bytes_printed;  // nobody else waits for it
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
  printer_ = job.printer;
  const bool replaceable = job.output_kind == kSpooler || job.output_kind == kFile || job.output_kind == kAppend;
  const bool file = !job.output_file.empty() && replaceable && !IsPortName(job.output_file);
  if (file) {
    error = NoFileProblem(job.output_file);
    if (!error.empty()) return false;
  }
  const auto host = file ? platform::HostPathFromWindowsPath(job.output_file, true) : std::nullopt;
  std::error_code failure;
  // A device or a pipe is written in place; the engine's own open of one
  // may wait for a reader, which a held-off stop would never end.
  const bool in_place = host && std::filesystem::exists(*host, failure) && !std::filesystem::is_regular_file(*host, failure);
  if (in_place && job.output_kind != kSpooler) return true;
  // A name that maps nowhere is the engine's to refuse.
  if (!host && job.output_kind != kSpooler) return true;
  // From the print's start to its end a stop signal is held off: its
  // default action would leave the temporary behind, or a spooled job, whole,
  // to be sent into it, or on to the printer's port, by the machine's sender
  // after this process is gone.
  spooled_ = job.output_kind == kSpooler;
  job_before_ = platform::LastJobStartedByThisProcess();
  stop_.emplace();
  if (host) {
    replaced_ = FileNamedBy(job.output_file, *host);
    if (!in_place) {
      const std::size_t slash = replaced_.find_last_of("\\/");
      const std::string folder = slash == std::string::npos ? std::string() : replaced_.substr(0, slash + 1);
      const std::string name = slash == std::string::npos ? replaced_ : replaced_.substr(slash + 1);
      temporary_ = folder + "~" + name + "." + std::to_string(GetCurrentProcessId()) + ".part";
      DeleteFileA(temporary_.c_str());  // an earlier run's leftover of this process id
      if (job.output_kind == kAppend && std::filesystem::exists(*host, failure) &&
          !CopyFileA(job.output_file.c_str(), temporary_.c_str(), FALSE)) {
        error = "cannot copy '" + job.output_file + "' to append to it: " + toolsupport::ErrorWords(GetLastError());
        return false;
      }
      // The engine's file output opens its file after rules that lose why a
      // file cannot be made: it is made here first, its reason in words.
      if (job.output_kind != kSpooler && GetFileAttributesA(temporary_.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const HANDLE made =
            CreateFileA(temporary_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (made == INVALID_HANDLE_VALUE) {
          error = "cannot write the output '" + job.output_file + "': " + toolsupport::ErrorWords(GetLastError());
          return false;
        }
        CloseHandle(made);
      }
    }
    target_ = job.output_file;
    in_place_ = in_place;
    job.output_named = job.output_file;
    if (!temporary_.empty()) job.output_file = temporary_;
  }
  // A direct printer's document goes to the port within the engine's writes,
  // which the watch ends on a stop or a stall.
  if (spooled_) watch_.emplace(job.printer, kStallSeconds, &*stop_);
  return true;
}

void WholeOutput::PrintReturned(bool printed, std::string& error) {
  if (!watch_) return;
  const auto cancelled = watch_->Finish();
  watch_.reset();
  if (printed || !cancelled || cancelled->outcome != toolsupport::JobOutcome::kStillQueued) return;
  const DWORD job = platform::LastJobStartedByThisProcess();
  error = Unprinted(printer_, job, *cancelled) + "; the print cancelled it";
  if (!target_.empty()) error = "the spooler did not write '" + target_ + "': " + error;
  if (!temporary_.empty()) error += "; the earlier file is left as it was";
}

bool WholeOutput::Commit(std::string& error) {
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
      error = Unprinted(printer_, job, report);
      if (!target_.empty()) error = "the spooler did not write '" + target_ + "': " + error;
      if (report.outcome != toolsupport::JobOutcome::kCancelled)
        error += CancelJob(printer_, job) ? "; the print cancelled it"
                                          : "; it is still queued after the print cancelled it";
      if (!temporary_.empty()) error += "; the earlier file is left as it was";
      Remove();
      return false;
    }
  }
  // Written in place: whole once its job printed.
  if (temporary_.empty()) return true;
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
  if (!MoveFileExA(temporary_.c_str(), replaced_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = "cannot write '" + target_ + "': " + toolsupport::ErrorWords(GetLastError());
    return false;
  }
  temporary_.clear();
  return true;
}

int WholeOutput::StopSignal() const { return stop_ ? stop_->Caught() : 0; }

int WholeOutput::Abandon() {
  Remove();
  return Close();
}

std::string WholeOutput::StoppedWords(int signal) const {
  std::string words = "stopped by " + toolsupport::SignalName(signal) + " while printing";
  if (job_cancelled_) words += "; its job " + std::to_string(job_cancelled_) + " on '" + printer_ + "' was cancelled";
  // What the spooler wrote in place before the cancel stays where it went.
  if (in_place_) return words;
  // Printed at the printer's port: what reached it before the cancel was sent on.
  if (target_.empty()) {
    if (!job_cancelled_) return words + "; nothing was sent to the printer";
    if (!cancelled_bytes_) return words;
    if (*cancelled_bytes_ == 0) return words + " and nothing reached its port";
    return words + "; " + toolsupport::Counted(*cancelled_bytes_, "byte") + " of it had reached its port";
  }
  return words + (job_cancelled_ ? " and" : ";") + " nothing was written to '" + target_ + "'";
}

int WholeOutput::Close() {
  watch_.reset();
  return stop_ ? stop_->Close() : 0;
}

DWORD WholeOutput::SpooledJob() const {
  if (!spooled_ || job_settled_) return 0;
  const DWORD last = platform::LastJobStartedByThisProcess();
  return last != job_before_ ? last : 0;
}

void WholeOutput::Remove() {
  platform::PreserveLastError keep;
  // A failed print's document may still wait in the queue, or its last bytes
  // be on their way to the temporary: its job goes first.
  if (const DWORD job = SpooledJob()) {
    CancelJob(printer_, job, &cancelled_bytes_);
    job_settled_ = true;
    job_cancelled_ = job;
  }
  if (temporary_.empty()) return;
  DeleteFileA(temporary_.c_str());
  temporary_.clear();
}

}  // namespace replayhost
