// One job at a time on a port file, whatever names it: two port names, a
// link, a document's output file or another machine root that reach one file,
// pipe or device all meet the same lock, because it is taken on the opened
// file itself: a write lock bound to the open file description (F_OFD_SETLK)
// on one byte beyond the share markers, so no share check of an open,
// deletion or move ever meets it (a whole-file flock would: the share guard
// takes it). The lock goes with the description, also to a process the port
// is handed over to, and the system drops it when the last holder dies.
// Where the file system refuses such locks, a lock file in the spool folder
// named by the file's identity stands in for it, which covers one root only.
// A character or block device is reached through other nodes too (/dev/tty
// and the terminal it names, a second node made for one device): there the
// turn also takes the lock file named by the device the port reaches, so
// within one root any two names of one device wait for each other. It is the
// same file as the stand-in, so a device takes one lock file, never two. On
// such an alias node the byte locked is one of its own for the device
// reached, so that two terminals' /dev/tty do not wait for each other.
// Once the turn is held, a program outside the machine that holds the file
// under flock (which no byte lock meets) gives the turn back: a probe with
// flock on the port's own description, let go at once. Skipped where the
// file system makes flock a byte-range lock (NFS, SMB), which the turn meets.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform::spool {

// What the system says a file is: its file system and inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOfOpenFile(int fd);
std::optional<FileIdentity> IdentityOfPath(const std::string& path);

enum class PortTurn { kTaken, kBusy };

// Tries to take the turn on the port file open as port_fd (opened for
// writing). On kTaken the turn lasts as long as port_fd's description, and
// turn_lock holds the lock file (the stand-in, or the device's; -1 when none
// was needed), to be closed with it. On kBusy held_by says in words what
// holds the port: "another job holds the port", "process N holds the port
// file locked", "a program holds the port file locked" (outside this PID
// namespace) or "another program holds the port file locked".
PortTurn TakePortFileTurn(int port_fd, int& turn_lock, std::string& held_by);

// The turn on a port that is no file (a network printer), by the output's name.
PortTurn TakeNamedPortTurn(const std::string& output, int& lock);

}  // namespace platform::spool
