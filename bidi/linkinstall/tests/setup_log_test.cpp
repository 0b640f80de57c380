/*
 * Checks the setup log's file handling and line format by reading whole files back from a scoped
 * machine root. A log starts closed and drops what is written to it until an open succeeds; after
 * that it stays with that file, and further opens change nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "logs/setup_log.h"
#include "platform/last_error.h"
#include "platform/testing/child_process.h"
#include "tests/log_reading.h"

namespace linkinstall {
namespace {

TEST(SetupLog, FirstOpenStaysAndLinesEndInCrLf) {
  platform::testing::ScopedMachineRoot root;
  SetupLog log;
  log.Write("lost before the log opens");
  log.Open("C:\\first.log");
  log.Open("C:\\second.log");
  ASSERT_TRUE(log.IsOpen());
  EXPECT_EQ(log.path(), "C:\\first.log");
  log.Write("one");
  // WriteError prints the last error in lower-case hex, so 0x1F appears as "1f". The value is set
  // directly before the call because other calls may change it.
  SetLastError(5);
  log.WriteError("Error: Couldn't get OS version.");
  SetLastError(0x1F);
  log.WriteError("two");
  EXPECT_EQ(testing::ReadMachineFile("C:\\first.log"),
            "one\r\nError: Couldn't get OS version.\r\n[Error]\tError code was 5.\n\r\n"
            "two\r\n[Error]\tError code was 1f.\n\r\n");
  EXPECT_TRUE(testing::ReadMachineFile("C:\\second.log").empty());
}

TEST(SetupLog, ALogThatCannotBeCreatedStaysClosed) {
  platform::testing::ScopedMachineRoot root;
  SetupLog log;
  log.Open("C:\\no such folder\\x.log");
  EXPECT_FALSE(log.IsOpen());
  log.Write("skipped");
  log.Open("C:\\later.log");  // a later open may still succeed
  EXPECT_TRUE(log.IsOpen());
}

TEST(SetupLog, OpeningEmptiesAnOldLog) {
  platform::testing::ScopedMachineRoot root;
  {
    // The inner scope destroys the first log before a second one opens the same path.
    SetupLog log;
    log.Open("C:\\run.log");
    log.Write("old run");
  }
  SetupLog log;
  log.Open("C:\\run.log");
  log.Write("new");
  EXPECT_EQ(testing::ReadMachineFile("C:\\run.log"), "new\r\n");
}

}  // namespace
}  // namespace linkinstall
