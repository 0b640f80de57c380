// Jobs spooled to the job-queue program once its command-line journal has
// gone, and at the hand-over from a program that closes to the one started
// for a job spooled meanwhile; and the word a broken job leaves on standard
// error. Real `jobkeep` processes in the test's machine root, the demo
// printer on LPT1: mapped to a file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "journalfix.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/spooler/spooler.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/testing/not_a_file.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "sheets/sheet_end_notes.h"
#include "tests/demo_printer.h"
#include "tests/journal_fixture.h"
#include "tests/started_program.h"
#include "tests/wait_until.h"

namespace jobkeep::hand_over_tests {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kProgramTimeoutMs = 60000;
constexpr const char* kGuard = "QuarnCreateReplayProcessVC0300LPT1";
constexpr const char* kPortMutex = "QuarnQueuewrightLPT1";
constexpr const char* kHandOver = "QuarnReplayHandOverVC0300LPT1";

using jobkeep::testing::StartedProgram;
using jobkeep::testing::WaitUntil;

// A named mutex this test holds as a program holds it; released and closed at the end.
class HeldMutex {
 public:
  explicit HeldMutex(const char* name, DWORD timeout_ms = 0) : handle_(CreateMutexA(nullptr, FALSE, name)) {
    held_ = handle_ != nullptr && WaitForSingleObject(handle_, timeout_ms) == WAIT_OBJECT_0;
  }
  ~HeldMutex() { Release(); }
  HeldMutex(const HeldMutex&) = delete;
  HeldMutex& operator=(const HeldMutex&) = delete;
  bool held() const { return held_; }
  void Release() {
    if (held_) ReleaseMutex(handle_);
    held_ = false;
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
  bool held_ = false;
};

class ProgramHandOver : public testing::JournalFixture {
 protected:
  void SetUp() override {
    JournalFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(testing::InstallDemoPrinterOnLpt1File());
    // What one job of one demo sheet sends to the port.
    ASSERT_EQ(RunProgram(WriteJob(Job(9, 0))), 0);
    ASSERT_TRUE(platform::WaitForDespooling(20000));
    one_job_ = Read(testing::kLpt1PortFile);
    ASSERT_FALSE(one_job_.empty());
  }
  void TearDown() override { EXPECT_TRUE(platform::WaitForDespooling(20000)); }

  // Job `number` of one demo sheet on LPT1:, spooled `order` seconds after the first.
  static journalfix::JobDescription Job(int number, int order, bool ended = true) {
    journalfix::JobDescription job;
    job.journal_name = "~QN0000" + std::to_string(number) + ".SJH";
    job.draw_object = "~QN0000" + std::to_string(number) + ".SJO";
    job.printer = "Demo Printer";
    job.port = "LPT1:";
    job.sample = "demo";
    job.devmode = testing::DemoDevMode();
    job.start.wMinute = static_cast<WORD>(order);
    job.sheets[0].properties = journalfix::PropertiesName(job, 0);
    if (!ended) job.end.clear();
    return job;
  }
  // The program run to its end, killed when it still runs after 30 s.
  static platform::testing::ProgramRun RunProgramWithin(const fs::path& program, const std::string& journal) {
    return platform::testing::RunProgram("/usr/bin/timeout", {"-s", "KILL", "30", program.string(), journal});
  }
  static int RunProgram(const std::string& journal) {
    StartedProgram program(journal);
    return program.Wait(kProgramTimeoutMs);
  }
  static void EndSpooling(const std::string& journal) {
    ASSERT_TRUE(journalfix::AppendLines(Host(journal), journalfix::EndLine("End")));
  }
  // Whether this process takes the named mutex at once; released again.
  static bool TakesAtOnce(const char* name) { return HeldMutex(name).held(); }
  static std::uintmax_t PortSize() {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(Host(testing::kLpt1PortFile), error);
    return error ? 0 : size;
  }
  std::vector<std::string> SpoolFiles() {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(Host(testing::kSpool))) names.push_back(item.path().filename());
    return names;
  }
  // What reached the port since `before` is `jobs` whole jobs of one demo sheet.
  void ExpectWholeJobsSince(std::uintmax_t before, int jobs) {
    const std::string port = Read(testing::kLpt1PortFile).substr(before);
    std::string expected;
    for (int i = 0; i < jobs; ++i) expected += one_job_;
    EXPECT_EQ(port.size(), expected.size()) << "not " << jobs << " whole job(s) on the port";
    EXPECT_TRUE(port == expected);
  }

  std::string one_job_;
};

// The first program serves job 1 from its command line; job 3 is spooled, as
// `journalfix spool` spools it (journal last, then a program started for
// it), when the command-line journal is still there, after its job ended,
// and after it was deleted. Job 2, queued behind job 1 and still spooling,
// keeps the first program serving while job 3 arrives. Job 3's program ends
// at once (the port is served), and the first program prints job 3 before
// it ends.
TEST_F(ProgramHandOver, AJobSpooledOnceTheCommandLineJournalHasGoneIsPrinted) {
  enum class Moment { kWhileItPrints, kAfterItEnded, kAfterItWasDeleted };
  const struct {
    const char* name;
    Moment moment;
  } cases[] = {
      {"while the command-line job prints", Moment::kWhileItPrints},
      {"after the command-line job ended", Moment::kAfterItEnded},
      {"after the command-line journal was deleted", Moment::kAfterItWasDeleted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uintmax_t before = PortSize();
    const std::string first = WriteJob(Job(1, 1, c.moment == Moment::kAfterItEnded));
    const std::string second = WriteJob(Job(2, 2, false));
    StartedProgram program(first);
    ASSERT_TRUE(WaitUntil([&] { return PortSize() > before; })) << "job 1 never printed";
    if (c.moment == Moment::kAfterItWasDeleted) {
      ASSERT_TRUE(fs::remove(Host(first)));
    }
    if (c.moment != Moment::kWhileItPrints) {
      ASSERT_TRUE(WaitUntil([&] { return !Exists(first) && !Exists(InSpool("~QN00001.SJO")); }))
          << "job 1 never ended";
    }
    const std::string third = WriteJob(Job(3, 3));
    StartedProgram newcomer(third);
    EXPECT_EQ(newcomer.Wait(kProgramTimeoutMs), 0);
    EXPECT_EQ(program.Wait(0), -1) << "the first program ended with job 2 unfinished";
    if (c.moment == Moment::kWhileItPrints) EndSpooling(first);
    EndSpooling(second);
    EXPECT_EQ(program.Wait(kProgramTimeoutMs), 0) << "the program hung";
    EXPECT_TRUE(platform::WaitForDespooling(20000));
    EXPECT_TRUE(SpoolFiles().empty()) << "left in the spool folder: " << SpoolFiles().front();
    EXPECT_FALSE(Exists(third)) << "job 3 was never printed";
    // Jobs 2 and 3 whole, after what job 1 sent before it ended or was cancelled.
    const std::string port = Read(testing::kLpt1PortFile);
    ASSERT_GE(port.size(), before + 2 * one_job_.size());
    EXPECT_TRUE(port.substr(port.size() - 2 * one_job_.size()) == one_job_ + one_job_) << "jobs 2 and 3 not whole";
    EXPECT_TRUE(TakesAtOnce(kPortMutex));
    // A job left by a failed case must not be printed by the next one.
    for (const auto& item : fs::directory_iterator(Host(testing::kSpool))) fs::remove(item.path());
  }
}

// Job 3 spooled just before the serving program's last rescan: its job has
// ended and its queue is empty, but it still holds the instance guard. The
// test holds the hand-over mutex, so that rescan cannot come yet, and starts
// job 3's program, which waits for it too. Once the mutex is free, job 3 is
// printed once: by the first program when its rescan comes first, else by
// the newcomer.
TEST_F(ProgramHandOver, AJobSpooledJustBeforeTheLastRescanIsPrintedOnce) {
  std::uintmax_t before = 0;
  std::unique_ptr<StartedProgram> program;
  std::unique_ptr<HeldMutex> hand_over;
  // The last rescan comes a dispatcher period after the job ended; a
  // machine too slow to catch that moment is given another try.
  for (int attempt = 0; attempt < 5 && !hand_over; ++attempt) {
    if (program) {
      ASSERT_EQ(program->Wait(kProgramTimeoutMs), 0);
    }
    ASSERT_TRUE(platform::WaitForDespooling(20000));
    before = PortSize();
    const std::string first = WriteJob(Job(1, 1));
    program = std::make_unique<StartedProgram>(first);
    ASSERT_TRUE(WaitUntil([&] { return !Exists(first); })) << "job 1 never ended";
    auto held = std::make_unique<HeldMutex>(kHandOver, 20000);
    ASSERT_TRUE(held->held()) << "the hand-over mutex stayed busy";
    if (!TakesAtOnce(kGuard)) hand_over = std::move(held);
  }
  ASSERT_TRUE(hand_over) << "the program always closed before the hand-over mutex was taken";
  ASSERT_TRUE(platform::WaitForDespooling(20000));
  const std::uintmax_t job_one_end = PortSize();
  EXPECT_EQ(job_one_end - before, one_job_.size());
  const std::string third = WriteJob(Job(3, 3));
  StartedProgram newcomer(third);
  EXPECT_EQ(newcomer.Wait(300), -1) << "the newcomer did not wait for the hand-over";
  hand_over->Release();
  EXPECT_EQ(newcomer.Wait(kProgramTimeoutMs), 0);
  EXPECT_EQ(program->Wait(kProgramTimeoutMs), 0);
  EXPECT_TRUE(platform::WaitForDespooling(20000));
  EXPECT_TRUE(SpoolFiles().empty()) << "left in the spool folder: " << SpoolFiles().front();
  ExpectWholeJobsSince(job_one_end, 1);
}

// Job 3 spooled just after the serving program's last rescan, before it has
// released its mutexes: the test stands in for that program, holding the
// hand-over mutex, the instance guard and the per-port mutex, for longer
// than any retry of the guard would last, then releases them in the
// program's order. Job 3's program waits, then takes the port and prints it.
TEST_F(ProgramHandOver, AJobSpooledJustAfterTheLastRescanIsPrintedByItsOwnProgram) {
  HeldMutex hand_over(kHandOver);
  HeldMutex guard(kGuard);
  HeldMutex port(kPortMutex);
  ASSERT_TRUE(hand_over.held() && guard.held() && port.held());
  const std::uintmax_t before = PortSize();
  const std::string third = WriteJob(Job(3, 3));
  StartedProgram newcomer(third);
  EXPECT_EQ(newcomer.Wait(3000), -1) << "the newcomer gave up while the closing program still held the port";
  EXPECT_TRUE(Exists(third));
  guard.Release();
  port.Release();
  hand_over.Release();
  EXPECT_EQ(newcomer.Wait(kProgramTimeoutMs), 0);
  EXPECT_TRUE(platform::WaitForDespooling(20000));
  EXPECT_TRUE(SpoolFiles().empty()) << "left in the spool folder: " << SpoolFiles().front();
  ExpectWholeJobsSince(before, 1);
}

// A program started for a journal of a port that another program serves
// leaves the journal to it and ends at once, with status 0, saying so in one
// line; the journal stays for the serving program.
TEST_F(ProgramHandOver, AProgramStartedWhileAnotherServesThePortSaysSoInOneLine) {
  const fs::path program_path = platform::testing::ModuleBuildFolder() / "jobkeep";
  const std::string journal = WriteJob(Job(3, 3));
  {
    HeldMutex guard(kGuard);
    ASSERT_TRUE(guard.held());
    const platform::testing::ProgramRun run = platform::testing::RunProgram(program_path, {journal});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "jobkeep: '" + journal +
                              "' is left to the job-queue program already running for the port 'LPT1:', which prints "
                              "it: this one ends\n");
    EXPECT_TRUE(Exists(journal));
  }
  const std::uintmax_t before = PortSize();
  EXPECT_EQ(RunProgram(journal), 0);
  EXPECT_TRUE(platform::WaitForDespooling(20000));
  ExpectWholeJobsSince(before, 1);
}

// A job of a printer that sends straight to its port, whose port cannot be
// written (LPT3: mapped to a folder), waits for the person at the queue
// window, and the program says on standard error which job waits, why, and
// which window buttons go on; the window's Cancel then ends the job.
TEST_F(ProgramHandOver, AJobOnADirectPortThatCannotBeWrittenWaitsAndSaysHowToGoOn) {
  ASSERT_TRUE(CreateDirectoryA("C:\\DIR3", nullptr));
  ASSERT_EQ(platform::SetSpoolerPort("LPT3:", "C:\\DIR3"), DWORD{0});
  PRINTER_INFO_2A info{};
  std::string name = "Direct LPT3", port = "LPT3:", driver = "Demo Driver";
  info.pPrinterName = name.data();
  info.pPortName = port.data();
  info.pDriverName = driver.data();
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_QUEUED | PRINTER_ATTRIBUTE_DIRECT;
  HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(printer, nullptr) << GetLastError();
  ClosePrinter(printer);
  journalfix::JobDescription job = Job(5, 5);
  job.printer = name;
  job.port = port;
  const std::string journal = WriteJob(job);

  const fs::path said = Host("C:\\said.txt");
  const fs::path program_path = platform::testing::ModuleBuildFolder() / "jobkeep";
  // The program runs (at most two minutes) while this thread reads its line.
  auto run = std::async(std::launch::async, [&] {
    return platform::testing::RunProgram("/bin/sh", {"-c", "exec timeout -s KILL 120 \"$0\" \"$1\" 2>\"$2\"",
                                                     program_path.string(), journal, said.string()});
  });
  const std::string waits =
      "jobkeep: " + journal + ": the job waits: its page data could not be written to the port 'LPT3:': ";
  const std::string window_is = "; the queue window of the port is window ";
  std::string line;
  EXPECT_TRUE(WaitUntil(
      [&] {
        line = Read("C:\\said.txt");
        return line.find(window_is) != std::string::npos;
      },
      60000))
      << line;
  EXPECT_EQ(line.rfind(waits, 0), std::size_t{0}) << line;
  // The spooler's words for the port, with the system's error.
  EXPECT_NE(line.find("'LPT3:': cannot open "), std::string::npos) << line;
  EXPECT_NE(line.find(": Is a directory (error 5); "), std::string::npos) << line;
  const std::size_t at = line.find(window_is);
  const std::string window = at == std::string::npos ? "" : line.substr(at + window_is.size(), 8);
  EXPECT_NE(line.find("`uictl post " + window + " WM_COMMAND 30023` (Restart) sends the job again once the port is "
                      "mended, `uictl post " + window + " WM_COMMAND 30021` (Cancel) removes it\n"),
            std::string::npos)
      << line;
  // The wait goes on until a person answers it.
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  if (!window.empty())
    PostMessageA(platform::ui::WindowHandle(static_cast<std::uint32_t>(std::stoul(window, nullptr, 16))), WM_COMMAND,
                 30021, 0);
  EXPECT_EQ(run.get().exit_code, 0);
  EXPECT_NE(Read("C:\\said.txt").find(journal + ": job removed unprinted: cancelled by the user"), std::string::npos)
      << Read("C:\\said.txt");
}

// A journal deleted while its job of 20 sheets prints (once the port holds
// its first sheet whole) stops the job, and the line says what reached the
// port: the number of sheets the spooler had printed when the job stopped
// (the one it was printing then may be cut, or may have arrived whole), or no
// line at all when the spooler already held the whole document, which then
// prints whole. Never "removed unprinted" for sheets that reached the port.
// The job has 20 sheets so that it outlasts the queue's tick (2 s), which
// notices the deletion.
TEST_F(ProgramHandOver, AJournalDeletedWhileItsJobPrintsSaysHowManySheetsWentToThePort) {
  journalfix::JobDescription job = Job(7, 7);
  job.sheets.resize(20, job.sheets[0]);
  for (int i = 0; i < 20; ++i) job.sheets[static_cast<std::size_t>(i)].properties = journalfix::PropertiesName(job, i);
  const std::string journal = WriteJob(job);
  const std::uintmax_t before = PortSize();
  const std::uintmax_t sheet = one_job_.size();
  const fs::path said = Host("C:\\said.txt");
  const fs::path program_path = platform::testing::ModuleBuildFolder() / "jobkeep";
  auto run = std::async(std::launch::async, [&] {
    return platform::testing::RunProgram("/bin/sh", {"-c", "exec timeout -s KILL 120 \"$0\" \"$1\" 2>\"$2\"",
                                                     program_path.string(), journal, said.string()});
  });
  EXPECT_TRUE(WaitUntil([&] { return PortSize() >= before + sheet; }, 60000));
  EXPECT_TRUE(DeleteFileA(journal.c_str()));
  EXPECT_EQ(run.get().exit_code, 0);
  EXPECT_TRUE(platform::WaitForDespooling(20000));
  const std::string line = Read("C:\\said.txt");
  const std::string port = Read(testing::kLpt1PortFile).substr(before);
  std::string whole;
  if (line.empty()) {
    for (int i = 0; i < 20; ++i) whole += one_job_;
    EXPECT_TRUE(port == whole) << "no line, yet " << port.size() << " bytes on the port, not 20 whole sheets";
  } else {
    const std::string stopped = "jobkeep: " + journal + ": job stopped after ";
    ASSERT_EQ(line.rfind(stopped, 0), std::size_t{0}) << line;
    const int sheets = std::atoi(line.c_str() + stopped.size());
    EXPECT_EQ(line, stopped + std::to_string(sheets) + (sheets == 1 ? " sheet" : " sheets") +
                        " went to the port: its journal was deleted; its files were deleted\n");
    EXPECT_GE(sheets, 1);
    EXPECT_LT(sheets, 20);
    for (int i = 0; i < sheets; ++i) whole += one_job_;
    EXPECT_TRUE(port.starts_with(whole)) << "the port does not hold " << sheets << " whole sheets";
    EXPECT_LT(port.size(), (static_cast<std::uintmax_t>(sheets) + 2) * sheet) << "far more than " << sheets
                                                                               << " sheets on the port";
  }
  EXPECT_TRUE(SpoolFiles().empty()) << "left in the spool folder: " << SpoolFiles().front();
}

// A port whose file lies on a full disk (a 512 KB file system of a mount
// namespace of the program's own): as soon as the spooler holds the document
// the program still writes in error, the program says so once, with the
// commands that restart or cancel it, and goes on; cancelled there, the job
// ends (not waiting as for a port it cannot write). Skipped where no mount
// namespace can be made.
TEST_F(ProgramHandOver, APortOnAFullDiskIsSaidOnceWhileTheJobIsStillWritten) {
  const platform::testing::ProgramRun probe =
      platform::testing::RunProgram("/bin/sh", {"-c", "exec unshare -rm sh -c 'mount -t tmpfs -o size=4k tmpfs /mnt'"});
  if (probe.exit_code != 0) GTEST_SKIP() << "no mount namespace of the test's own (unshare -rm): " << probe.output;
  ASSERT_TRUE(CreateDirectoryA("C:\\FULL", nullptr));
  ASSERT_EQ(platform::SetSpoolerPort("LPT1:", "C:\\FULL\\lpt1.prn"), DWORD{0});
  journalfix::JobDescription job = Job(8, 8);
  job.sheets.resize(3, job.sheets[0]);
  for (int i = 0; i < 3; ++i) job.sheets[static_cast<std::size_t>(i)].properties = journalfix::PropertiesName(job, i);
  const std::string journal = WriteJob(job);
  const fs::path said = Host("C:\\said.txt");
  const fs::path program_path = platform::testing::ModuleBuildFolder() / "jobkeep";
  auto run = std::async(std::launch::async, [&] {
    // The script runs in the namespace as $0 of an outer shell that finds unshare.
    return platform::testing::RunProgram(
        "/bin/sh", {"-c", "exec unshare -rm /bin/sh -c \"$0\" \"$@\"",
                    "mount -t tmpfs -o size=512k tmpfs \"$3\" && exec timeout -s KILL 120 \"$0\" \"$1\" 2>\"$2\"",
                    program_path.string(), journal, said.string(), Host("C:\\FULL").string()});
  });
  const std::string in_error = "jobkeep: " + journal + ": the job was handed to the spooler as job ";
  std::string line;
  EXPECT_TRUE(WaitUntil(
      [&] {
        line = Read("C:\\said.txt");
        return line.find('\n') != std::string::npos;
      },
      60000))
      << line;
  // Said while the program still writes the document.
  if (run.wait_for(std::chrono::milliseconds(0)) != std::future_status::timeout) {
    const platform::testing::ProgramRun ended = run.get();
    FAIL() << "the program ended first (" << ended.exit_code << "): " << ended.output << Read("C:\\said.txt");
  }
  ASSERT_EQ(line.rfind(in_error, 0), std::size_t{0}) << line;
  const std::string job_id = line.substr(in_error.size(), line.find(' ', in_error.size()) - in_error.size());
  EXPECT_NE(line.find(" of the printer 'Demo Printer' and is in error there: "), std::string::npos) << line;
  EXPECT_NE(line.find("(error 112)"), std::string::npos) << line;
  EXPECT_NE(line.find(" (`machine jobs` shows it; `machine restart-job 'Demo Printer' " + job_id +
                      "` prints it again from its start, `machine cancel-job 'Demo Printer' " + job_id +
                      "` removes it)\n"),
            std::string::npos)
      << line;
  // Once: a tick of the queue (2 s apart) later it is still the only line.
  Sleep(2500);
  EXPECT_EQ(Read("C:\\said.txt"), line);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Demo Printer"), &printer, nullptr));
  EXPECT_TRUE(SetJobA(printer, static_cast<DWORD>(std::stoul(job_id)), 0, nullptr, JOB_CONTROL_CANCEL));
  ClosePrinter(printer);
  // Cancelled there, whether the program sees the cancel first or its next
  // write is refused, the job ends as one cancelled from the spooler.
  EXPECT_EQ(run.get().exit_code, 0);
  EXPECT_EQ(Read("C:\\said.txt"), line + "jobkeep: " + journal +
                                       ": job removed unprinted: cancelled from the spooler or the progress window; "
                                       "its files were deleted\n");
}

// A damaged job goes as the program's design has it (no message box, files
// deleted, exit status 0), but a person at a shell reads one line on
// standard error for it: the journal, where it failed and why, and what
// became of its files. A journal with no sheet yet is left for a later
// program, with one line too.
TEST_F(ProgramHandOver, ABrokenJobLeavesOneLineOnStandardError) {
  const fs::path program_path = platform::testing::ModuleBuildFolder() / "jobkeep";
  {
    SCOPED_TRACE("a draw-command file cut short");
    journalfix::JobDescription job = Job(1, 1);
    const std::string journal = WriteJob(job);
    const std::string page = InSpool(journalfix::DrawCommandName(job, 0, 0));
    fs::resize_file(Host(page), 1000);
    const platform::testing::ProgramRun run = platform::testing::RunProgram(program_path, {journal});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output,
              "jobkeep: " + journal + ": job removed unprinted: the replay engine could not open sheet 1 (" + page +
                  "): status 404 (failure: any other fault (a bad record, a library call that failed)); its files "
                  "were deleted\n");
    EXPECT_TRUE(SpoolFiles().empty()) << "left in the spool folder: " << SpoolFiles().front();
  }
  {
    SCOPED_TRACE("a journal that names a port this machine does not have");
    journalfix::JobDescription job = Job(3, 3);
    job.port = "LPT9:";
    const std::string journal = WriteJob(job);
    const platform::testing::ProgramRun run = platform::testing::RunProgram(program_path, {journal});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "jobkeep: " + journal +
                              ": job removed unprinted: it could not be started: its journal names the port 'LPT9:', "
                              "which this machine does not have: there is no such port (error 1796); its files were "
                              "deleted\n");
    EXPECT_TRUE(SpoolFiles().empty()) << "left in the spool folder: " << SpoolFiles().front();
  }
  {
    SCOPED_TRACE("a journal that names an output file in a folder that is a file");
    Put("C:\\BLOCKER", "a file, not a folder");
    journalfix::JobDescription job = Job(4, 4);
    job.port = "C:\\BLOCKER\\OUT.PRN";
    const std::string journal = WriteJob(job);
    const std::string page = InSpool(journalfix::DrawCommandName(job, 0, 0));
    const platform::testing::ProgramRun run = platform::testing::RunProgram(program_path, {journal});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "jobkeep: " + journal +
                              ": job removed unprinted: the replay engine could not open its output "
                              "'C:\\BLOCKER\\OUT.PRN' for sheet 1 (" + page +
                              "): the path was not found (error 3); its files were deleted\n");
    EXPECT_TRUE(SpoolFiles().empty()) << "left in the spool folder: " << SpoolFiles().front();
  }
  {
    SCOPED_TRACE("a journal cut inside its header");
    const std::string journal = WriteJob(Job(2, 2));
    const std::string text = Read(journal);
    Put(journal, text.substr(0, text.find("EndOfJobHeader=")));
    const platform::testing::ProgramRun run = platform::testing::RunProgram(program_path, {journal});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "jobkeep: " + journal + ": journal left unread: it has no complete sheet yet\n");
    EXPECT_TRUE(Exists(journal));
  }
  // Cut just after its first line, or inside the spool folder's name on the
  // next: the same word as any journal without a sheet.
  for (const std::size_t cut : {std::size_t{28}, std::size_t{40}}) {
    SCOPED_TRACE("a journal cut after " + std::to_string(cut) + " bytes");
    const std::string journal = WriteJob(Job(5, 5));
    Put(journal, Read(journal).substr(0, cut));
    const platform::testing::ProgramRun run = platform::testing::RunProgram(program_path, {journal});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "jobkeep: " + journal + ": journal left unread: it has no complete sheet yet\n");
    EXPECT_TRUE(Exists(journal));
    ASSERT_TRUE(DeleteFileA(journal.c_str()));
    for (const std::string& name : SpoolFiles()) ASSERT_TRUE(DeleteFileA(InSpool(name).c_str()));
  }
  // A draw-object file missing or empty: the job's files go, with no
  // deferred-deletion list left behind.
  for (const bool missing : {true, false}) {
    SCOPED_TRACE(missing ? "its draw-object file missing" : "its draw-object file empty");
    journalfix::JobDescription job = Job(6, 6);
    const std::string journal = WriteJob(job);
    const std::string object = InSpool(job.draw_object);
    if (missing) {
      ASSERT_TRUE(DeleteFileA(object.c_str()));
    } else {
      Put(object, "");
    }
    const platform::testing::ProgramRun run = platform::testing::RunProgram(program_path, {journal});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output.rfind("jobkeep: " + journal + ": job removed unprinted: ", 0), std::size_t{0}) << run.output;
    EXPECT_NE(run.output.find("; its files were deleted\n"), std::string::npos) << run.output;
    EXPECT_TRUE(SpoolFiles().empty()) << "left in the spool folder: " << SpoolFiles().front();
  }
  // A pipe in place of the sheet's draw-command file, and as the output file
  // with nobody reading it: refused at once, as files that do not open (a
  // run still going after 30 s is killed, and what it left is cleared).
  {
    SCOPED_TRACE("a draw-command file that is a pipe nobody writes");
    journalfix::JobDescription job = Job(7, 7);
    const std::string journal = WriteJob(job);
    const std::string page = InSpool(journalfix::DrawCommandName(job, 0, 0));
    ASSERT_TRUE(platform::testing::PutNotAFile(Host(page), platform::testing::NotAFile::kPipe));
    const platform::testing::ProgramRun run = RunProgramWithin(program_path, journal);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output,
              "jobkeep: " + journal + ": job removed unprinted: the replay engine could not open sheet 1 (" + page +
                  "): status 100 (invalid handle: a library, event or file could not be opened); its files were "
                  "deleted\n");
    EXPECT_TRUE(SpoolFiles().empty()) << "left in the spool folder: " << SpoolFiles().front();
    for (const auto& item : fs::directory_iterator(Host(testing::kSpool))) fs::remove_all(item.path());
  }
  {
    SCOPED_TRACE("an output file that is a pipe nobody reads");
    journalfix::JobDescription job = Job(8, 8);
    job.port = "C:\\OUT.PRN";
    const std::string journal = WriteJob(job);
    const std::string page = InSpool(journalfix::DrawCommandName(job, 0, 0));
    ASSERT_TRUE(platform::testing::PutNotAFile(Host(job.port), platform::testing::NotAFile::kPipe));
    const platform::testing::ProgramRun run = RunProgramWithin(program_path, journal);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "jobkeep: " + journal +
                              ": job removed unprinted: the replay engine could not open its output 'C:\\OUT.PRN' "
                              "for sheet 1 (" + page + "): no such device or address: no program reads the pipe "
                              "(error 233); its files were deleted\n");
    EXPECT_TRUE(SpoolFiles().empty()) << "left in the spool folder: " << SpoolFiles().front();
    for (const auto& item : fs::directory_iterator(Host(testing::kSpool))) fs::remove_all(item.path());
  }
}

// A job of three demo sheets whose second sheet's draw-command file is
// missing, empty or a folder: the replay engine cannot open that sheet, so
// the job and its spooler document are cancelled at once, after sheet 1 went
// to the port. The line says so, the last sheet sent possibly cut at its end,
// and why; the port holds nothing beyond sheet 1. (About 15 s: each variant
// is a program that replays a real sheet.)
TEST_F(ProgramHandOver, AJobStoppedByABadLaterSheetSaysHowManySheetsWentToThePort) {
  const fs::path program_path = platform::testing::ModuleBuildFolder() / "jobkeep";
  const struct {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    const char* why;
  } cases[] = {
      {"missing", [](const fs::path& page) { fs::remove(page); }, "status 100 (invalid handle: a library, event or file could not be opened)"},
      {"empty", [](const fs::path& page) { fs::resize_file(page, 0); }, "status 404 (failure: any other fault (a bad record, a library call that failed))"},
      {"a folder",
       [](const fs::path& page) {
         fs::remove(page);
         fs::create_directory(page);
       },
       "status 100 (invalid handle: a library, event or file could not be opened)"},
  };
  int number = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    journalfix::JobDescription job = Job(number, number);
    job.sheets.resize(3, job.sheets[0]);
    for (int sheet = 0; sheet < 3; ++sheet) job.sheets[sheet].properties = journalfix::PropertiesName(job, sheet);
    const std::string journal = WriteJob(job);
    const std::string page = InSpool(journalfix::DrawCommandName(job, 1, 0));
    c.spoil(Host(page));
    const std::uintmax_t before = PortSize();
    const platform::testing::ProgramRun run = platform::testing::RunProgram(program_path, {journal});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "jobkeep: " + journal +
                              ": job cancelled after 1 sheet went to the port (possibly cut at its end): the replay "
                              "engine could not open sheet 2 (" + page + "): " + c.why +
                              "; its files were deleted\n");
    EXPECT_FALSE(Exists(journal));
    EXPECT_TRUE(platform::WaitForDespooling(20000));
    // Sheet 1, or the start of it: never a byte of a later sheet.
    const std::string port = Read(testing::kLpt1PortFile).substr(before);
    EXPECT_FALSE(port.empty());
    EXPECT_LE(port.size(), one_job_.size());
    EXPECT_TRUE(one_job_.compare(0, port.size(), port) == 0) << "the port holds something else than sheet 1";
    std::printf("[ %s ] %zu of sheet 1's %zu bytes at the port\n", c.name, port.size(), one_job_.size());
    std::error_code error;
    fs::remove_all(Host(page), error);
    for (const auto& item : fs::directory_iterator(Host(testing::kSpool))) fs::remove_all(item.path());
    ++number;
  }
}

// Sheet ends that an earlier job of the same journal name left beside it (its
// program killed, its journal and sheets then removed by the spooling side,
// which knows nothing of the notes, and the name given to the next job) name
// a document that is not this job's: every sheet of the new job still
// reaches the port, whatever that document printed.
TEST_F(ProgramHandOver, SheetEndsLeftByAnEarlierJobOfTheSameNameSkipNoSheetOfTheNext) {
  // A document of the printer that printed whole: what the killed job's
  // document, noted in the notes, stands for.
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Demo Printer"), &printer, nullptr));
  DOC_INFO_1A doc{};
  doc.pDocName = const_cast<LPSTR>("earlier job");
  doc.pDatatype = const_cast<LPSTR>("RAW");
  const DWORD earlier = StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(earlier, DWORD{0});
  const std::string bytes(3 * one_job_.size(), 'x');
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(printer, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()), &written));
  ASSERT_TRUE(EndDocPrinter(printer));
  ClosePrinter(printer);
  ASSERT_TRUE(platform::WaitForDespooling(20000));

  journalfix::JobDescription job = Job(4, 4);
  job.sheets.resize(3, job.sheets[0]);
  for (int i = 0; i < 3; ++i) job.sheets[static_cast<std::size_t>(i)].properties = journalfix::PropertiesName(job, i);
  // The earlier job's journal, its notes naming that document, then removed.
  std::string journal = WriteJob(job);
  {
    SheetEndNotes notes(journal);
    if (!notes.enabled()) GTEST_SKIP() << testing::kNoSheetEndNotesHere;
    ASSERT_TRUE(notes.Note({earlier, 0, one_job_.size()}));
    ASSERT_TRUE(notes.Note({earlier, 1, 2 * one_job_.size()}));
  }
  ASSERT_TRUE(DeleteFileA(journal.c_str()));
  journal = WriteJob(job);
  ASSERT_TRUE(Exists(InSpool("~QN00004.SJE")));
  const std::uintmax_t before = PortSize();
  EXPECT_EQ(RunProgram(journal), 0);
  ASSERT_TRUE(platform::WaitForDespooling(20000));
  ExpectWholeJobsSince(before, 3);
}

}  // namespace
}  // namespace jobkeep::hand_over_tests
