#include "common/toolsupport/stop_signals.h"

#include <unistd.h>

#include <atomic>

namespace toolsupport {
namespace {

// What the handler notes: the one place a signal handler may write to. Lock
// free, so that writing it is safe in a handler and reading it in any thread.
std::atomic<int> g_caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

void NoteStopSignal(int signal) {
  int none = 0;
  g_caught.compare_exchange_strong(none, signal);  // the first one counts
}

}  // namespace

StopSignalScope::StopSignalScope() {
  g_caught = 0;
  struct sigaction noting = {};
  noting.sa_handler = NoteStopSignal;
  sigemptyset(&noting.sa_mask);
  noting.sa_flags = SA_RESTART;  // the calls under way go on; the waiting tool looks at the note
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (sigaction(kSignals[i], nullptr, &earlier_[i]) != 0 || earlier_[i].sa_handler == SIG_IGN) continue;
    installed_[i] = sigaction(kSignals[i], &noting, nullptr) == 0;
  }
}

StopSignalScope::~StopSignalScope() {
  Close();
  g_caught = 0;
}

int StopSignalScope::Close() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (installed_[i]) sigaction(kSignals[i], &earlier_[i], nullptr);
    installed_[i] = false;
  }
  return g_caught.load();  // read after the handling is back: nothing comes between
}

int StopSignalScope::Caught() const { return g_caught.load(); }

int StopSignalNoted() { return g_caught.load(); }

void EndAsSignalled(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal);
  _exit(128 + signal);  // a signal whose default is not to end the process
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
  }
  return "signal " + std::to_string(signal);
}

}  // namespace toolsupport
