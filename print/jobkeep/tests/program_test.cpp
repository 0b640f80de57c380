// The job-queue program as the spooling side starts it: `jobkeep <journal>`
// as a child in the test's machine root, with the demo printer on LPT1:
// mapped to a file, the real replay engine and transport.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "journalfix.h"
#include "platform/clock.h"
#include "platform/processes.h"
#include "platform/spooler/spooler.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "tests/demo_printer.h"
#include "tests/journal_fixture.h"

namespace jobkeep {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kProgramTimeoutMs = 60000;

class QueueProgram : public testing::JournalFixture {
 protected:
  void SetUp() override {
    JournalFixture::SetUp();
    testing::InstallDemoPrinter("LPT1:");
    ASSERT_TRUE(CreateDirectoryA("C:\\OUT", nullptr));
    ASSERT_EQ(platform::SetSpoolerPort("LPT1:", "C:\\OUT\\lpt1.prn"), 0u);
  }
  void TearDown() override { EXPECT_TRUE(platform::WaitForDespooling(20000)); }

  static journalfix::JobDescription Job(int number, int sheets) {
    journalfix::JobDescription job;
    job.journal_name = "~QN0000" + std::to_string(number) + ".SJH";
    job.draw_object = "~QN0000" + std::to_string(number) + ".SJO";
    job.printer = "Demo Printer";
    job.port = "LPT1:";
    job.sample = "demo";
    job.devmode = testing::DemoDevMode();
    job.sheets.clear();
    for (int i = 0; i < sheets; ++i) {
      journalfix::SheetDescription sheet;
      sheet.properties = journalfix::PropertiesName(job, i);
      job.sheets.push_back(sheet);
    }
    return job;
  }

  // Runs `jobkeep <journal>` to its end; its exit code, or -1 when it did not end in time.
  static int RunProgram(const std::string& journal) {
    std::string line = "jobkeep " + journal;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      return -2;
    }
    const DWORD waited = WaitForSingleObject(process.hProcess, kProgramTimeoutMs);
    DWORD exit_code = 0;
    if (waited == WAIT_OBJECT_0) {
      GetExitCodeProcess(process.hProcess, &exit_code);
    } else {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return waited == WAIT_OBJECT_0 ? static_cast<int>(exit_code) : -1;
  }

  // True when this process takes the named mutex at once (a mutex left by a
  // process that died counts as taken over); the mutex is released again.
  static bool TakesAtOnce(const std::string& name) {
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
    if (mutex == nullptr) return false;
    bool taken = GetLastError() != ERROR_ALREADY_EXISTS;
    if (!taken) {
      const DWORD waited = WaitForSingleObject(mutex, 0);
      taken = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    if (taken) ReleaseMutex(mutex);
    CloseHandle(mutex);
    return taken;
  }

  // Waits until the spool folder is empty and both mutexes of LPT1 are free,
  // as they are once the program that served the port has closed its window.
  bool WaitUntilServed(DWORD timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      if (SpoolFiles().empty() && TakesAtOnce("QuarnCreateReplayProcessVC0300LPT1") &&
          TakesAtOnce("QuarnQueuewrightLPT1"))
        return true;
      Sleep(20);
    }
    return false;
  }

  std::vector<std::string> SpoolFiles() {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(Host(testing::kSpool))) names.push_back(item.path().filename());
    return names;
  }
};

TEST_F(QueueProgram, PrintsTheJobReleasesItsMutexesAndEmptiesTheSpoolFolder) {
  const std::string journal = WriteJob(Job(1, 2));
  ASSERT_EQ(RunProgram(journal), 0);
  EXPECT_TRUE(platform::WaitForDespooling(20000));
  EXPECT_FALSE(Read("C:\\OUT\\lpt1.prn").empty()) << "no page reached LPT1:";
  EXPECT_TRUE(TakesAtOnce("QuarnCreateReplayProcessVC0300LPT1"));
  EXPECT_TRUE(TakesAtOnce("QuarnQueuewrightLPT1"));
  EXPECT_TRUE(SpoolFiles().empty()) << "left in the spool folder: " << SpoolFiles().front();
}

// The spooling side's stand-in writes two jobs one after the other and starts
// the program for each: the second program leaves its job to the first, which
// prints both, one after the other, into LPT1's file.
TEST_F(QueueProgram, JobsSpooledByJournalfixPrintThroughOneProgram) {
  for (int job = 0; job < 2; ++job) {
    const auto run = platform::testing::RunProgram(
        testing::JournalfixTool(), {"spool", "printer=Demo Printer,port=LPT1:,sample=demo,properties=yes"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, std::string("C:\\SPOOL\\~QN0000") + char('1' + job) + ".SJH\n");
  }
  ASSERT_TRUE(WaitUntilServed(kProgramTimeoutMs)) << "still spooled: " << SpoolFiles().size() << " files";
  EXPECT_TRUE(platform::WaitForDespooling(20000));
  const std::string printed = Read("C:\\OUT\\lpt1.prn");
  ASSERT_FALSE(printed.empty()) << "no page reached LPT1:";
  ASSERT_EQ(printed.size() % 2, 0u);
  EXPECT_EQ(printed.substr(0, printed.size() / 2), printed.substr(printed.size() / 2)) << "not both jobs, one after the other";
}

// Start-up that cannot go on ends silently and leaves every file in place.
TEST_F(QueueProgram, EndsAtOnceOnABadJournalAndTouchesNothing) {
  struct Case {
    const char* what;
    std::string header;
  };
  const std::vector<Case> cases = {
      {"another version", "QUARN JOURNAL VF0200 VC0200\n"},
      {"another key", "QUARN JOURNEY VF0300 VC0300\n"},
      {"no header", "SpoolPath=C:\\SPOOL\n"},
  };
  for (const Case& c : cases) {
    Put(InSpool("~QN00005.SJH"), c.header + "SpoolPath=C:\\SPOOL\nPrinterName=Demo Printer\nOutputFileName=LPT1:\n");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(RunProgram(InSpool("~QN00005.SJH")), 0) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.what;
    EXPECT_TRUE(Exists(InSpool("~QN00005.SJH"))) << c.what;
    EXPECT_TRUE(Read("C:\\OUT\\lpt1.prn").empty()) << c.what;
  }
  EXPECT_EQ(RunProgram("C:\\SPOOL\\MISSING.SJH"), 0);
}

// Another program of this version serves the port: the newcomer gives up
// after its retry and leaves the job to that program.
TEST_F(QueueProgram, ANewcomerEndsWhileAnotherProgramHoldsTheInstanceGuard) {
  HANDLE guard = CreateMutexA(nullptr, TRUE, "QuarnCreateReplayProcessVC0300LPT1");
  ASSERT_NE(guard, nullptr);
  const std::string journal = WriteJob(Job(1, 1));
  EXPECT_EQ(RunProgram(journal), 0);
  EXPECT_TRUE(Exists(journal));
  EXPECT_TRUE(Read("C:\\OUT\\lpt1.prn").empty());
  EXPECT_TRUE(TakesAtOnce("QuarnQueuewrightLPT1")) << "the newcomer never took the per-port mutex";
  ReleaseMutex(guard);
  CloseHandle(guard);
}

}  // namespace
}  // namespace jobkeep
