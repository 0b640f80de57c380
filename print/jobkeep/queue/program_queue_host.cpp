/*
 * Connects the queue to the system around it: the job-control mailbox, the spooler's printer
 * status, string resources, standard error, the main window's handle and the mutexes. Most calls
 * pass straight to an object or callback given to the constructor, and an absent callback or mutex
 * object turns its call into a no-op. Failures are not reported to the caller as such: they come
 * back as 0 or an empty string.
 */
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/toolsupport/messages.h"
#include "platform/framework/module_state.h"
#include "platform/framework/window.h"
#include "platform/resources.h"
#include "platform/ui/ui_types.h"
#include "queue/queue_host.h"

namespace jobkeep {

ProgramQueueHost::ProgramQueueHost(const char* printer, HMODULE resources, SpoolIoSource spool,
                                   std::function<void()> release_mutexes, CQueueMutexes* mutexes)
    : printer_(printer != nullptr ? printer : ""),
      resources_(resources),
      spool_(std::move(spool)),
      release_mutexes_(std::move(release_mutexes)),
      mutexes_(mutexes),
      mailbox_(printer_.c_str()) {}

int ProgramQueueHost::ReadMailbox(int* command, int* index) { return mailbox_.Read(command, index); }

// The printer is opened through a binding of its own, with no defaults and
// the spooler's output kind.
DWORD ProgramQueueHost::GetPrinterStatus() {
  std::unique_ptr<CSpoolIoModule> io = spool_ ? spool_() : nullptr;
  // 0 is also the answer when the printer cannot be opened or queried, so a caller cannot tell a
  // failure from a status with no bits set.
  if (!io) return 0;
  SplOpenOptions spooler{1, SPLKIND_SPOOLER};
  HANDLE handle = nullptr;
  // SplOpenPrinter takes a writable name, so it gets a copy and printer_ stays untouched.
  std::string name = printer_;
  if (!io->SplOpenPrinter(name.data(), &handle, nullptr, &spooler)) return 0;
  DWORD status = 0;
  DWORD needed = 0;
  // Called without a buffer only to learn the size; the result is ignored, and needed staying 0
  // skips the query below.
  io->SplGetPrinter(handle, 2, nullptr, 0, &needed);
  if (needed >= sizeof(PRINTER_INFO_2A)) {
    std::vector<BYTE> buffer(needed);
    if (io->SplGetPrinter(handle, 2, buffer.data(), needed, &needed)) {
      PRINTER_INFO_2A info;
      // Copied out because a byte buffer promises no alignment for the structure.
      std::memcpy(&info, buffer.data(), sizeof info);
      status = info.Status;
    }
  }
  io->SplClosePrinter(handle);
  return status;
}

std::string ProgramQueueHost::LoadText(UINT id) {
  // Each id is loaded once; an empty result is kept too, so a missing string is not looked up
  // again.
  if (const auto known = texts_.find(id); known != texts_.end()) return known->second;
  char text[256];
  const int length = LoadStringA(resources_, id, text, sizeof text);
  std::string loaded = length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
  texts_.emplace(id, loaded);
  return loaded;
}

void ProgramQueueHost::ReleaseMutexes() {
  if (release_mutexes_) release_mutexes_();
}

void ProgramQueueHost::Report(const std::string& line) {
  std::fprintf(stderr, "jobkeep: %s\n", toolsupport::PrintableText(line).c_str());
  std::fflush(stderr);
}

// The queue window is the program's main window while the queue runs.
std::string ProgramQueueHost::QueueWindowHandle() {
  const CWnd* window = AfxGetMainWnd();
  if (window == nullptr || window->m_hWnd == nullptr) return {};
  char handle[16];
  // Zero-padded to eight hex digits: 0x1A2B gives "00001A2B".
  std::snprintf(handle, sizeof handle, "%08X", static_cast<unsigned>(platform::ui::HandleValue(window->m_hWnd)));
  return handle;
}

void ProgramQueueHost::HoldHandOver() {
  if (mutexes_ != nullptr) mutexes_->HoldHandOver();
}

void ProgramQueueHost::EndHandOver() {
  if (mutexes_ != nullptr) mutexes_->EndHandOver();
}

}  // namespace jobkeep
