#include "platform/fnv_hash.h"
#include "platform/services/internal/start_signal.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/internal/process_descriptor.h"
#include "platform/machine_root.h"

namespace platform::services {
namespace {

// Without a wake-up (no socket, or a kernel without process descriptors) the
// table is read again this often; with both, only as a guard.
constexpr auto kBlindSlice = std::chrono::milliseconds(5);
constexpr auto kGuardSlice = std::chrono::milliseconds(250);

}  // namespace

std::filesystem::path StartSignalPath(std::string_view name, std::int64_t starter_pid) {
  char file[72];
  std::snprintf(file, sizeof file, "service-%016llx-start-%lld", static_cast<unsigned long long>(platform::Fnv1aCaseBlind(name)),
                static_cast<long long>(starter_pid));
  return RuntimeFolderOf(MachineRoot()) / file;
}

StartSignalListener::StartSignalListener(std::string_view name)
    : path_(StartSignalPath(name, static_cast<std::int64_t>(getpid()))), listener_(ListenLocal(path_)) {}

StartSignalListener::~StartSignalListener() {
  if (process_fd_ >= 0) close(process_fd_);
  if (listener_.valid()) {
    listener_.reset();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
}

void StartSignalListener::WatchProcess(std::int64_t pid) {
  if (process_fd_ >= 0) close(process_fd_);
  process_fd_ = internal::OpenProcessDescriptor(pid);
}

void StartSignalListener::Block(std::chrono::steady_clock::time_point deadline) {
  pollfd waits[2];
  nfds_t count = 0;
  if (listener_.valid()) waits[count++] = pollfd{listener_.fd(), POLLIN, 0};
  const nfds_t process_index = count;
  if (process_fd_ >= 0) waits[count++] = pollfd{process_fd_, POLLIN, 0};
  const auto slice = count == 2 ? kGuardSlice : kBlindSlice;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const int timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count() + 1, 0, slice.count()));
  int ready = poll(waits, count, timeout);
  if (ready <= 0) return;
  if (listener_.valid() && (waits[0].revents & POLLIN)) {
    // Every pending connection is taken, so the socket is quiet for the next wait.
    while (AcceptLocal(listener_, std::chrono::milliseconds(0)).valid()) {
    }
  }
  if (process_fd_ >= 0 && waits[process_index].revents) {
    // An ended process stays readable: watched once, then the table tells.
    close(process_fd_);
    process_fd_ = -1;
  }
}

void SignalStarter(std::string_view name, std::int64_t starter_pid) {
  if (starter_pid <= 0) return;
  // Connecting is the signal; the starter needs nothing more.
  LocalSocket ignored = ConnectLocal(StartSignalPath(name, starter_pid));
}

}  // namespace platform::services
