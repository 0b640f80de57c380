// Handing a job over to the root's sender: a process that leaves while it
// still holds a job passes the job's locked spool file, and the port it has
// open with the port's lock, over a local socket (the descriptors travel with
// the message, and so do the locks held on them), with where the job's bytes
// stand. The sender goes on from there: nothing is cut or sent twice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/win_types.h"

namespace platform::spool {

struct HandedOverJob {
  DWORD id = 0;
  DWORD restarts = 0;        // the attempt the bytes below belong to
  std::int64_t printed = 0;  // bytes of this attempt that went to the port
  bool network = false;      // the port is a connection to a network printer
  bool ended = false;        // its end went out (the sending side is shut down)
  bool confirming = false;   // every byte is out: waiting for the port to confirm
  int spool_fd = -1;         // locked by its holder
  int port_fd = -1;          // -1: the port is not open
  int port_lock_fd = -1;
};

// Where a machine root's sender takes hand-overs.
std::filesystem::path HandOverSocketPath(const std::filesystem::path& root);
// Sends the job over a connected socket; true once the sender confirmed it
// holds the job. The descriptors stay this process's to close either way.
bool SendHandOver(int socket, const HandedOverJob& job);
// Receives one hand-over on a connected socket and confirms it; the
// descriptors are the caller's.
std::optional<HandedOverJob> ReceiveHandOver(int socket);

}  // namespace platform::spool
