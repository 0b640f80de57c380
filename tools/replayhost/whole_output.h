// The output file of a print (--output), written whole or not at all: the
// engine, or the spooler for a spooled job, writes a temporary beside it,
// which takes the file's place only once the print succeeded and every byte
// reached it. A failed print removes the temporary and leaves the earlier
// file as it was. Appending starts from a copy of the earlier file. A port,
// a device or the pipe kind is written in place.
#pragma once

#include <string>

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
  // After a successful print: the temporary takes the output file's place.
  bool Commit(std::string& error);

 private:
  void Remove();

  std::string target_;     // the Windows path of the output file
  std::string temporary_;  // the Windows path the engine writes, "" when in place
  bool spooled_ = false;   // the spooler writes it, from this process
};

}  // namespace replayhost
