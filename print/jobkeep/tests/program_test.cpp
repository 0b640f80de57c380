// The job-queue program as the spooling side starts it: `jobkeep <journal>`
// as a child in the test's machine root, with the demo printer on LPT1:
// mapped to a file, the real replay engine and transport.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo_machine.h"
#include "journalfix.h"
#include "replay_option_settings.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sanitizer_build.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui_script.h"
#include "platform/ui/window.h"
#include "tests/demo_mailbox.h"
#include "tests/demo_printer.h"
#include "tests/journal_fixture.h"
#include "tests/started_program.h"
#include "tests/wait_until.h"

namespace jobkeep {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kProgramTimeoutMs = 60000;

constexpr const char* kPortMutex = "QuarnQueuewrightLPT1";

using testing::StartedProgram;
using testing::WaitUntil;

// The program's queue window once it is open; empty when it did not open in time.
platform::ui::WindowSummary QueueWindowOf(const StartedProgram& program) {
  return program.TopLevelWindow("Demo Printer - LPT1", true, 20000);
}

// The queue window once its initialisation has minimised it: the caption is
// set a moment before, so a window found by its caption may not be yet.
platform::ui::WindowSummary MinimisedQueueWindowOf(const StartedProgram& program) {
  platform::ui::WindowSummary window;
  WaitUntil([&] {
    window = QueueWindowOf(program);
    return window.window == nullptr || (window.style & WS_MINIMIZE) != 0;
  });
  return window;
}

class QueueProgram : public testing::JournalFixture {
 protected:
  void SetUp() override {
    JournalFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(testing::InstallDemoPrinterOnLpt1File());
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

  // A job that is still spooling: the program prints its sheets and waits for more.
  static journalfix::JobDescription Unfinished(int number, int sheets) {
    journalfix::JobDescription job = Job(number, sheets);
    job.end.clear();
    return job;
  }
  // The spooling side gives up on a job: the queue drops it.
  void AbortSpooling(const std::string& journal) {
    ASSERT_TRUE(journalfix::AppendLines(Host(journal), journalfix::EndLine("Abort")));
  }
  // The journal's first line replaced by this header.
  void SetHeader(const std::string& journal, const std::string& header) {
    std::string text = Read(journal);
    text.replace(0, text.find('\n'), header);
    Put(journal, text);
  }
  // The stored window layout of the demo printer: its type and bytes; empty when there is none.
  static std::vector<BYTE> StoredLayout(DWORD* type = nullptr) {
    HANDLE printer = nullptr;
    if (!OpenPrinterA(const_cast<LPSTR>("Demo Printer"), &printer, nullptr)) return {};
    std::vector<BYTE> bytes(400);
    DWORD needed = 0;
    DWORD kind = 0;
    const DWORD result = GetPrinterDataA(printer, "REPLAY COORDINATES", &kind, bytes.data(),
                                         static_cast<DWORD>(bytes.size()), &needed);
    ClosePrinter(printer);
    if (result != ERROR_SUCCESS) return {};
    if (type != nullptr) *type = kind;
    bytes.resize(needed);
    return bytes;
  }
  // The demo printer's jobs in the spooler.
  static DWORD SpoolerJobs() {
    HANDLE printer = nullptr;
    if (!OpenPrinterA(const_cast<LPSTR>("Demo Printer"), &printer, nullptr)) return 0;
    DWORD needed = 0;
    DWORD count = 0;
    EnumJobsA(printer, 0, 100, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed);
    if (needed == 0 || !EnumJobsA(printer, 0, 100, 1, buffer.data(), needed, &needed, &count)) count = 0;
    ClosePrinter(printer);
    return count;
  }
  static std::vector<std::string> HelpCalls() {
    std::vector<std::string> calls;
    std::ifstream log(platform::StateFolder() / "shell.log");
    std::string line;
    while (std::getline(log, line)) {
      if (line.find("\tcall=WinHelp\t") != std::string::npos) calls.push_back(line.substr(line.find("\tfile=")));
    }
    return calls;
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

  // The bytes LPT1: has taken so far.
  static std::uintmax_t PortSize() {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(Host("C:\\OUT\\lpt1.prn"), error);
    return error ? 0 : size;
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
    // The program started for the second job says in one line that it leaves
    // the job to the first, when the first still serves the port then.
    const std::string journal = std::string("C:\\SPOOL\\~QN0000") + char('1' + job) + ".SJH";
    const std::string left = "jobkeep: '" + journal +
                             "' is left to the job-queue program already running for the port 'LPT1:', which prints "
                             "it: this one ends\n";
    // The line comes on standard error, so it may stand before or after the journal's name.
    const bool with_left = job == 1 && (run.output == journal + "\n" + left || run.output == left + journal + "\n");
    EXPECT_TRUE(run.output == journal + "\n" || with_left) << run.output;
  }
  ASSERT_TRUE(WaitUntilServed(kProgramTimeoutMs)) << "still spooled: " << SpoolFiles().size() << " files";
  EXPECT_TRUE(platform::WaitForDespooling(20000));
  const std::string printed = Read("C:\\OUT\\lpt1.prn");
  ASSERT_FALSE(printed.empty()) << "no page reached LPT1:";
  ASSERT_EQ(printed.size() % 2, 0u);
  EXPECT_EQ(printed.substr(0, printed.size() / 2), printed.substr(printed.size() / 2)) << "not both jobs, one after the other";
}

// A command left in the mailbox before the start (here: cancel every job) is
// read once and dropped, so the job prints.
TEST_F(QueueProgram, AMailboxCommandLeftFromBeforeTheStartIsDiscarded) {
  testing::PostDemoMailbox(0xFFFF0001);
  ASSERT_EQ(RunProgram(WriteJob(Job(1, 1))), 0);
  EXPECT_TRUE(platform::WaitForDespooling(20000));
  EXPECT_FALSE(Read("C:\\OUT\\lpt1.prn").empty()) << "the stale cancel reached the job";
  EXPECT_EQ(testing::DemoMailboxValue(), 0u);
}

// A spool that ends in "Abort" before its job starts is removed: its files
// go and nothing reaches the port, however long the job.
TEST_F(QueueProgram, AnAbortedSpoolIsRemovedWithoutPrinting) {
  for (const int sheets : {20, 200}) {
    SCOPED_TRACE(std::to_string(sheets) + " sheets");
    journalfix::JobDescription job = Job(1, sheets);
    job.end = "Abort";
    EXPECT_EQ(RunProgram(WriteJob(job)), 0);
    EXPECT_TRUE(platform::WaitForDespooling(20000));
    EXPECT_EQ(PortSize(), 0u) << "the aborted spool reached the port";
    EXPECT_TRUE(SpoolFiles().empty()) << "left in the spool folder: " << SpoolFiles().front();
  }
}

// The journal of a job deleted while the job prints, or while it waits for
// its next sheet: the job is cancelled as the user cancels it (its spooler
// document cancelled, its files deleted, its workers ended), the job queued
// behind it prints whole, and the program ends.
TEST_F(QueueProgram, AJournalDeletedUnderItsJobCancelsItAndTheNextJobPrints) {
  journalfix::JobDescription next = Job(2, 2);
  next.start.wSecond = 59;  // spooled after the first
  ASSERT_EQ(RunProgram(WriteJob(next)), 0);
  ASSERT_TRUE(platform::WaitForDespooling(20000));
  const std::string alone = Read("C:\\OUT\\lpt1.prn");
  ASSERT_FALSE(alone.empty());

  const struct {
    const char* name;
    journalfix::JobDescription job;
    bool followed;
  } cases[] = {
      {"while its sheets print", Job(1, 200), true},
      {"while it waits for its next sheet", Unfinished(1, 1), true},
      {"while it waits for its next sheet, alone", Unfinished(1, 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uintmax_t before = PortSize();
    const std::string journal = WriteJob(c.job);
    if (c.followed) WriteJob(next);
    StartedProgram program(journal);
    ASSERT_TRUE(WaitUntil([&] { return PortSize() > before; })) << "the job never printed";
    ASSERT_TRUE(fs::remove(Host(journal)));
    EXPECT_EQ(program.Wait(kProgramTimeoutMs), 0) << "the program hung";
    EXPECT_TRUE(platform::WaitForDespooling(20000));
    EXPECT_EQ(SpoolerJobs(), 0u);
    EXPECT_TRUE(SpoolFiles().empty()) << "left in the spool folder: " << SpoolFiles().front();
    const std::string port = Read("C:\\OUT\\lpt1.prn").substr(before);
    if (c.followed) {
      ASSERT_GE(port.size(), alone.size());
      EXPECT_TRUE(port.substr(port.size() - alone.size()) == alone) << "the next job did not print whole";
    }
  }
}

// A program of another version shares only the per-port mutex: it waits
// while the port is served, then prints.
TEST_F(QueueProgram, AProgramOfAnotherVersionWaitsForThePortThenPrints) {
  HANDLE port = CreateMutexA(nullptr, TRUE, kPortMutex);
  ASSERT_NE(port, nullptr);
  const std::string journal = WriteJob(Job(1, 1));
  SetHeader(journal, "QUARN JOURNAL VF0300 VC0300 VC0301");
  StartedProgram waiter(journal);
  ASSERT_TRUE(waiter.started());
  EXPECT_EQ(waiter.Wait(300), -1) << "the waiter did not wait";
  EXPECT_TRUE(Read("C:\\OUT\\lpt1.prn").empty());
  EXPECT_TRUE(TakesAtOnce("QuarnCreateReplayProcessVC0300LPT1")) << "the waiter took the other version's guard";
  ReleaseMutex(port);
  CloseHandle(port);
  EXPECT_EQ(waiter.Wait(kProgramTimeoutMs), 0);
  EXPECT_TRUE(platform::WaitForDespooling(20000));
  EXPECT_FALSE(Read("C:\\OUT\\lpt1.prn").empty());
  EXPECT_FALSE(Exists(journal));
}

// The first program dies holding both mutexes: the waiter of another version
// takes the abandoned port mutex over and prints its job.
TEST_F(QueueProgram, KillingTheFirstProgramLetsTheWaiterProceed) {
  journalfix::JobDescription first_job = Unfinished(1, 1);
  first_job.start.wMinute = 59;  // spooled after the waiter's job
  const std::string first_journal = WriteJob(first_job);
  StartedProgram first(first_journal);
  ASSERT_NE(QueueWindowOf(first).window, nullptr);
  const std::string journal = WriteJob(Job(2, 1));
  SetHeader(journal, "QUARN JOURNAL VF0300 VC0300 VC0301");
  StartedProgram waiter(journal);
  EXPECT_EQ(waiter.Wait(300), -1) << "the waiter did not wait";
  EXPECT_TRUE(Exists(journal));
  first.Kill();
  AbortSpooling(first_journal);
  EXPECT_EQ(waiter.Wait(kProgramTimeoutMs), 0);
  EXPECT_FALSE(Exists(journal)) << "the waiter's job was not printed";
  EXPECT_TRUE(TakesAtOnce(kPortMutex));
}

// Help: the Help button and the framework's ID_HELP both reach WinHelp with
// catalogue string 3 and ".HLP", logged rather than shown.
TEST_F(QueueProgram, HelpOpensTheCataloguesHelpFileAtItsContext) {
  const std::string journal = WriteJob(Unfinished(1, 1));
  StartedProgram program(journal);
  const HWND window = QueueWindowOf(program).window;
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostMessageA(window, WM_COMMAND, 30024, 0));
  ASSERT_TRUE(PostMessageA(window, WM_COMMAND, 57670, 0));
  WaitUntil([] { return HelpCalls().size() >= 2; });
  const std::string expected = "\tfile=DEMOHELP.HLP\tcommand=1\tdata=4096\toutcome=done";
  EXPECT_EQ(HelpCalls(), (std::vector<std::string>{expected, expected}));
  AbortSpooling(journal);
  EXPECT_EQ(program.Wait(kProgramTimeoutMs), 0);
}

// A resize stores the layout; the next program opens minimised with it and
// writes nothing back.
TEST_F(QueueProgram, AResizeStoresTheLayoutAndTheNextStartKeepsItMinimised) {
  const std::string journal = WriteJob(Unfinished(1, 1));
  {
    StartedProgram program(journal);
    const HWND window = QueueWindowOf(program).window;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(StoredLayout().empty()) << "stored before any resize";
    ASSERT_TRUE(PostMessageA(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0));
    EXPECT_TRUE(WaitUntil([] { return !StoredLayout().empty(); })) << "no layout stored";
    AbortSpooling(journal);
    EXPECT_EQ(program.Wait(kProgramTimeoutMs), 0);
  }
  DWORD type = 0;
  const std::vector<BYTE> stored = StoredLayout(&type);
  ASSERT_EQ(stored.size(), 100u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));

  const std::string next = WriteJob(Unfinished(2, 1));
  StartedProgram program(next);
  const platform::ui::WindowSummary window = MinimisedQueueWindowOf(program);
  ASSERT_NE(window.window, nullptr);
  EXPECT_NE(window.style & WS_MINIMIZE, 0u);
  AbortSpooling(next);
  EXPECT_EQ(program.Wait(kProgramTimeoutMs), 0);
  EXPECT_EQ(StoredLayout(), stored);
}

// Pause the running job while it renders (its output has reached the
// spooler), then close the window and confirm: every job is cancelled and
// the program ends.
TEST_F(QueueProgram, APauseDuringARenderThenCloseDoesNotHang) {
  const auto script = fs::temp_directory_path() / ("jobkeep-close-" + std::to_string(GetCurrentProcessId()) + ".txt");
  std::ofstream(script) << "box \"QUARN Queuewright\": IDOK\n";
  setenv(platform::ui::kUiScriptVariable, script.c_str(), 1);
  const std::string journal = WriteJob(Unfinished(1, 3));
  StartedProgram program(journal);
  unsetenv(platform::ui::kUiScriptVariable);
  const HWND window = QueueWindowOf(program).window;
  ASSERT_NE(window, nullptr);
  WaitUntil([] { return SpoolerJobs() > 0; });
  ASSERT_GT(SpoolerJobs(), 0u) << "the job never started";
  ASSERT_TRUE(PostMessageA(window, WM_COMMAND, 30022, 0));
  ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(program.Wait(kProgramTimeoutMs), 0) << "the program hung";
  EXPECT_FALSE(Exists(journal));
  EXPECT_TRUE(TakesAtOnce(kPortMutex));
  fs::remove(script);
}

// Through the program: a job asking for a preview goes through the preview
// library the catalogue names (the stand-in answers print), and a job for
// FILE: asks for a file name and writes the job there, not to the port.
TEST_F(QueueProgram, ThePreviewAndTheFilePortThroughTheProgram) {
  demomachine::DemoMachine machine;
  machine.port = "LPT1:";
  std::erase_if(machine.strings, [](const auto& entry) { return entry.id == 24; });
  machine.strings.push_back({24, "fakepreview"});
  std::string error;
  ASSERT_TRUE(demomachine::Install(machine, error)) << error;

  journalfix::JobDescription previewed = Job(1, 2);
  for (auto& sheet : previewed.sheets) sheet.options = {{propfix::ReplayOptionId("preview"), 1}};
  EXPECT_EQ(RunProgram(WriteJob(previewed)), 0);
  EXPECT_TRUE(platform::WaitForDespooling(20000));
  EXPECT_FALSE(Read("C:\\OUT\\lpt1.prn").empty()) << "the previewed job did not print";
  EXPECT_TRUE(SpoolFiles().empty());

  const auto script = fs::temp_directory_path() / ("jobkeep-save-" + std::to_string(GetCurrentProcessId()) + ".txt");
  std::ofstream(script) << "save: C:\\OUT\\chosen.prn\n";
  setenv(platform::ui::kUiScriptVariable, script.c_str(), 1);
  journalfix::JobDescription to_file = Job(2, 1);
  to_file.port = "FILE:";
  const std::string journal = WriteJob(to_file);
  const std::string before = Read("C:\\OUT\\lpt1.prn");
  const int exit_code = RunProgram(journal);
  unsetenv(platform::ui::kUiScriptVariable);
  fs::remove(script);
  EXPECT_EQ(exit_code, 0);
  EXPECT_FALSE(Read("C:\\OUT\\chosen.prn").empty()) << "nothing reached the chosen file";
  EXPECT_EQ(Read("C:\\OUT\\lpt1.prn"), before) << "the file job reached the port";
  EXPECT_FALSE(Exists(journal));
}

// A start that cannot go on ends at once with status 1, says why on standard
// error (the journal's words are checked with the tools' bad input) and leaves
// every file in place: a journal that cannot be read, a library the queue
// needs that does not load, a mutex of its port that cannot be made (its name
// taken by an event), and memory that runs out before the queue runs.
TEST_F(QueueProgram, EndsAtOnceOnABadJournalAndTouchesNothing) {
  const std::string good_header = "QUARN JOURNAL VF0300 VC0300\n";
  struct Case {
    const char* what;
    std::string header;
    std::string said;
    const char* hidden_module = nullptr;  // a file of the system folder put aside for the start
    const char* taken_name = nullptr;     // held by an event of this process for the start
    const char* failing_allocations = nullptr;  // the start run out of memory (failing_allocations.so)
    std::size_t printer_name_bytes = 0;         // a printer name of this many letters, else the demo printer's
  };
  const std::string refused = "jobkeep: cannot start on '" + InSpool("~QN00005.SJH") + "': ";
  const std::string files_stay = "; its files stay for the next start";
  const std::vector<Case> cases = {
      {"another version", "QUARN JOURNAL VF0200 VC0200\n", ""},
      {"another key", "QUARN JOURNEY VF0300 VC0300\n", ""},
      {"no header", "SpoolPath=C:\\SPOOL\n", ""},
      {"the spool transport missing", good_header,
       refused + "cannot load the spool transport pagepipe.DLL: ", "pagepipe.so"},
      {"the replay engine missing", good_header, refused + "cannot load the replay engine replaycore.dll: ",
       "replaycore.so"},
      {"the per-port mutex's name taken", good_header,
       refused + "cannot take the mutex '" + kPortMutex + "' of its port: ", nullptr, kPortMutex},
      {"the instance guard's name taken", good_header,
       refused + "cannot take the mutex 'QuarnCreateReplayProcessVC0300LPT1' of its port: ", nullptr,
       "QuarnCreateReplayProcessVC0300LPT1"},
      // The journal is read whole into one block: the printer's name copied
      // from it is the second allocation of its size.
      {"memory running out before the queue runs", good_header, refused + "not enough memory" + files_stay, nullptr,
       nullptr, "65536 2", 70000},
  };
  const fs::path system = Host("C:\\WINDOWS\\SYSTEM");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.failing_allocations && platform::testing::kAddressSanitizerBuild) continue;  // no preloading under it
    const std::string printer = c.printer_name_bytes ? std::string(c.printer_name_bytes, 'x') : "Demo Printer";
    Put(InSpool("~QN00005.SJH"), c.header + "SpoolPath=C:\\SPOOL\nPrinterName=" + printer + "\nOutputFileName=LPT1:\n");
    if (c.hidden_module) fs::rename(system / c.hidden_module, system / (std::string(c.hidden_module) + ".aside"));
    HANDLE taken = c.taken_name ? CreateEventA(nullptr, TRUE, FALSE, c.taken_name) : nullptr;
    std::vector<std::string> words;
    if (c.failing_allocations) {
      words = {"LD_PRELOAD=" + (platform::testing::TestModuleBuildFolder() / "failing_allocations.so").string(),
               std::string("INKHOST_TEST_FAILING_ALLOCATIONS=") + c.failing_allocations};
    }
    for (const std::string& word : {std::string("timeout"), std::string("60"), (system / "jobkeep").string(),
                                    InSpool("~QN00005.SJH")})
      words.push_back(word);
    const auto started = std::chrono::steady_clock::now();
    const platform::testing::ProgramRun run = platform::testing::RunProgram("/usr/bin/env", words);
    const auto took = std::chrono::steady_clock::now() - started;
    if (taken) CloseHandle(taken);
    if (c.hidden_module) fs::rename(system / (std::string(c.hidden_module) + ".aside"), system / c.hidden_module);
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_TRUE(Exists(InSpool("~QN00005.SJH")));
    EXPECT_TRUE(Read("C:\\OUT\\lpt1.prn").empty());
    EXPECT_TRUE(TakesAtOnce(kPortMutex)) << "the mutexes were not released";
  }
  EXPECT_EQ(RunProgram("C:\\SPOOL\\MISSING.SJH"), 1);
}

// Another program of this version serves the port: the newcomer ends at
// once and leaves the job to that program.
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
