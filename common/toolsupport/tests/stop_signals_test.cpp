// The stop signals held off for a scope: each only notes itself while the
// scope is open, the earlier handling is back once it closes, a signal the
// process ignored stays ignored, and EndAsSignalled ends the process as the
// signal does.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "common/toolsupport/stop_signals.h"

// A namespace of its own: the test sources are compiled in batches.
namespace stop_signals_test {

void (*HandlerOf(int signal))(int) {
  struct sigaction now = {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

// Restores a signal's handling when the test is done with it.
class KeptHandling {
 public:
  explicit KeptHandling(int signal) : signal_(signal) { sigaction(signal, nullptr, &earlier_); }
  ~KeptHandling() { sigaction(signal_, &earlier_, nullptr); }
  KeptHandling(const KeptHandling&) = delete;
  KeptHandling& operator=(const KeptHandling&) = delete;

 private:
  int signal_;
  struct sigaction earlier_ = {};
};

TEST(StopSignals, EachOnlyNotesItselfInTheScopeAndTheEarlierHandlingComesBack) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(toolsupport::SignalName(signal));
    KeptHandling kept(signal);
    std::signal(signal, SIG_DFL);
    {
      toolsupport::StopSignalScope scope;
      EXPECT_EQ(scope.Caught(), 0);
      ASSERT_EQ(std::raise(signal), 0);  // ends the test program unless the scope holds it off
      EXPECT_EQ(scope.Caught(), signal);
      std::raise(SIGTERM == signal ? SIGINT : SIGTERM);
      EXPECT_EQ(scope.Caught(), signal) << "the first signal counts";
    }
    EXPECT_EQ(HandlerOf(signal), SIG_DFL);
    {
      toolsupport::StopSignalScope scope;
      std::raise(signal);
      EXPECT_EQ(scope.Close(), signal) << "closing tells the signal noted";
      EXPECT_EQ(HandlerOf(signal), SIG_DFL) << "the earlier handling is back once closed";
    }
  }
}

TEST(StopSignals, ASignalIgnoredBeforeStaysIgnored) {
  KeptHandling kept(SIGHUP);
  std::signal(SIGHUP, SIG_IGN);
  toolsupport::StopSignalScope scope;
  EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
  std::raise(SIGHUP);
  EXPECT_EQ(scope.Caught(), 0);
}

TEST(StopSignals, EndAsSignalledEndsTheProcessAsTheSignalDoes) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(toolsupport::SignalName(signal));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(signal, SIG_IGN);  // whatever the handling was, the default ends it
      toolsupport::EndAsSignalled(signal);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
  }
}

}  // namespace stop_signals_test
