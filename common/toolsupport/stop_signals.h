// The stop signals (SIGTERM, SIGINT, SIGHUP) held off for a stretch in which
// a tool has work under way that it must undo before it ends, such as a
// queued print job that would write a file after the tool is gone. While a
// StopSignalScope is open such a signal only notes itself: the tool checks
// the note where it waits or reports progress, undoes its work and ends with
// EndAsSignalled. A signal that was ignored when the scope opened stays
// ignored. The scope's end puts the earlier handling back and forgets the
// note; Close puts it back first and tells the note, so that a signal that
// comes at any moment either was noted or acts as it did before. One scope
// at a time per process.
#pragma once

#include <signal.h>

#include <csignal>
#include <iterator>
#include <string>

namespace toolsupport {

class StopSignalScope {
 public:
  StopSignalScope();
  ~StopSignalScope();  // the earlier handling back
  StopSignalScope(const StopSignalScope&) = delete;
  StopSignalScope& operator=(const StopSignalScope&) = delete;

  // The stop signal that came since the scope opened; 0 while none did.
  int Caught() const;
  // Puts the earlier handling back, as the scope's end does, and gives the
  // stop signal that came while the scope was open (0 when none did), which
  // the tool then ends with.
  int Close();

 private:
  static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
  struct sigaction earlier_[std::size(kSignals)] = {};
  bool installed_[std::size(kSignals)] = {};
};

// The stop signal the open scope noted; 0 while none did or no scope is open.
int StopSignalNoted();

// Ends the process as the signal ends it by default: the signal raised again
// with its default action (its status is the signal's, 128 + N at a shell).
[[noreturn]] void EndAsSignalled(int signal);

// "SIGTERM", "SIGINT", "SIGHUP", else "signal N".
std::string SignalName(int signal);

}  // namespace toolsupport
