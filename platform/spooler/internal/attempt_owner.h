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
//   An attempt that wrote no mark (one of a build before marks, or one whose
//   mark could not be written) is judged by its bytes alone, unless the file
//   bears the mark of an attempt that began where it did or later: a job of
//   another root wrote there since.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace platform::spool {

// A job of this machine root and its document (the spool file, open for reading).
struct PortJob {
  DWORD id = 0;
  int document_fd = -1;
};

// Where an attempt of a job begins in a collecting file (-1: not begun, or
// the port is no such file), and whether it marked the file.
struct PortAttempt {
  std::int64_t start = -1;
  bool marked = false;
};

// Marks the collecting file open as fd: job's attempt begins at port_start;
// true when the mark was written. Where the file system keeps no user
// extended attributes there is nothing to mark; where the mark cannot be
// written the old one is removed, so that it names no job.
bool MarkAttempt(int fd, const PortJob& job, std::int64_t port_start);

// True when the bytes of the collecting file open as fd from the died
// attempt's start to its end (size) are that attempt's own: a prefix of the
// job's document, and, where its file system keeps marks, the file's mark
// still names this job of this root and that start (an attempt that marked
// the file), or is none or that of an attempt that began before it (one that
// did not). False also where the bytes or the mark cannot be read.
bool AttemptOwnsTail(int fd, const PortJob& job, const PortAttempt& died, std::int64_t size);

}  // namespace platform::spool
