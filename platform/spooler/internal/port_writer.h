// Writers that move job bytes to a port: a host file, pipe or device, or a raw
// TCP connection. Each call sends what it can within a short wait, so the caller
// can look at pause and cancel requests between calls.
//
// A file, pipe or device has the job once write() took it. A network printer has it
// once its system acknowledged every byte and the end: after the last byte the
// writer shuts its sending side down and watches the socket's send queue empty
// (the end mark included). From then on the job is never sent again; the
// writer still waits for the printer to close its side, as a printer that
// resets the connection instead refuses the job, but only for a quiet period:
// many printers close late, some never. A connection closed before the
// acknowledgement (cancel, failure, or a process that dies) is reset rather
// than ended, so the printer never takes a cut-off job for a whole one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/spooler/internal/attempt_owner.h"
#include "platform/spooler/internal/port_target.h"
#include "platform/win_types.h"

namespace platform::spool {

class PortWriter {
 public:
  virtual ~PortWriter() = default;
  // Sends up to count bytes of the spool file from offset; the bytes sent
  // (0 when the port took nothing yet), or -1 with error set.
  virtual long SendFromFile(int file, off_t offset, std::size_t count, DWORD& error) = 0;
  // Sends up to count bytes from memory, the same way.
  virtual long Send(const void* data, std::size_t count, DWORD& error) = 0;

  enum class Confirmation { kConfirmed, kAcknowledged, kPending, kFailed };
  // Called after the last byte: ends the job at the port and waits a little
  // for the port to confirm it. kAcknowledged, once: the printer's system
  // has every byte and the end, so the job must never be sent again (the
  // caller records that), then call again. kPending: call again. kConfirmed:
  // the port has the job; text is empty, or says that the printer did not
  // close its side within the quiet period. kFailed: error and text say why
  // (the printer reset the connection, or took nothing for longer than the
  // confirmation time-out).
  virtual Confirmation Confirm(DWORD& error, std::string& text) {
    (void)error;
    (void)text;
    return Confirmation::kConfirmed;
  }
  // Called before the writer goes when the attempt is given up (cancelled,
  // restarted, abandoned): a pipe's bytes that its reader has not read yet,
  // of the sent bytes this attempt wrote, are taken back where that can be
  // done without taking an earlier job's.
  virtual void Withdraw(std::int64_t sent) { (void)sent; }
  // The port's descriptor, to pass to another process that goes on with it.
  virtual int descriptor() const = 0;
  // The job's end was sent (a network printer's sending side is shut down).
  virtual bool Ended() const { return false; }
};

// How long a network printer may go without acknowledging data once the job
// has ended; 30 s unless a test sets it.
void SetConfirmationTimeout(int milliseconds);
// How long a network printer that acknowledged the whole job may stay silent
// without closing its side before the job counts printed all the same; 60 s
// unless a test sets it.
void SetCloseQuietPeriod(int milliseconds);

// Goes on with a port that another process opened and wrote to: a network
// connection (whose end was sent or not) or a file or device.
std::unique_ptr<PortWriter> AdoptPortWriter(bool network, int fd, bool ended);
// From now on a connection attempt of this process gives up at once (the
// process is leaving): it fails with error 0, and nothing went out.
void AbandonConnectAttempts();
// Opens the file, pipe or device of a port that is no network printer
// (document_file: the host path for a document-file target) for writing,
// creating a file where one may be made, and cuts nothing: the descriptor,
// or -1 with error and text set.
int OpenPortFile(const PortTarget& target, const std::string& document_file, DWORD& error, std::string& text);
// Once the job holds the port file's turn: readies the file open as fd and
// takes it over. start_over empties a document file (a job printed from its
// first byte). A port file that collects job after job is appended to:
// attempt gives where an earlier attempt of the job began there (start -1
// for none) and whether it marked the file, and the file is cut back to it
// while the bytes from there on are that attempt's own (attempt_owner.h),
// and marked for this attempt; on return it holds where this attempt begins
// (-1 for ports that are no such file) and whether it marked the file.
// Nothing (fd closed) with error and text set when that fails.
std::unique_ptr<PortWriter> StartPortFile(int fd, const PortTarget& target, const std::string& document_file,
                                          bool start_over, const PortJob& job, PortAttempt& attempt, DWORD& error,
                                          std::string& text);
// Connects to a network printer's port; nothing with error and text set when it cannot.
std::unique_ptr<PortWriter> ConnectPortWriter(const PortTarget& target, DWORD& error, std::string& text);

}  // namespace platform::spool
