// A document that a printer prints directly is written to the port within
// WritePrinter, which returns only once the port took the bytes: a port that
// takes none (a pipe nobody reads) would hold `machine print` for ever. The
// guard watches the tool's write calls from a thread of its own: once one has
// gone on for the time limit while the job's printed count stood still, it
// cancels the job, which ends the write; the tool then says so.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win_types.h"

namespace machine_tool {

class PortStallGuard {
 public:
  PortStallGuard(const std::string& printer_name, DWORD job, int stall_seconds);
  ~PortStallGuard();
  PortStallGuard(const PortStallGuard&) = delete;
  PortStallGuard& operator=(const PortStallGuard&) = delete;

  // Around each WritePrinter call.
  void WriteBegins();
  void WriteEnded();
  // The job was cancelled because the port took nothing for the time limit.
  bool GaveUp() const { return gave_up_; }
  // The job's printed bytes as last seen.
  std::uint64_t Printed() const { return printed_; }

 private:
  void Watch(std::string printer_name);

  const DWORD job_;
  const std::chrono::seconds limit_;
  std::mutex lock_;
  std::condition_variable stop_changed_;
  bool stop_ = false;
  bool writing_ = false;
  std::chrono::steady_clock::time_point write_began_{};
  std::atomic<bool> gave_up_{false};
  std::atomic<std::uint64_t> printed_{0};
  std::thread watcher_;
};

}  // namespace machine_tool
