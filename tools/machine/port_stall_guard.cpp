#include "tools/machine/port_stall_guard.h"

#include <cstring>
#include <vector>

#include "platform/spooler/spooler.h"

namespace machine_tool {
namespace {

constexpr auto kLookInterval = std::chrono::milliseconds(100);

// The job's printed bytes (a document of bare writes counts bytes as its
// pages); false when the job cannot be read.
bool ReadPrinted(HANDLE printer, DWORD job, std::uint64_t& printed) {
  std::vector<BYTE> buffer(4096);
  DWORD needed = 0;
  if (!GetJobA(printer, job, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) return false;
  JOB_INFO_1A info;
  std::memcpy(&info, buffer.data(), sizeof info);
  printed = info.PagesPrinted;
  return true;
}

}  // namespace

PortStallGuard::PortStallGuard(const std::string& printer_name, DWORD job, int stall_seconds)
    : job_(job), limit_(stall_seconds), watcher_([this, printer_name] { Watch(printer_name); }) {}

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

void PortStallGuard::Watch(std::string printer_name) {
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  if (!OpenPrinterA(printer_name.c_str(), &printer, &defaults)) return;
  auto moved = std::chrono::steady_clock::now();
  std::unique_lock guard(lock_);
  while (!stop_changed_.wait_for(guard, kLookInterval, [&] { return stop_; })) {
    guard.unlock();
    std::uint64_t printed = printed_;
    const auto now = std::chrono::steady_clock::now();
    if (ReadPrinted(printer, job_, printed) && printed != printed_) {
      printed_ = printed;
      moved = now;
    }
    guard.lock();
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
