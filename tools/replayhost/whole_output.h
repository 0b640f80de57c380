// The output file of a print (--output), written whole or not at all: the
// engine, or the spooler for a spooled job, writes a temporary beside it,
// which takes the file's place only once the print succeeded and every byte
// reached it. A spooled document counts only once its own job has printed
// and left the queue (a job queued behind others waits for its turn, for as
// long as they move); a job that fails, stalls or is left by a failed print
// is cancelled before its temporary goes, so that no late byte makes it
// again. A stop signal (SIGTERM, SIGINT, SIGHUP) that comes from the spooled
// document's start to its job's end is held off: the print stops, its job is
// cancelled and its temporary removed (Abandon), and then the print ends as
// the signal asks. A failed print removes the temporary and leaves the
// earlier file as it was. Appending starts from a copy of the earlier file.
// A port, a device or the pipe kind is written in place.
#pragma once

#include <optional>
#include <string>

#include "common/toolsupport/stop_signals.h"
#include "platform/win_types.h"
#include "replay_session.h"

namespace replayhost {

class WholeOutput {
 public:
  WholeOutput() = default;
  ~WholeOutput();  // removes the temporary of an output not committed
  WholeOutput(const WholeOutput&) = delete;
  WholeOutput& operator=(const WholeOutput&) = delete;

  // Points the job's output at a temporary beside its output file, when it
  // names a file; false with the reason when the temporary cannot be made.
  bool Begin(Job& job, std::string& error);
  // After a successful print: waits for a spooled document's job to print,
  // then the temporary takes the output file's place.
  bool Commit(std::string& error);
  // The stop signal held off while the print was under way; 0 while none came.
  int StopSignal() const;
  // After a failed print: cancels a job it left queued, removes the temporary
  // and lets the stop signals act again; the signal that came meanwhile, which
  // the caller then ends with (EndAsSignalled), or 0.
  int Abandon();

 private:
  // The spooler's job of the print's document, 0 when the print started none
  // or the job is settled.
  DWORD SpooledJob() const;
  void Remove();

  std::string target_;     // the Windows path of the output file
  std::string temporary_;  // the Windows path the engine writes, "" when in place
  bool spooled_ = false;   // the spooler writes it, from this process
  std::string printer_;    // the printer of a spooled document
  DWORD job_before_ = 0;   // this process's last job before the print
  bool job_settled_ = false;  // the job printed, or left the queue unprinted
  std::optional<toolsupport::StopSignalScope> stop_;  // open while a spooled document is under way
};

}  // namespace replayhost
