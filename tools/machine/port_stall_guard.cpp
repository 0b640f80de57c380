/*
 * Runs a watcher thread that samples the port's progress every 100 ms and cancels the print job
 * once a marked write has lasted the limit without movement. WriteBegins and WriteEnded feed it
 * the write state under lock_, which also covers stop_. The destructor raises stop_, wakes the
 * watcher and joins it.
 */
#include "tools/machine/port_stall_guard.h"

#include <algorithm>

#include "platform/spooler/spooler.h"

namespace machine_tool {
namespace {

constexpr auto kLookInterval = std::chrono::milliseconds(100);

}  // namespace

// watcher_ is declared last in the class, so the thread starts only after the fields it reads are
// built.
PortStallGuard::PortStallGuard(HANDLE writing, const std::string& printer_name, DWORD job, int stall_seconds)
    : writing_handle_(writing),
      job_(job),
      limit_(stall_seconds),
      watcher_([this, printer_name] { Watch(printer_name); }) {}

PortStallGuard::~PortStallGuard() {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  stop_changed_.notify_all();
  watcher_.join();
}

void PortStallGuard::WriteBegins() {
  std::lock_guard guard(lock_);
  writing_ = true;
  write_began_ = std::chrono::steady_clock::now();
}

void PortStallGuard::WriteEnded() {
  std::lock_guard guard(lock_);
  writing_ = false;
}

std::uint64_t PortStallGuard::PassedOn() const {
  platform::DirectPortProgress progress;
  if (!platform::ReadDirectPortProgress(writing_handle_, progress)) return 0;
  return progress.taken - std::min(progress.waiting, progress.taken);
}

void PortStallGuard::Watch(std::string printer_name) {
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  if (!OpenPrinterA(printer_name.c_str(), &printer, &defaults)) return;
  auto moved = std::chrono::steady_clock::now();
  platform::DirectPortProgress seen;
  std::unique_lock guard(lock_);
  while (!stop_changed_.wait_for(guard, kLookInterval, [&] { return stop_; })) {
    // Released while the port is asked, so WriteBegins and WriteEnded are not held up.
    guard.unlock();
    platform::DirectPortProgress progress;
    const auto now = std::chrono::steady_clock::now();
    // Moving: the port took bytes, or passed on some it held (its reader read).
    if (platform::ReadDirectPortProgress(writing_handle_, progress) &&
        (progress.taken != seen.taken || progress.waiting != seen.waiting)) {
      seen = progress;
      moved = now;
    }
    guard.lock();
    // Time counts from the later of last movement and write start, so idle time before a write
    // does not count: movement at 5 s, write at 20 s and a limit of 30 s give a cancel from 50 s.
    if (!writing_ || now - std::max(moved, write_began_) < limit_) continue;
    // The write ends once the spooler sees the cancel.
    SetJobA(printer, job_, 0, nullptr, JOB_CONTROL_CANCEL);
    gave_up_ = true;
    break;
  }
  guard.unlock();
  ClosePrinter(printer);
}

}  // namespace machine_tool
