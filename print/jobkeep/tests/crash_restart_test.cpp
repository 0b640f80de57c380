// The job-queue program killed (as kill -9 does) at points of a job on LPT1:
// (a file of the machine root) and started again on the same journal, on the
// pipe and the page-file roads: every sheet reaches the port at least once and
// whole, the second program prints only what the first had not delivered, the
// job's files are gone at the end, and what the dead program left for its
// port (its job on the progress channel, the progress program following it
// and its parameter file) is cleared by the next one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "journalfix.h"
#include "platform/directories.h"
#include "platform/find_files.h"
#include "platform/machine_root.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/sanitizer_build.h"
#include "tests/demo_printer.h"
#include "tests/journal_fixture.h"
#include "tests/started_program.h"

namespace jobkeep {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kProgramTimeoutMs = 120000;
constexpr int kSheets = 5;

// One way a job's data reaches the port.
struct Road {
  const char* name;
  int copies;
  bool collate;
  bool page_files;
  // Passes of a sheet: each a page-data document of its own at the port.
  int PassesPerSheet() const { return collate ? copies : page_files ? 1 : copies; }
};

constexpr Road kPipe{"pipe", 1, false, false};
constexpr Road kPageFiles{"page files, 2 copies", 2, false, true};
constexpr Road kCollated{"page files, 3 collated copies", 3, true, true};

// What the test sees while the first program prints.
struct Seen {
  std::size_t port_bytes;  // the port's bytes of this job
  std::size_t pass_bytes;  // one pass at the port
  bool spooler_job;        // the program's spooler document exists
  std::function<bool(int sheet)> freed;  // the sheet's files are gone
  std::function<bool(int sheet)> page_data;  // the sheet's page-data file exists
};

struct KillPoint {
  const char* name;
  Road road;
  std::function<bool(const Seen&)> reached;
};

const KillPoint kKillPoints[] = {
    {"before the first byte", kPipe, [](const Seen& s) { return s.spooler_job && s.port_bytes == 0; }},
    {"inside the first sheet", kPipe, [](const Seen& s) { return s.port_bytes > 0 && s.port_bytes < s.pass_bytes; }},
    {"between sheets", kPipe, [](const Seen& s) { return s.freed(1); }},
    {"inside a later sheet", kPipe,
     [](const Seen& s) { return s.port_bytes > 2 * s.pass_bytes + s.pass_bytes / 2; }},
    // The header reaches the port as soon as the first page-data file has it.
    {"page files, at the first bytes", kPageFiles,
     [](const Seen& s) { return (s.spooler_job || s.page_data(0)) && s.port_bytes < s.pass_bytes / 8; }},
    {"page files, between copies", kPageFiles,
     [](const Seen& s) { return s.port_bytes > s.pass_bytes / 2 && s.port_bytes < s.pass_bytes; }},
    {"page files, between sheets", kPageFiles, [](const Seen& s) { return s.freed(2); }},
    {"collated copies, in the second copy", kCollated,
     [](const Seen& s) { return s.port_bytes > kSheets * s.pass_bytes + s.pass_bytes / 2; }},
    {"collated copies, after the last copy of a sheet", kCollated, [](const Seen& s) { return s.freed(0); }},
};

// The points to kill at: every point when INKHOST_KILL_EVERY_POINT is set or
// in a build without the sanitizers, else at most four spread over the list
// (the first and the last included, every road among them), so that the
// sanitized run stays within a test run's time; the plain build keeps them all.
std::vector<const KillPoint*> ChosenKillPoints() {
  constexpr std::size_t kCount = std::size(kKillPoints);
  std::size_t stride = 1;
  if (platform::testing::kAddressSanitizerBuild) {
    const char* every = std::getenv("INKHOST_KILL_EVERY_POINT");
    if (!(every && *every == '1')) stride = (kCount + 3) / 4;
  }
  std::vector<const KillPoint*> chosen;
  for (std::size_t i = 0; i < kCount; i += stride) chosen.push_back(&kKillPoints[i]);
  if (chosen.back() != &kKillPoints[kCount - 1]) chosen.push_back(&kKillPoints[kCount - 1]);
  return chosen;
}

class CrashRestart : public testing::JournalFixture {
 protected:
  void SetUp() override {
    JournalFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(testing::InstallDemoPrinterOnLpt1File());
    devmode_ = testing::DemoDevMode();
  }
  void TearDown() override {
    EXPECT_TRUE(platform::WaitForAllDespooling(20000));
    // Every progress program that followed a job has ended with it, those of
    // the killed programs too.
    std::string unended;
    EXPECT_TRUE(WaitUntil([&] { return (unended = Unended(State("progview.log"))).empty(); }, 60000))
        << "progress programs still following jobs" << unended;
  }

  // The jobs of a progress log that were followed but never ended.
  static std::string Unended(const std::string& log) {
    std::string unended;
    std::istringstream lines(log);
    std::set<std::string> followed;
    std::set<std::string> ended;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t item = line.find(" item ");
      if (line.rfind("job ", 0) != 0) continue;
      if (item != std::string::npos) followed.insert(line.substr(0, item));
      if (line.size() > 6 && line.compare(line.size() - 6, 6, " ended") == 0) ended.insert(line.substr(0, line.size() - 6));
    }
    for (const std::string& job : followed) {
      if (!ended.count(job)) unended += " " + job;
    }
    return unended;
  }

  static std::string State(const std::string& name) {
    std::ifstream in(platform::StateFolder() / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  template <typename Condition>
  static bool WaitUntil(Condition done, DWORD timeout_ms = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      Sleep(2);
    }
    return true;
  }

  journalfix::JobDescription Job(int number, const Road& road) const {
    journalfix::JobDescription job =
        testing::DemoLpt1Job("~QN0000" + std::to_string(number), testing::kSpool, kSheets);
    job.devmode = devmode_;
    for (auto& sheet : job.sheets) {
      sheet.options = {{7, road.copies}, {10, 1}, {5, road.page_files ? 1 : 0}, {8, road.collate ? 1 : 0}};
    }
    return job;
  }
  // Looked at every few milliseconds: the size alone, not the bytes.
  static std::size_t PortSize() {
    std::error_code error;
    const auto size = fs::file_size(Host(testing::kLpt1PortFile), error);
    return error ? 0 : static_cast<std::size_t>(size);
  }

  // Parameter files of progress programs in the temporary folder.
  static std::vector<std::string> ParameterFiles() {
    char folder[MAX_PATH + 1] = {};
    GetTempPathA(sizeof folder, folder);
    std::vector<std::string> files;
    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileA((std::string(folder) + "QN*.TMP").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE || find == nullptr) return files;
    do files.push_back(data.cFileName);
    while (FindNextFileA(find, &data));
    FindClose(find);
    return files;
  }
  // Whether a program is writing a document for the printer (a document a
  // killed program left behind no longer counts).
  static bool SpoolerDocumentOpen() {
    HANDLE printer = nullptr;
    if (!OpenPrinterA("Demo Printer", &printer, nullptr)) return false;
    DWORD needed = 0;
    DWORD returned = 0;
    EnumJobsA(printer, 0, 100, 1, nullptr, 0, &needed, &returned);
    std::vector<std::uint64_t> buffer(needed / 8 + 1);
    bool open = false;
    if (needed > 0 && EnumJobsA(printer, 0, 100, 1, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed, &returned)) {
      const auto* jobs = reinterpret_cast<const JOB_INFO_1A*>(buffer.data());
      for (DWORD i = 0; i < returned; ++i) open = open || (jobs[i].Status & JOB_STATUS_SPOOLING) != 0;
    }
    ClosePrinter(printer);
    return open;
  }
  // The spooler's recorded printed count of the document a program is
  // writing for the printer (its row's printed bytes); 0 when there is none.
  static std::size_t RecordedPrinted() {
    HANDLE printer = nullptr;
    if (!OpenPrinterA("Demo Printer", &printer, nullptr)) return 0;
    DWORD needed = 0;
    DWORD returned = 0;
    EnumJobsA(printer, 0, 100, 2, nullptr, 0, &needed, &returned);
    std::vector<std::uint64_t> buffer(needed / 8 + 1);
    std::size_t printed = 0;
    if (needed > 0 && EnumJobsA(printer, 0, 100, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed, &returned)) {
      const auto* jobs = reinterpret_cast<const JOB_INFO_2A*>(buffer.data());
      for (DWORD i = 0; i < returned; ++i) {
        if (jobs[i].Status & JOB_STATUS_SPOOLING) printed = jobs[i].PagesPrinted;
      }
    }
    ClosePrinter(printer);
    return printed;
  }
  // The job's files still in the spool folder.
  static std::vector<std::string> JobFiles(int number) {
    std::vector<std::string> files;
    const std::string stem = "~QN0000" + std::to_string(number);
    for (const auto& entry : fs::directory_iterator(Host(testing::kSpool))) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(stem, 0) == 0) files.push_back(name);
    }
    return files;
  }

  // Runs the job to its end without interruption: its bytes at the port.
  std::string Uninterrupted(int number, const Road& road) {
    const std::size_t before = PortSize();
    testing::StartedProgram program(WriteJob(Job(number, road)));
    EXPECT_EQ(program.Wait(kProgramTimeoutMs), 0);
    EXPECT_TRUE(platform::WaitForAllDespooling(20000));
    return Read(testing::kLpt1PortFile).substr(before);
  }

  propfix::DevModeBytes devmode_{};
};

TEST_F(CrashRestart, EverySheetReachesThePortWholeAndTheJobsFilesGo) {
  int number = 1;
  const Road* road_of_reference = nullptr;
  std::string reference;
  std::string pass;
  for (const KillPoint* chosen : ChosenKillPoints()) {
    const KillPoint& point = *chosen;
    SCOPED_TRACE(point.name);
    const Road& road = point.road;
    const int passes = kSheets * road.PassesPerSheet();
    if (road_of_reference == nullptr || road_of_reference->name != road.name) {
      // The road's uninterrupted run: passes of equal bytes, one after another.
      reference = Uninterrupted(number++, road);
      road_of_reference = &road;
      ASSERT_FALSE(reference.empty());
      ASSERT_EQ(reference.size() % passes, 0u);
      pass = reference.substr(0, reference.size() / passes);
      std::string repeated;
      for (int i = 0; i < passes; ++i) repeated += pass;
      ASSERT_TRUE(repeated == reference) << "the passes of " << road.name << " differ";
    }

    // The test only looks every few milliseconds: on a busy machine the job
    // may run past the point unseen and finish, whole at the port; it is then
    // tried again with a new job.
    //
    // A sheet's draw-command files go when its data is delivered, but also
    // when the program closes the job, just before it deletes the journal: a
    // program killed then had ended the job, and it must have printed it
    // whole. Its job is closed once a sheet's print-properties file or the
    // draw-object file has gone: those stay as long as the job is open.
    journalfix::JobDescription job;
    std::string journal;
    std::size_t before = 0;
    std::vector<std::string> parameters_before;
    const auto freed = [&](int sheet) { return !Exists(InSpool(journalfix::DrawCommandName(job, sheet, 0))); };
    const auto job_closed = [&] {
      bool closed = !Exists(InSpool(job.draw_object));
      for (const auto& sheet : job.sheets) closed = closed || !Exists(InSpool(sheet.properties));
      return closed;
    };
    const auto page_data = [&](int sheet) {
      const std::string page = journalfix::DrawCommandName(job, sheet, 0);
      return Exists(InSpool(page.substr(0, page.size() - 4) + ".prn"));
    };
    for (int attempt = 1;; ++attempt) {
      job = Job(number, road);
      journal = WriteJob(job);
      before = PortSize();
      parameters_before = ParameterFiles();
      testing::StartedProgram first(journal);
      ASSERT_TRUE(first.started());
      // A sanitized program on a loaded machine can take minutes to reach a later sheet.
      const bool reached = WaitUntil(
          [&] {
            const Seen seen{PortSize() - before, pass.size(), SpoolerDocumentOpen(), freed, page_data};
            return point.reached(seen);
          },
          120000);
      first.Kill();
      if (Exists(journal) && !job_closed()) {
        ASSERT_TRUE(reached) << "the point was never reached: " << PortSize() - before << " bytes at the port, document "
                             << (SpoolerDocumentOpen() ? "open" : "not open") << ", sheet 0 "
                             << (freed(0) ? "freed" : "kept");
        break;
      }
      if (Exists(journal)) {
        // Killed while deleting the ended job's files: the next run deletes the rest and prints nothing.
        testing::StartedProgram rest(journal);
        EXPECT_EQ(rest.Wait(kProgramTimeoutMs), 0);
        EXPECT_FALSE(Exists(journal));
      }
      EXPECT_TRUE(platform::WaitForAllDespooling(20000));
      ASSERT_TRUE(Read(testing::kLpt1PortFile).substr(before) == reference)
          << "the first program ended the job without printing it whole";
      ASSERT_LT(attempt, 3) << "the job ran past the point every time";
      ++number;
    }
    int freed_sheets = 0;
    while (freed_sheets < kSheets && freed(freed_sheets)) ++freed_sheets;
    for (int sheet = freed_sheets; sheet < kSheets; ++sheet) EXPECT_FALSE(freed(sheet)) << "sheet " << sheet;

    testing::StartedProgram second(journal);
    EXPECT_EQ(second.Wait(kProgramTimeoutMs), 0);
    EXPECT_TRUE(platform::WaitForAllDespooling(20000));
    EXPECT_EQ(JobFiles(number), std::vector<std::string>{});
    // The dead program's parameter file went with it; the second's own with its job.
    EXPECT_EQ(ParameterFiles(), parameters_before);

    // The port: what the first program's document got there, then the
    // second's document of the sheets the first had not delivered: those
    // after the freed ones, less any whose end the spooler had recorded
    // printed before the kill (the second program reads that count). The
    // first count of skipped sheets that gives the port's bytes is taken.
    const std::string port = Read(testing::kLpt1PortFile).substr(before);
    const auto delivered_of = [&](int sheets) {
      return road.collate ? (sheets > 0 ? (road.copies - 1) * kSheets + sheets : 0) : sheets * road.PassesPerSheet();
    };
    int skipped = freed_sheets;
    for (; skipped < kSheets; ++skipped) {
      const std::size_t second_size = (kSheets - skipped) * road.PassesPerSheet() * pass.size();
      if (port.size() < second_size) continue;
      const std::size_t size = port.size() - second_size;
      if (reference.compare(0, size, port, 0, size) == 0 &&
          static_cast<int>(size / pass.size()) >= delivered_of(skipped)) {
        break;
      }
    }
    const int delivered_passes = delivered_of(skipped);
    const int second_passes = (kSheets - skipped) * road.PassesPerSheet();
    std::string second_document;
    for (int i = 0; i < second_passes; ++i) second_document += pass;
    ASSERT_GE(port.size(), second_document.size());
    const std::size_t first_size = port.size() - second_document.size();
    EXPECT_TRUE(port.compare(first_size, std::string::npos, second_document) == 0)
        << "the second program printed something else than the " << second_passes << " passes left";
    EXPECT_TRUE(reference.compare(0, first_size, port, 0, first_size) == 0)
        << "the first program's bytes are not the start of the job";
    // Every freed or skipped sheet reached the port whole in the first program.
    const int first_whole = static_cast<int>(first_size / pass.size());
    EXPECT_GE(first_whole, delivered_passes);
    EXPECT_GE(first_whole + second_passes, passes);
    // What is printed twice is what was in flight: the copies of collated
    // sheets not yet freed aside, at most a sheet or two.
    if (!road.collate) {
      EXPECT_LE(first_whole - delivered_passes, 2 * road.PassesPerSheet());
    }
    std::printf(
        "[ %s ] freed %d of %d sheets, %d skipped; first program: %zu bytes (%d whole passes), second: %d passes\n",
        point.name, freed_sheets, kSheets, skipped, first_size, first_whole, second_passes);
    ++number;
  }
}

// Killed right after the spooler recorded a sheet's end printed (its count
// of the program's document, as `machine jobs` shows it, has passed the
// sheet's last byte) while the port still lacks the next sheet's end: the
// program started again prints none of the sheets the spooler recorded
// printed, and the cut one again whole, so after the cut sheet every sheet
// is at the port whole exactly once. (About 15 s: five programs print jobs of
// five real sheets, which a kill point needs to land between two sheet ends.)
TEST_F(CrashRestart, ASheetTheSpoolerRecordedPrintedIsNotPrintedAgain) {
  const std::string reference = Uninterrupted(1, kPipe);
  ASSERT_EQ(reference.size() % kSheets, 0u);
  const std::size_t pass = reference.size() / kSheets;
  int number = 2;
  for (const int recorded_sheets : {1, 3}) {
    SCOPED_TRACE(std::to_string(recorded_sheets) + " sheet(s) recorded printed");
    const std::size_t recorded_end = recorded_sheets * pass;
    const std::size_t next_end = recorded_end + pass;
    // A busy machine may let the port reach the next sheet's end before the
    // kill: that try only shows a sheet printed twice, and another is made.
    bool reached = false;
    for (int attempt = 1; !reached && attempt <= 4; ++attempt, ++number) {
      const std::string journal = WriteJob(Job(number, kPipe));
      const std::size_t before = PortSize();
      std::size_t at_kill = 0;
      {
        testing::StartedProgram first(journal);
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(WaitUntil([&] { return RecordedPrinted() >= recorded_end; }, 120000))
            << "the spooler never recorded " << recorded_sheets << " sheet(s) printed";
        first.Kill();
        at_kill = PortSize() - before;
      }
      reached = at_kill < next_end;
      testing::StartedProgram second(journal);
      EXPECT_EQ(second.Wait(kProgramTimeoutMs), 0);
      EXPECT_TRUE(platform::WaitForAllDespooling(20000));
      EXPECT_EQ(JobFiles(number), std::vector<std::string>{});
      if (!reached) continue;
      // The killed program's bytes, then exactly the sheets after the last
      // one the spooler recorded printed.
      std::string expected = reference.substr(0, at_kill);
      for (int sheet = recorded_sheets; sheet < kSheets; ++sheet) expected += reference.substr(0, pass);
      const std::string port = Read(testing::kLpt1PortFile).substr(before);
      EXPECT_EQ(port.size(), expected.size()) << at_kill << " bytes at the port at the kill, a sheet " << pass;
      EXPECT_TRUE(port == expected) << "the port is not the killed program's bytes and the sheets not recorded";
    }
    EXPECT_TRUE(reached) << "the port reached the next sheet's end before every kill";
  }
}

}  // namespace
}  // namespace jobkeep
