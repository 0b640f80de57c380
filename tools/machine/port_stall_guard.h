// A document that a printer prints directly is written to the port within
// WritePrinter, which returns only once the port took the bytes: a port that
// takes none (a pipe nobody reads) would hold `machine print` for ever. The
// guard watches the tool's write calls from a thread of its own: once one has
// gone on for the time limit while the port did not move (it took no bytes and
// passed on none that it held), it cancels the job, which ends the write; the
// tool then says so. A port that moves is never given up: a pipe takes more
// only once its slow reader emptied a whole page, but its unread bytes fall.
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
  // writing: the handle whose WritePrinter calls write the document.
  PortStallGuard(HANDLE writing, const std::string& printer_name, DWORD job, int stall_seconds);
  ~PortStallGuard();
  PortStallGuard(const PortStallGuard&) = delete;
  PortStallGuard& operator=(const PortStallGuard&) = delete;

  // Around each WritePrinter call.
  void WriteBegins();
  void WriteEnded();
  // The job was cancelled because the port did not move for the time limit.
  bool GaveUp() const { return gave_up_; }
  // The bytes the port passed on: a pipe's reader read them (what it had not
  // read is taken back when the job is cancelled), a terminal sent them, any
  // other port took them.
  std::uint64_t PassedOn() const;

 private:
  void Watch(std::string printer_name);

  const HANDLE writing_handle_;
  const DWORD job_;
  const std::chrono::seconds limit_;
  std::mutex lock_;
  std::condition_variable stop_changed_;
  bool stop_ = false;
  bool writing_ = false;
  std::chrono::steady_clock::time_point write_began_{};
  std::atomic<bool> gave_up_{false};
  std::thread watcher_;
};

}  // namespace machine_tool
