// Despooling: moving a job's bytes from its spool file to its port.
//
// There is no spooler service on this machine, so the process that writes a
// job despools it: StartDocPrinter starts a despool thread in the writing
// process that follows the spool file as it grows and sends each byte on as
// soon as it is written, so the printed count advances while the document is
// still being written. Ownership of a job is an exclusive lock on its spool
// file, held by the owning process for as long as it writes or despools; the
// system drops it when the process dies. Any process of the machine root that
// calls the spooler sweeps the jobs (clean-up below), but only a process that
// stays takes a job over: the root's sender (job_sender.h), and a program
// waiting in WaitForAllDespooling; any other sweep that finds a job to take
// over starts the sender instead, and never opens a port. A job that a pause
// or an error holds is taken over by nobody: a sweep records the reset a
// takeover makes (a new attempt, counted from 0) and leaves it unowned, so a
// cancel removes it at once; resuming or restarting it starts the sender,
// which lets go of such a job likewise while it has no port open. A job without an
// owner whose document was complete is taken over and despooled again from
// its first byte (a new connection, a document file rewritten, a collecting
// port file cut back to where the job began while what follows there is the
// died attempt's own, attempt_owner.h), so the port never gets a stretch
// twice, unless another root's job or a program outside the machine wrote
// to the file since: then the job goes after their bytes; a job leaves
// the database as soon as its port confirmed its last byte, and a network
// printer's acknowledgement of the whole job is recorded in its row before
// the printer closes the connection, so a printed job is never taken over and
// sent again; one whose writer
// died before the end is marked (error, deleting) and its data removed, so a
// half document is never printed as if it were whole; a cancelled one goes away.
// At exit a process waits for no printer: a job whose end the printer
// acknowledged counts printed; every other whole document it holds (paused,
// in error, waiting for its turn or being sent) is handed over to the sender
// with its locked spool file and the port it has open (job_handover.h), and
// the sender goes on from the byte where it was, so nothing is cut. A
// connection attempt still under way is given up at once (no byte went out).
// Only when no sender takes the job does the process keep it: a job it took
// over is left at once, its connection reset, for the next sweep to send
// again; a document it wrote itself goes on while its bytes move, and is left
// likewise once they stall for 2 s or its end waits 2 s for the
// acknowledgement.
//
// A job whose network printer refused it, dropped the connection or did not
// confirm its end is in error and tried again whole, on its own, by the
// process that holds it: after 2 s, then at twice the wait each time up to
// a minute, each failed try shown in the job's status. A restart tries at
// once. Errors of file and device ports wait for a restart.
//
// Control (pause, resume, cancel, restart, printer pause) is a row change in
// the spool database; despoolers read their row at least every 50 ms and at
// once when this process made the change.
//
// Where the spool database cannot be written (a full disk) or read (a
// damaged file), nothing is judged from what could not be read: the process
// that holds a job keeps a port failure it cannot record (its own listings
// show it) and sends nothing more until it is recorded, and keeps a job whose
// row it cannot remove (row, spool file and lock) while it tries again, twice
// a second. A spool file goes only after its row.
//
// Whatever way a job leaves the database, its row goes together with a kept
// record of how it ended (printed, or removed unprinted and why), which the
// program that waits for the job takes. A spool file whose job has no row and
// no owner (its process died between removing the row and the file, or the
// database was lost) is removed by the next sweep.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/spooler/internal/job_handover.h"
#include "platform/spooler/internal/port_writer.h"
#include "platform/spooler/internal/spool_database.h"
#include "platform/win_types.h"

namespace platform::spool {

// The port of one job while the job holds it: its turn among the jobs of the
// printer, its turn on the port file (port_turn.h) that keeps other jobs off
// it, and the writer.
class JobPort {
 public:
  ~JobPort() { Close(); }
  // True when this job may use the port now (earlier jobs of the printer are
  // done or held, and no other job holds the port file). A port file is
  // opened here, cut nowhere, and kept open for Open. A device that refuses
  // the open as busy (one that admits one opener at a time) is a turn not
  // yet free, tried again after a wait; any other failure to open is Open's
  // to tell.
  bool TakeTurn(const JobRow& row);
  // What held the port the last time TakeTurn returned false, in words.
  const std::string& wait_words() const { return wait_words_; }
  // Opens the port and records the attempt; spool_fd: the job's document.
  // False with error and text set (for the caller to record) when it cannot
  // be opened, false with error 0 when the attempt could not be recorded yet.
  bool Open(const JobRow& row, int spool_fd, bool start_over, DWORD& error, std::string& text);
  void Close();
  // Closes the port of an attempt that was given up, after `sent` bytes:
  // what a pipe's reader has not read of them yet is taken back first.
  void Withdraw(std::int64_t sent);
  // Goes on with a port another process opened and handed over, with its
  // turn: on the port's own description, or in port_lock_fd (-1 for none).
  void Adopt(int port_fd, int port_lock_fd, bool network, bool ended);
  // The lock file that holds the turn, where the port's own description does not (-1).
  int lock_fd() const { return port_lock_; }
  bool is_open() const { return writer_ != nullptr; }
  PortWriter* writer() { return writer_.get(); }
  // The port last opened or tried is a network printer: a job that failed
  // there is tried again on its own.
  bool network() const { return network_; }

 private:
  bool HoldTurn();
  bool turn_ = false;   // TakeTurn gave this job the port
  int port_lock_ = -1;  // a lock file holding the turn
  int port_fd_ = -1;    // the port file opened by TakeTurn, until Open takes it
  std::optional<PortTarget> target_;  // resolved by TakeTurn
  std::string document_file_;
  DWORD open_error_ = 0;  // why TakeTurn could not open the port, for Open to tell
  std::string open_text_;
  bool network_ = false;
  std::unique_ptr<PortWriter> writer_;
  std::string wait_words_;
  std::chrono::steady_clock::time_point busy_until_{};  // a busy device is not opened again before
};

// A job that this process owns.
struct ActiveJob {
  DWORD id = 0;
  int spool_fd = -1;  // holds the ownership lock
  std::mutex lock;
  std::condition_variable changed;
  std::int64_t spooled = 0;
  bool writer_open = false;
  bool wake = false;
  bool finished = false;  // the job left the database
  bool cancelled = false;
  bool idle = false;      // the despooler has nothing it can send now
  bool taken_over = false;  // from a process that died: this one did not write it
  // What this process's listings show as the job's error while the spool
  // database cannot take a change of its row: a failure of the port that the
  // despooler records once it can, or why the job waits for the database.
  DWORD unrecorded_error = 0;
  std::string unrecorded_text;
  // Handed over by a process that left: where its bytes stand, and its port.
  std::optional<HandedOverJob> handed_over;
};

// Creates the spool file of a new job and takes its ownership lock.
std::shared_ptr<ActiveJob> CreateActiveJob(DWORD id, bool writer_open);
// Starts the despool thread of a job owned by this process.
void StartDespooling(const std::shared_ptr<ActiveJob>& job);
// Tells this process's despooler of a job that its row changed.
void NotifyJob(DWORD id);
void NotifyAllJobs();
// Ends a job owned by this process after its writer let go: deletes its row
// and spool file when it was cancelled.
void ReleaseJob(const std::shared_ptr<ActiveJob>& job);
// Ends a job written straight to its port (no despool thread): row (keeping
// its ending), file and lock go.
void EndDirectJob(const std::shared_ptr<ActiveJob>& job, const JobEnding& ending);
// Ends the writer of a job that is not despooled (a data type other than RAW):
// its spool file stays, owned by nobody, until the job is cancelled.
void ReleaseHeldJob(const std::shared_ptr<ActiveJob>& job);
// Only RAW documents go to a port; there is no print processor for others.
bool DespoolsDatatype(const std::string& datatype);
// The ending of a job removed unprinted: abandoned by its writer, its printer
// removed, or cancelled (in error or not).
JobEnding UnprintedEnding(const JobRow& row);
// Removes a job's row and spool file when nobody owns it; true when it is gone.
bool DeleteUnownedJob(DWORD id);
// Shows on the rows of jobs that this process holds the failures that the
// spool database could not record yet.
void ShowUnrecordedFailures(std::vector<JobRow>& rows);
// The highest job id that a spool file in the spool folder (named or being
// created) belongs to; 0 for none.
DWORD HighestSpoolFileId();
// Looks for jobs without owner: takes over, cleans up or marks them, and
// removes spool files whose job has no row and no owner. Unless
// now is set, a sweep soon after the last one of this process is skipped.
void SweepJobs(bool now = false);
// Takes a job that a leaving process handed over and goes on sending it;
// false (the descriptors closed) when this process holds the job already.
bool AdoptHandedOverJob(const HandedOverJob& job);
// True while this process holds a job.
bool HoldsJobs();
// True when a job that someone has to send is held by no process.
bool UnownedJobWaits();
// Points of a whole document's despooling where a despooler can stop its
// whole process (SIGSTOP), so that a test can kill it exactly there: after the
// port was opened and before the first byte, after a part was sent, after the
// last byte was sent and before the port confirmed it, after a network job's
// end was sent and before the printer acknowledged it, after the printer's
// acknowledgement was recorded and before it closed the connection, and after
// the confirmation removed the job's row but before its spool file and lock
// went. The writer can stop likewise once a new job's spool file exists,
// before it holds the file's lock.
enum class DespoolStop {
  kNever,
  kBeforeFirstByte,
  kMidDocument,
  kLastByteSent,
  kEndUnacknowledged,
  kEndAcknowledged,
  kBeforeEnd,
  kSpoolFileCreated
};
void StopDespoolingAt(DespoolStop point);
// Ends this process's despooler threads without touching their jobs, which
// stay as a process that died leaves them, and forgets every job it owns:
// the machine root is about to change (tests).
void DetachDespoolers();
// Waits until this process's despoolers have nothing more they can do now
// (every job printed, or held), at most timeout_ms; true when none is sending.
bool WaitForDespoolersIdle(int timeout_ms);
// Waits until every whole document of the machine root that no pause or error
// holds has left the spool, taking over those of processes that died.
bool WaitForRootDespooled(int timeout_ms);

}  // namespace platform::spool
