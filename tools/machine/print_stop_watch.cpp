#include "tools/machine/print_stop_watch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/toolsupport/counted_nouns.h"
#include "common/toolsupport/opened_printer.h"
#include "common/toolsupport/print_job_wait.h"
#include "platform/last_error.h"
#include "platform/spooler/spooler.h"

namespace machine_tool {
namespace {

constexpr auto kLookInterval = std::chrono::milliseconds(50);

// The job's state and the bytes its port took, as the spooler shows it;
// false once it left the queue, or with `unreadable` set when the queue
// cannot be read.
bool ViewJob(const std::string& printer_name, DWORD job, DWORD& status, DWORD& printed, DWORD& unreadable) {
  const toolsupport::OpenedPrinter printer(printer_name);
  unreadable = printer.get() ? ERROR_SUCCESS : GetLastError();
  std::vector<BYTE> buffer(sizeof(JOB_INFO_1A) + 4096);
  for (int attempt = 0; printer.get() && attempt < 4; ++attempt) {
    DWORD needed = 0;
    if (GetJobA(printer.get(), job, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) {
      JOB_INFO_1A info;
      std::memcpy(&info, buffer.data(), sizeof info);
      status = info.Status;
      printed = info.PagesPrinted;  // a document of bare writes counts bytes
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER) {
      if (error != ERROR_INVALID_PARAMETER) unreadable = error;  // not "no such job"
      break;
    }
    buffer.assign(needed, 0);
  }
  return false;
}

}  // namespace

PrintStopWatch::PrintStopWatch(toolsupport::StopSignalScope& stop, HANDLE writing, const std::string& printer_name,
                               const std::string& shown, DWORD job, bool direct, bool held)
    : writing_handle_(writing),
      printer_name_(printer_name),
      shown_(shown),
      job_(job),
      direct_(direct),
      held_(held),
      stop_(stop),
      watcher_([this] { Watch(); }) {}

PrintStopWatch::~PrintStopWatch() {
  {
    std::lock_guard guard(lock_);
    finish_ = true;
  }
  finish_changed_.notify_all();
  watcher_.join();
  if (const int signal = stop_.Close()) Stopped(signal);
}

BOOL PrintStopWatch::EndDocument() {
  // A direct printer's end may wait for the printer to confirm it; what
  // passed to its port is told the same before and after.
  std::unique_lock guard(ending_document_, std::defer_lock);
  if (!direct_) guard.lock();
  const BOOL ended = EndDocPrinter(writing_handle_);
  std::lock_guard state(lock_);
  ended_ = ended;
  return ended;
}

void PrintStopWatch::Watch() {
  std::unique_lock guard(lock_);
  while (!finish_changed_.wait_for(guard, kLookInterval, [&] { return finish_; })) {
    if (const int signal = stop_.Caught()) {
      guard.unlock();
      Stopped(signal);
    }
  }
}

void PrintStopWatch::Stopped(int signal) {
  std::fprintf(stderr, "machine: %s\n", WhatTheStopLeaves(signal).c_str());
  std::fflush(stderr);
  toolsupport::EndAsSignalled(signal);
}

std::string PrintStopWatch::WhatTheStopLeaves(int signal) {
  const std::string stopped = "stopped by " + toolsupport::SignalName(signal);
  const std::string id = "job " + std::to_string(job_) + " on '" + shown_ + "'";
  if (direct_) {
    platform::DirectPortProgress progress;
    std::uint64_t passed = 0;
    if (platform::ReadDirectPortProgress(writing_handle_, progress))
      passed = progress.taken - std::min(progress.waiting, progress.taken);
    bool ended;
    {
      std::lock_guard guard(lock_);
      ended = ended_;
    }
    return stopped + ": " + id + " goes straight to the port (its printer prints directly): " +
           toolsupport::Counted(passed, "byte") + " passed to the port" + (ended ? "" : "; the rest will not print");
  }
  // Not while the document is being ended: what the end left decides.
  std::lock_guard ending(ending_document_);
  DWORD status = 0, printed = 0, unreadable = ERROR_SUCCESS;
  if (!ViewJob(printer_name_, job_, status, printed, unreadable)) {
    if (unreadable == ERROR_SUCCESS) return stopped + " once " + id + " had left the queue";
    return stopped + " while " + id + " was under way; its queue cannot be read: " +
           toolsupport::SpoolerErrorWords(unreadable);
  }
  if (status & JOB_STATUS_SPOOLING) {
    // Its writer gone, the document is dropped unfinished.
    return stopped + " while " + id + " was still being written: it will not print (its port took " +
           toolsupport::Counted(printed, "byte") + " of it)";
  }
  toolsupport::JobReport report;
  report.outcome = toolsupport::JobOutcome::kStopped;
  report.detail = toolsupport::SignalName(signal);
  report.printed = printed;
  return toolsupport::DescribeUnprintedJob(shown_, job_, report, {}) +
         (held_ ? "" : " and will print in its turn");
}

}  // namespace machine_tool
