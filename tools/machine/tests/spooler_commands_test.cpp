// The machine tool's printer, port and job commands, run as the built tool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "tools/machine/tests/machine_tool_run.h"

namespace {

using machine_tool::testing::RunMachineTool;
using machine_tool::testing::RunToolSteps;

// Runs the built machine tool as separate processes and checks its exit statuses and pieces of its
// output. Each test first makes its own ScopedMachineRoot and writes the document to print under
// it, so queues and job numbers start afresh. The RunToolSteps tables are ordered scripts: a row
// holds the command words, the exit status and a text expected in the output, and later rows rely
// on the printers, pauses and jobs that earlier rows left behind. The last two tests swap the
// spool database for garbage between or during runs, to see how the tool words a queue it cannot
// read.
TEST(SpoolerCommands, PrintersPortsAndJobsFromTheCommandLine) {
  platform::testing::ScopedMachineRoot root;
  auto document = root.path() / "page.bin";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the tool opens it. The hex escape stops at '@', which is no hex digit.
  std::ofstream(document, std::ios::binary) << "\x1b@raw page\f";
  // Job numbers follow from the order of the rows: the first print is job 1, so the one that times
  // out on the paused printer is job 2, which the next rows pause and cancel. An unknown printer
  // named to `jobs` is an error, while `jobs` with no printers left succeeds.
  RunToolSteps({
      {{"add-printer", "Office", "LPT1:", "Office Driver", "--share", "OFFICE"}, 0, "printer Office added on LPT1:"},
      {{"map-port", "LPT1:", "C:\\out\\lpt1.prn"}, 0, "drive_c/out/lpt1.prn"},
      {{"print", "Office", document.string()}, 0, "bytes printed to"},
      {{"printers"}, 0, "shared as OFFICE"},
      {{"pause-printer", "Office"}, 0, "paused"},
      {{"print", "Office", document.string(), "--timeout", "1"}, 1, "the printer is paused; it stays queued"},
      {{"pause-job", "Office", "2"}, 0, "job 2 paused"},
      {{"jobs", "Office"}, 0, "paused"},
      {{"cancel-job", "Office", "2"}, 0, "job 2 cancelled"},
      {{"jobs", "Office"}, 0, "no jobs"},
      {{"add-printer", "Other", "NOPORT:"}, 1, "cannot add printer"},
      {{"map-port", "LPT2:", "tcp:host"}, 1, "cannot map port"},
      {{"jobs", "Nobody"}, 1, "cannot open printer 'Nobody': there is no printer of that name"},
      {{"remove-printer", "Office"}, 0, "removed"},
      {{"printers"}, 0, "no printers"},
      {{"jobs"}, 0, "no printers"},
  });
  // Only job 1 reached the port, as job 2 was cancelled while paused, so the mapped file must hold
  // the document exactly once and unchanged. If the file were missing, the string would be empty
  // and the comparison would fail.
  std::ifstream printed(platform::DriveFolder('c') / "out" / "lpt1.prn", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(printed)), {}), "\x1b@raw page\f");
}

TEST(SpoolerCommands, PrintWithAnotherDatatypeHoldsTheJob) {
  platform::testing::ScopedMachineRoot root;
  auto document = root.path() / "page.emf";
  std::ofstream(document, std::ios::binary) << "EMF";
  // Only the second row leaves a job behind; the four refused prints after it must not, and the
  // later rows name job 1. The blank after "held" belongs to the match, and pausing adds a state
  // beside held instead of replacing it.
  RunToolSteps({
      {{"add-printer", "laser", "LPT1:"}, 0, "added"},
      {{"print", "laser", document.string(), "--datatype", "NT EMF 1.008", "--hold"}, 0,
       "of data type NT EMF 1.008 held in the queue of laser until cancelled"},
      {{"print", "laser", document.string(), "--datatype", "NT EMF 1.008"}, 1, "add --hold"},
      {{"print", "laser", document.string(), "--hold"}, 1, "--hold is for a data type other than RAW"},
      {{"print", "laser", document.string(), "--datatype", "PDF", "--hold"}, 1, "unknown data type 'PDF'"},
      {{"print", "laser", document.string(), "--datatype"}, 1, "--datatype needs a data type"},
      {{"jobs", "laser"}, 0, "job 1     held "},
      {{"pause-job", "laser", "1"}, 0, "job 1 paused"},
      {{"jobs", "laser"}, 0, "job 1     paused, held "},
      {{"cancel-job", "laser", "1"}, 0, "job 1 cancelled"},
  });
}

TEST(SpoolerCommands, ASenderThatCannotStartIsSaidAtOnce) {
  platform::testing::ScopedMachineRoot root;
  auto document = root.path() / "page.bin";
  std::ofstream(document, std::ios::binary) << "\x1b@raw page\f";
  // The system folder holds this build's sender, which is started from
  // there, but its copy is still being written (held open for writing): it
  // cannot run.
  const auto copy = platform::SystemFolder() / "spoolsend";
  // copy_file does not create missing folders.
  std::filesystem::create_directories(copy.parent_path());
  ASSERT_TRUE(std::filesystem::copy_file(platform::testing::ModuleBuildFolder() / "spoolsend", copy));
  // Linux refuses to execute a file that is open for writing. Append mode leaves the copied bytes
  // alone, where a plain output stream would empty the file. The stream is a named variable so
  // that it stays open through all the steps below.
  std::ofstream writing(copy, std::ios::binary | std::ios::app);
  ASSERT_TRUE(writing.is_open());
  // The print exits with 1 although the job is queued, which the later `jobs` rows rely on. The
  // last command is repeated because a row checks a single piece of text.
  RunToolSteps({
      {{"add-printer", "Office", "LPT1:"}, 0, "added"},
      {{"pause-printer", "Office"}, 0, "paused"},
      {{"print", "Office", document.string(), "--no-wait"}, 1, "cannot start the spool sender"},
      {{"resume-printer", "Office"}, 0, "resumed"},
      {{"jobs", "Office"}, 1, "that no program holds stay queued: cannot start the spool sender"},
      {{"jobs", "Office"}, 1, "(error "},
  });
}

}  // namespace

namespace {

// Puts a file that is no database at the spool database's path, as a new file
// (a process that has the old one open finds it replaced).
void ReplaceSpoolDatabaseWithGarbage() {
  const auto state = platform::MachineRoot() / "state";
  const auto garbage = state / "garbage.tmp";
  std::ofstream(garbage, std::ios::binary) << std::string(8192, 'x');
  std::error_code ec;
  // SQLite keeps these two files beside a database in write-ahead mode. They belong to the old
  // database and must not be left for the new file. The error code keeps remove from throwing, and
  // a file that is absent is fine.
  std::filesystem::remove(state / "spool.db-wal", ec);
  std::filesystem::remove(state / "spool.db-shm", ec);
  // Renaming within one folder replaces the name in a single step, so another process finds either
  // the old database or the complete garbage, never a partly written file. A failure here throws
  // and so fails the test.
  std::filesystem::rename(garbage, state / "spool.db");
}

}  // namespace

TEST(SpoolerCommands, AnUnreadableSpoolDatabaseIsReportedAndNeverReadAsAnEmptyQueue) {
  platform::testing::ScopedMachineRoot root;
  auto document = root.path() / "page.bin";
  std::ofstream(document, std::ios::binary) << "\x1b@raw page\f";
  // The three commands must succeed first, so that the damage hits a database that really holds a
  // printer, a mapped port and job 1.
  ASSERT_EQ(RunMachineTool({"add-printer", "P", "LPT1:"}).exit_code, 0);
  ASSERT_EQ(RunMachineTool({"map-port", "LPT1:", "C:\\lpt1.prn"}).exit_code, 0);
  ASSERT_EQ(RunMachineTool({"print", "P", document.string()}).exit_code, 0);
  ReplaceSpoolDatabaseWithGarbage();
  // Exit status 0 or a "no jobs" answer here would pass damage off as an empty queue. Bare `jobs`
  // must still name P although its queue cannot be read.
  RunToolSteps({  // each fails
      {{"jobs", "P"}, 1, "cannot list the jobs of 'P': the spool database is damaged and cannot be read (error 1392)"},
      {{"jobs"}, 1, "cannot list the jobs of 'P': the spool database is damaged"},
      {{"printers"}, 1, "cannot list the printers: the spool database is damaged"},
      {{"print", "P", document.string()}, 1, "cannot start a document on 'P': the spool database is damaged"},
      {{"cancel-job", "P", "1"}, 1, "cannot change job 1 of 'P': the spool database is damaged"},
  });
}

// A queue that becomes unreadable while `print` waits counts as no progress
// toward --timeout; the job is never called unprinted for it.
TEST(SpoolerCommands, PrintWaitingOnAQueueThatCannotBeReadStopsAtItsTimeout) {
  platform::testing::ScopedMachineRoot root;
  auto document = root.path() / "page.bin";
  std::ofstream(document, std::ios::binary) << "\x1b@raw page\f";
  ASSERT_EQ(RunMachineTool({"add-printer", "P", "LPT1:"}).exit_code, 0);
  ASSERT_EQ(RunMachineTool({"map-port", "LPT1:", "C:\\lpt1.prn"}).exit_code, 0);
  // A paused printer keeps the job queued, so the print below is still waiting when the database
  // is replaced.
  ASSERT_EQ(RunMachineTool({"pause-printer", "P"}).exit_code, 0);
  // The printing thread writes this result, so it may be read only after the join.
  platform::testing::ProgramRun run{};
  std::thread printing([&] { run = RunMachineTool({"print", "P", document.string(), "--timeout", "3"}); });
  bool queued = false;
  // Polls until the job is completely spooled, since replacing the database earlier would hit the
  // spooling instead of the wait. The pauses alone allow 200 times 50 ms, or 10 seconds, and the
  // runs of the tool add to that.
  for (int i = 0; i < 200 && !queued; ++i) {
    queued = RunMachineTool({"jobs", "P"}).output.find("job 1     waiting") != std::string::npos;  // spooled whole
    if (!queued) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // An ASSERT would return from the test here, and destroying a thread that was not joined ends
  // the whole test program.
  EXPECT_TRUE(queued);
  ReplaceSpoolDatabaseWithGarbage();
  printing.join();
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("job 1 on 'P' made no progress for 3 s"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("the queue cannot be read: the spool database is damaged"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("did not print"), std::string::npos) << run.output;
}
