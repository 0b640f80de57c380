// Whose bytes end a port file that collects job after job. A take-over cuts
// such a file back to where its job's died attempt began, so it must know
// that what lies from there to the end is that attempt's own, and not a job
// of another machine root (whose database it cannot read) or bytes that a
// program outside the machine appended since. Two witnesses say so:
// - the bytes themselves: they are a prefix of the job's document (a tail
//   longer than the document is never its own);
// - a mark on the file, where its file system keeps user extended
//   attributes: each attempt writes it under the port's turn before its first
//   byte, naming the root (by its folder's identity), the job and where its
//   bytes begin. The restart count is not in it, as a take-over raises it.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace platform::spool {

// A job of this machine root and its document (the spool file, open for reading).
struct PortJob {
  DWORD id = 0;
  int document_fd = -1;
};

// Marks the collecting file open as fd: job's attempt begins at port_start.
// Where the file system keeps no user extended attributes there is nothing
// to mark; where the mark cannot be written the old one is removed, so that
// it names no job.
void MarkAttempt(int fd, const PortJob& job, std::int64_t port_start);

// True when the bytes of the collecting file open as fd from port_start to
// its end (size) are the job's died attempt's own: a prefix of its document,
// and the file's mark, where its file system keeps marks, still names this
// job of this root and port_start. False also where either cannot be read.
bool AttemptOwnsTail(int fd, const PortJob& job, std::int64_t port_start, std::int64_t size);

}  // namespace platform::spool
