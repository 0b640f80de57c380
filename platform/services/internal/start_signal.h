// How StartService learns that its service's dispatcher is up without reading
// the table on a timer: the starting process listens on a socket of its own,
// the dispatcher connects to it once it has claimed the service's record, and
// the starter blocks on that socket and on the started process's end.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/internal/local_socket.h"

namespace platform::services {

// Where the process starter_pid, inside StartService, listens for the service's dispatcher.
std::filesystem::path StartSignalPath(std::string_view name, std::int64_t starter_pid);

// The starter's side: listens from construction (before the process is
// created, so no signal is missed) and removes its socket when it goes.
class StartSignalListener {
 public:
  explicit StartSignalListener(std::string_view name);
  ~StartSignalListener();
  StartSignalListener(const StartSignalListener&) = delete;
  StartSignalListener& operator=(const StartSignalListener&) = delete;

  // Watches the started process, so that its end wakes Block too.
  void WatchProcess(std::int64_t pid);
  // Blocks until the dispatcher signals, the watched process ends, or the
  // deadline passes; the caller reads the table again in every case.
  void Block(std::chrono::steady_clock::time_point deadline);

 private:
  std::filesystem::path path_;
  LocalSocket listener_;
  int process_fd_ = -1;  // readable once the watched process has ended
};

// The dispatcher's side: wakes the starter; nothing when it has gone.
void SignalStarter(std::string_view name, std::int64_t starter_pid);

}  // namespace platform::services
