// The output file of a print (--output), written whole or not at all: the
// engine, or the spooler for a spooled job, writes a temporary beside it,
// which takes the file's place only once the print succeeded and every byte
// reached it. A spooled document counts only once its own job has printed
// and left the queue (a job queued behind others waits for its turn, for as
// long as they move); a job that fails, stalls or is left by a failed print
// is cancelled before its temporary goes, so that no late byte makes it
// again. A stop signal (SIGTERM, SIGINT, SIGHUP) that comes from the print's
// start to its end (the rename included) is held off: the print stops, its job is cancelled and
// its temporary removed (Abandon), and then the print ends as the signal
// asks. A failed print removes the temporary and leaves the earlier file as
// it was. Appending starts from a copy of the earlier file. A folder, or a
// name below a file, is refused before anything is written. A link is kept:
// the file it names is the one replaced. A port, a device
// or the pipe kind is written in place; a spooled document written in place
// still counts only once its job printed, while the engine's own open of a
// device or pipe may wait for a reader and holds no stop off. While the
// engine prints a spooled document its job is watched, so that a stop or a
// stall ends a write that waits on a direct printer's port. A spooled
// document without an output file, printed at its printer's port, is waited
// for and stopped the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/toolsupport/print_job_wait.h"
#include "common/toolsupport/stop_signals.h"
#include "platform/win_types.h"
#include "replay_session.h"

namespace replayhost {

// How long a spooled document's job may make no progress (its bytes and its
// state stand still, and so do those of the jobs ahead of it, as behind a job
// that holds the port and takes nothing) before the print gives up on it.
constexpr int kStallSeconds = 120;

class WholeOutput {
 public:
  WholeOutput() = default;
  ~WholeOutput();  // removes the temporary of an output not committed
  WholeOutput(const WholeOutput&) = delete;
  WholeOutput& operator=(const WholeOutput&) = delete;

  // Points the job's output at a temporary beside its output file, when it
  // names a file, and starts watching a spooled document's job; false with
  // the reason when the output cannot be a file or the temporary cannot be
  // made (the engine's own file output has it made here, so that a file it
  // cannot make is named in the system's words).
  bool Begin(Job& job, std::string& error);
  // Once the engine's print returned: stops watching the job and, for a
  // print that failed because the watch gave its job up, says so in place of
  // the engine's words.
  void PrintReturned(bool printed, std::string& error);
  // After a successful print: waits for a spooled document's job to print,
  // then the temporary takes the output file's place.
  bool Commit(std::string& error);
  // The stop signal held off while the print was under way; 0 while none came.
  int StopSignal() const;
  // After a failed print: cancels a job it left queued, removes the temporary
  // and lets the stop signals act again; the signal that came meanwhile, which
  // the caller then ends with (EndAsSignalled), or 0.
  int Abandon();
  // After Abandon, for a print the signal stopped: what the stop left.
  std::string StoppedWords(int signal) const;
  // After a successful Commit: lets the stop signals act again; the signal
  // that came up to then (the output is whole), or 0.
  int Close();

 private:
  // The spooler's job of the print's document, 0 when the print started none
  // or the job is settled.
  DWORD SpooledJob() const;
  void Remove();

  std::string target_;     // the Windows path of the output file, "" when none is watched
  std::string replaced_;   // the file that the temporary replaces: the target, or the file its link names
  std::string temporary_;  // the Windows path the engine writes, "" when in place or once gone
  bool in_place_ = false;  // the spooler writes the output file itself (a device, a pipe)
  bool spooled_ = false;   // the spooler writes it, from this process
  std::string printer_;    // the printer of the print
  DWORD job_before_ = 0;   // this process's last job before the print
  bool job_settled_ = false;  // the job printed, or left the queue unprinted
  DWORD job_cancelled_ = 0;   // the job Abandon cancelled
  std::optional<std::uint64_t> cancelled_bytes_;  // what of it had reached the port, where the spooler kept it
  std::optional<toolsupport::StopSignalScope> stop_;  // open while the output is under way
  std::optional<toolsupport::OwnJobWatch> watch_;     // while the engine prints a spooled document
};

}  // namespace replayhost
