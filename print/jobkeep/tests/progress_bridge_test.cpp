// The progress publication against the real stand-ins: progchan loaded by
// name, vigilinfo giving the progress program's path and progview started
// as that program. A scripted job stands in for the controller; the sleeps
// between cycles are where the test looks at the channel from other
// processes and writes commands into it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/testing/not_a_file.h"
#include "progress/progress_bridge.h"
#include "progress/predecessor_cleanup.h"
#include "progress/progress_program.h"
#include "progress/progress_publisher.h"

namespace jobkeep {
namespace {

// A job as the progress publication sees it, scripted cycle by cycle.
class ScriptedJob : public ProgressSource {
 public:
  // The first id_after_polls calls answer 0, meaning no spooler job yet. With the default of 2,
  // the third call gives 7; with 0 the very first call does.
  DWORD GetProgressJobId() override { return ++id_polls <= id_after_polls ? 0 : job_id; }
  int IsPrintingDone() override { return done ? 1 : 0; }
  // The counter goes up before the reading is filled, so the first reading is unit 1 of 12 and 80
  // of 1000. The remaining time stays -1 and unflagged until estimate_from_cycle. Done is set
  // inside the call, so the reading of the last cycle is still returned to the caller before
  // IsPrintingDone answers 1.
  DWORD ComputeProgress(ProgressReading& reading) override {
    ++cycles;
    reading = {{cycles, 12}, {cycles * 80, 1000}, -1};
    DWORD flags = kProgressUnits | kProgressPerMille;
    if (cycles >= estimate_from_cycle) {
      reading.remaining = 90 - static_cast<int>(cycles);
      flags |= kProgressRemaining;
    }
    if (cycles >= done_at_cycle) done = true;
    return flags;
  }
  bool IsPaused() override { return paused; }
  // Each call is counted, but 1 comes back only when the state really changes; pausing a paused
  // job gives 0. Resume mirrors this, so the counters show commands received, not state changes.
  int Pause() override {
    ++pauses;
    return paused ? 0 : (paused = true, 1);
  }
  int Resume() override {
    ++resumes;
    return paused ? (paused = false, 1) : 0;
  }
  void Abort(int reason, DWORD code) override {
    ++aborts;
    abort_reason = reason;
    abort_code = code;
  }
  std::string GetPrinterName() override { return printer; }
  std::string GetOutputName() override { return output; }
  std::string GetDocumentName() override { return "Holiday photos"; }
  void GetPaperInfo(WORD* paper_size, WORD* media_type, WORD* default_source) override {
    *paper_size = 9;
    *media_type = 1;
    *default_source = 7;
  }
  // The fields run year, month, day of week, day, hour, minute, second, millisecond: Friday 31
  // December 1999, 23:59:58. Almost every field has its own value, so a swapped pair would show in
  // item 2.
  SYSTEMTIME GetSpoolStartTime() override { return {1999, 12, 5, 31, 23, 59, 58, 0}; }

  std::string printer = "P";
  std::string output = "LPT1:";
  DWORD job_id = 7;
  int id_after_polls = 2;
  int id_polls = 0;
  DWORD cycles = 0;
  // 1000 is far beyond the cycles a test runs, so a test that sets neither limit gets no estimate
  // and no end of the job from the cycle count.
  DWORD estimate_from_cycle = 1000;
  DWORD done_at_cycle = 1000;
  bool done = false;
  bool paused = false;
  int pauses = 0, resumes = 0, aborts = 0;
  // Both start at values that differ from the 0 and 0 a cancel is expected to pass, so a run that
  // never aborts can't look like one that did.
  int abort_reason = -1;
  DWORD abort_code = 0xFFFFFFFF;
};

// Each test gets its own machine root with the built modules installed and a settings file that
// knows one printer, P. The helpers read the logs that the modules and the progress program leave
// in the state folder, because those run partly in other processes.
class ProgressPublication : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::InstallBuiltModules();
    std::ofstream(platform::StateFolder() / "vigilinfo.ini") << "[P]\nProgressProgram=C:\\WINDOWS\\SYSTEM\\progview\n";
  }
  void TearDown() override {
    // A progress program started by the run ends once its job is closed.
    for (int i = 0; i < 500 && started_program_ && State("progview.log").find("ended") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // A file that doesn't exist yet reads as empty text, which lets the waiting loops poll a log
  // before the program has created it.
  std::string State(const std::string& name) {
    std::ifstream in(platform::StateFolder() / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  platform::testing::ProgramRun Progview(const std::vector<std::string>& args) {
    return platform::testing::RunProgram(platform::testing::ModuleBuildFolder() / "progview", args);
  }
  // Lists everything in the temporary folder, whatever its name, so an empty result means that
  // nothing at all was left there.
  std::vector<std::string> ParameterFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(platform::TempFolder()))
      names.push_back(entry.path().filename().string());
    return names;
  }
  // The channel's call log lines that name one of the entries.
  std::vector<std::string> Calls(const std::string& entry) {
    // A line counts only if it begins with the entry name followed by an opening parenthesis, so a
    // longer entry name with the same beginning is not picked up. The lines keep the order of the
    // log.
    std::vector<std::string> lines;
    std::istringstream log(State("progchan-calls.log"));
    for (std::string line; std::getline(log, line);)
      if (line.rfind(entry + "(", 0) == 0) lines.push_back(line);
    return lines;
  }
  // Waits until the progress program follows the job, so it never outlives the test.
  void WaitForProgram() {
    // Set before the wait, so that TearDown still waits for the program's end when the check below
    // fails. The wait itself gives up after 500 tries of 10 ms, about five seconds.
    started_program_ = true;
    for (int i = 0; i < 500 && State("progview.log").find("job 7 item 101") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A fatal check in a helper leaves only the helper; the calling test carries on after it.
    ASSERT_NE(State("progview.log").find("job 7 item 101"), std::string::npos) << State("progview.log");
  }

  // Built before SetUp and destroyed after TearDown, so the folders still exist while TearDown
  // polls the program's log.
  platform::testing::ScopedMachineRoot root_;
  bool started_program_ = false;
};

TEST_F(ProgressPublication, ParameterFileNamesPrinterOutputAndJob) {
  EXPECT_EQ(ProgressParameterText("P", "LPT1:", 7), "/P \"P\"\r\n/O \"LPT1:\"\r\n/J \"7\"\r\n");
  std::string path = WriteProgressParameterFile("P", "LPT1:", 7);
  ASSERT_EQ(path.rfind("C:\\WINDOWS\\TEMP\\QN", 0), 0u) << path;
  // The writer returns a Windows path. Cutting off the folder part leaves the bare file name,
  // which is then looked up in the host folder that stands for C:\WINDOWS\TEMP.
  auto host = platform::TempFolder() / path.substr(std::string("C:\\WINDOWS\\TEMP\\").size());
  std::ifstream in(host, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "/P \"P\"\r\n/O \"LPT1:\"\r\n/J \"7\"\r\n");
}

// A starting program reads the parameter files it finds in the temporary
// folder to learn whose they are: only the writer's own three lines count.
TEST_F(ProgressPublication, ParameterFilesAreReadBackOnlyWhenWhole) {
  const struct {
    std::string text;
    bool read;
  } cases[] = {
      {ProgressParameterText("Demo Printer", "LPT1:", 7), true},
      {"/P \"P\"\r\n/O \"LPT1:\"\r\n", false},                       // no job line
      {"/P \"P\"\r\n/O \"LPT1:\"\r\n/J \"7\"", false},                 // the last line unended
      {"/P \"P\"\n/O \"LPT1:\"\n/J \"7\"\n", false},                     // bare line feeds
      {"/O \"LPT1:\"\r\n/P \"P\"\r\n/J \"7\"\r\n", false},             // lines out of order
      {"/P \"P\"Q\"\r\n/O \"LPT1:\"\r\n/J \"7\"\r\n", false},          // a quote inside
      {"/P \"P\"\r\n/O \"LPT1:\"\r\n/J \"7\"\r\nmore\r\n", false},    // a fourth line
      {"", false},
  };
  // The single whole case uses a printer name with a blank in it, so the value must be taken up to
  // its closing quote and not up to the first space.
  for (const auto& c : cases) {
    ProgressParameters parameters;
    EXPECT_EQ(ParseProgressParameters(c.text, &parameters), c.read) << c.text;
    if (c.read) {
      EXPECT_EQ(parameters.printer, "Demo Printer");
      EXPECT_EQ(parameters.output, "LPT1:");
    }
  }
}

// A pipe or a device among the parameter files is passed over at once: a
// starting program neither waits on it nor removes it, and still removes a
// whole file of its port.
TEST_F(ProgressPublication, AParameterFileThatIsNotAFileIsPassedOver) {
  // The name begins with QN like the writer's own files, so the clean-up can't skip it for its
  // name alone.
  const std::filesystem::path other = platform::TempFolder() / "QN1234.TMP";
  for (const auto kind : platform::testing::kNotAFileKinds) {
    SCOPED_TRACE(platform::testing::Describe(kind));
    ASSERT_TRUE(platform::testing::PutNotAFile(other, kind));
    // Written anew for each kind, since the clean-up in the previous round deleted it.
    const std::string whole = WriteProgressParameterFile("Demo Printer", "LPT1:", 7);
    ASSERT_FALSE(whole.empty());
    // The call holds its own share of the result, so the vector stays valid even if the call is
    // still running when the time limit passes and the test returns.
    auto deleted = std::make_shared<std::vector<std::string>>();
    // The port is given as LPT1 while the file says LPT1: with a colon; the two must still be
    // matched for the whole file to be deleted.
    ASSERT_TRUE(platform::testing::ReturnsWithin(std::chrono::seconds(2), [deleted] {
      *deleted = ClearDeadPredecessor("Demo Printer", "LPT1");
    })) << "the clean-up still waits";
    EXPECT_EQ(*deleted, std::vector<std::string>{whole});
    // is_symlink looks at the link itself, while is_fifo would follow it, so the link test comes
    // first and covers an entry put there as a link.
    EXPECT_TRUE(std::filesystem::is_symlink(other) || std::filesystem::is_fifo(other));
  }
}

TEST_F(ProgressPublication, TemporaryNamesAreTriedAHundredTimesAndLeaveNothing) {
  int attempts = 0;
  // This stands in for opening the file and refuses each name, so the writer runs through all its
  // tries and must return an empty path instead of a name it never got.
  std::string path = WriteProgressParameterFile("P", "LPT1:", 7, [&](const char*) {
    ++attempts;
    return INVALID_HANDLE_VALUE;
  });
  EXPECT_EQ(path, "");
  EXPECT_EQ(attempts, 100);
  EXPECT_TRUE(ParameterFiles().empty());
}

TEST_F(ProgressPublication, ProgramPathComesFromTheStatusSettingsLibrary) {
  EXPECT_EQ(FindProgressProgram("P"), "C:\\WINDOWS\\SYSTEM\\progview");
  EXPECT_EQ(FindProgressProgram("Unknown"), "");
  // The same printer gave a path a moment ago, so an empty answer now also shows that the lookup
  // doesn't reuse an earlier result.
  std::filesystem::remove(platform::SystemFolder() / "vigilinfo.so");
  EXPECT_EQ(FindProgressProgram("P"), "") << "without the library";
}

TEST_F(ProgressPublication, NoProgramRunsWithoutAUsablePathAndItsFileGoes) {
  // A program answering to the placeholder's first word must never be started.
  std::filesystem::create_symlink(platform::testing::ModuleBuildFolder() / "progview", platform::SystemFolder() / "(NO");
  // No path at all, a path where nothing exists, and a path with a quote inside, which can't be
  // put between quotes as one program name.
  const char* programs[] = {"", "C:\\WINDOWS\\SYSTEM\\absent", "C:\\A\"B\\progview"};
  for (const char* program : programs) {
    // A failed start must delete its parameter file, so each round needs a new one.
    std::string path = WriteProgressParameterFile("P", "LPT1:", 7);
    ASSERT_FALSE(path.empty());
    EXPECT_FALSE(StartProgressProgram(program, path)) << program;
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << program;
  }
  // The same through a whole run for a printer the settings library does not know.
  ScriptedJob job;
  job.printer = "Unlisted";
  job.id_after_polls = 0;
  job.done_at_cycle = 2;
  ProgressTiming timing;
  timing.sleep = [](DWORD) {};
  // The result is 1 although no program could be started: the publication runs to the job's end
  // without a viewer.
  EXPECT_EQ(RunProgress(job, timing), 1);
  EXPECT_TRUE(ParameterFiles().empty());
  // Gives a program started by mistake time to leave its trace; the progview folder in the state
  // folder is where it keeps copies of the files it reads.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(platform::StateFolder() / "progview")) << "no program read a file";
}

TEST_F(ProgressPublication, ProgramStartsWithItsPathAsTheProgramAndTheFileAsOneArgument) {
  // A path with a blank stays one program name.
  std::filesystem::create_directories(platform::DriveFolder('c') / "PROG VIEW");
  std::filesystem::create_symlink(platform::testing::ModuleBuildFolder() / "progview",
                                  platform::DriveFolder('c') / "PROG VIEW" / "progview");
  // The test plays the publisher itself here: it opens a channel with job 7, because the program
  // needs a job to follow and ends when that job is closed.
  HMODULE progchan = LoadLibraryA("progchan.dll");
  auto create = platform::EntryAs<DWORD (*)(LPCSTR, LPCSTR, DWORD, DWORD)>(GetProcAddress(progchan, MAKEINTRESOURCEA(1)));
  auto open = platform::EntryAs<DWORD (*)(DWORD, DWORD, const DWORD*)>(GetProcAddress(progchan, MAKEINTRESOURCEA(100)));
  auto close = platform::EntryAs<BOOL (*)(DWORD, DWORD)>(GetProcAddress(progchan, MAKEINTRESOURCEA(101)));
  DWORD channel = create("P", "LPT1:", 1, 0);
  DWORD id = 7;
  DWORD channel_job = open(channel, 1, &id);
  auto set = platform::EntryAs<BOOL (*)(DWORD, DWORD, DWORD, LPCVOID)>(GetProcAddress(progchan, MAKEINTRESOURCEA(200)));
  // WaitForProgram looks for item 101 of job 7 in the program's log, so the item is written before
  // the program starts.
  DWORD printing = 1;
  set(channel, channel_job, 101, &printing);
  std::string path = WriteProgressParameterFile("P", "LPT1:", 7);
  ASSERT_TRUE(StartProgressProgram("C:\\PROG VIEW\\progview", path));
  started_program_ = true;
  const auto copy = platform::StateFolder() / "progview" / path.substr(std::string("C:\\WINDOWS\\TEMP\\").size());
  for (int i = 0; i < 500 && !std::filesystem::exists(copy); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(copy)) << "the program read the file it was given";
  WaitForProgram();
  // Closing comes only after the program is known to follow the job, so that the log can show the
  // job's end. The library stays loaded until that has been waited for.
  close(channel, channel_job);
  for (int i = 0; i < 500 && State("progview.log").find("ended") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(State("progview.log").find("job 7 ended"), std::string::npos);
  FreeLibrary(progchan);
}

TEST_F(ProgressPublication, JobItemsCyclesAndCommandsReachOtherProcesses) {
  ScriptedJob job;
  job.estimate_from_cycle = 3;
  job.done_at_cycle = 9;
  std::vector<DWORD> sleeps;
  std::string parameter_file_text;
  std::vector<std::string> items_seen;
  ProgressTiming timing;
  // The callback runs inside RunProgress, between two cycles, so job.cycles is the number of the
  // cycle just finished and nothing is published while the test looks.
  timing.sleep = [&](DWORD ms) {
    sleeps.push_back(ms);
    // The 100 ms sleeps belong to the search for the spooler job, before there is a channel to
    // inspect.
    if (ms != 500) return;
    if (job.cycles == 1) {
      WaitForProgram();
      for (const auto& name : ParameterFiles()) {
        std::ifstream in(platform::TempFolder() / name, std::ios::binary);
        parameter_file_text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    }
    // Commands a status window writes between cycles, each taken once.
    const char* commands[] = {nullptr, nullptr, "pause", nullptr, "pause", "resume", "cancel", nullptr, nullptr};
    // The array is indexed by the finished cycle, and a command written after cycle n is taken in
    // cycle n + 1. "pause" after cycle 2 therefore shows as paused in the list made after cycle 3,
    // which is items_seen[2].
    if (job.cycles < 9 && commands[job.cycles] != nullptr) {
      ASSERT_EQ(Progview({"command", "P", "LPT1:", "7", commands[job.cycles]}).exit_code, 0);
    }
    // Taken after the command is written, so a command still waiting appears in the same list:
    // "cancel" after cycle 6 is item 201 in items_seen[5].
    auto items = Progview({"items", "P", "LPT1:"});
    ASSERT_EQ(items.exit_code, 0) << items.output;
    items_seen.push_back(items.output);
  };
  ASSERT_EQ(RunProgress(job, timing), 1);

  // Three looks for the spooler job, then one cycle every 500 ms.
  std::vector<DWORD> expected_sleeps = {100, 100, 100};
  // Nine cycles give eight sleeps, because the ninth marks the job done and no sleep follows it.
  expected_sleeps.insert(expected_sleeps.end(), 8, 500);
  EXPECT_EQ(sleeps, expected_sleeps);
  EXPECT_EQ(parameter_file_text, "/P \"P\"\r\n/O \"LPT1:\"\r\n/J \"7\"\r\n");
  EXPECT_TRUE(ParameterFiles().empty()) << "the file goes with the job";

  ASSERT_EQ(items_seen.size(), 8u);
  // Item 2 is the start time as raw 16-bit words, low byte first: cf07 is 0x07CF, or 1999, and
  // 1f00 is day 31. Item 21 holds the paper values in the reverse of GetPaperInfo's order: source
  // 7, media 1, paper size 9.
  EXPECT_EQ(items_seen[0],
            "job 7\n"
            "  item 1 = \"Holiday photos\" (signalled 1)\n"
            "  item 2 = cf070c0005001f0017003b003a000000 (signalled 1)\n"
            "  item 3 = 7 (signalled 0)\n"
            "  item 21 = 7 1 9 (signalled 1)\n"
            "  item 101 = 0x1 (signalled 1)\n"
            "  item 102 = 1 12 (signalled 1)\n"
            "  item 103 = 80 1000 (signalled 1)\n")
      << "no remaining time before the clock gives an estimate";
  // The estimate begins with cycle 3, where the scripted job gives 90 - 3 = 87, and this is its
  // first signal.
  EXPECT_NE(items_seen[2].find("item 104 = 87 (signalled 1)"), std::string::npos) << items_seen[2];
  EXPECT_NE(items_seen[2].find("item 101 = 0x11 (signalled 1)"), std::string::npos)
      << "paused: 0x11 and no further signal\n" << items_seen[2];
  // Signalled once per cycle, three times by now, unlike item 101, whose change to paused raises
  // no signal.
  EXPECT_NE(items_seen[2].find("item 102 = 3 12 (signalled 3)"), std::string::npos) << items_seen[2];
  EXPECT_NE(items_seen[5].find("item 101 = 0x1 (signalled 1)"), std::string::npos) << items_seen[5];
  EXPECT_NE(items_seen[5].find("item 201 = 3"), std::string::npos) << "cancel, written after the sixth cycle";
  EXPECT_EQ(items_seen[6].find("item 201"), std::string::npos) << "the seventh cycle took it";

  EXPECT_EQ(job.pauses, 2) << "pause, then pause again while paused";
  EXPECT_EQ(job.resumes, 1);
  EXPECT_EQ(job.aborts, 1);
  EXPECT_EQ(job.abort_reason, 0);
  EXPECT_EQ(job.abort_code, 0u);

  // Items 1, 21, 101 and 2 are written, then signalled, in that order.
  auto sets = Calls("PgSetItem");
  auto signals = Calls("PgSignalItem");
  // These stop the test before the loop below could index past the end of a shorter list.
  ASSERT_GE(sets.size(), 4u);
  ASSERT_GE(signals.size(), 4u);
  // The leading comma and blank keep item 1 from matching 21 or 101. The signal lines carry one
  // more argument after the item number.
  const char* written[] = {", 1) ", ", 21) ", ", 101) ", ", 2) "};
  const char* signalled[] = {", 1, 1) ", ", 21, 1) ", ", 101, 1) ", ", 2, 1) "};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(sets[i].find(written[i]), std::string::npos) << sets[i];
    EXPECT_NE(signals[i].find(signalled[i]), std::string::npos) << signals[i];
  }
  EXPECT_EQ(Calls("PgClose").size(), 1u);
  EXPECT_EQ(Calls("PgDestroy").size(), 1u);
}

TEST_F(ProgressPublication, NothingIsPublishedWithoutASpoolerJob) {
  // A file port never gets a spooler document, and the preview hold hides the id.
  ScriptedJob job;
  job.id_after_polls = 1000;
  int looks = 0;
  ProgressTiming timing;
  timing.sleep = [&](DWORD ms) {
    // A sleep of 500 ms would mean that a publishing cycle had begun without a job.
    EXPECT_EQ(ms, 100u);
    // The id would appear only after 1000 looks, so the job's end at the fifth is what stops the
    // search, and the result is 0.
    if (++looks == 5) job.done = true;
  };
  EXPECT_EQ(RunProgress(job, timing), 0);
  EXPECT_EQ(looks, 5);
  EXPECT_TRUE(Calls("PgCreate").empty());
  EXPECT_TRUE(ParameterFiles().empty());
}

TEST_F(ProgressPublication, WithoutAChannelOrJobThereIsNoFileAndNoProgram) {
  // Declared outside the cases because the last one fills it and the loop releases it once that
  // case has been checked.
  HMODULE held = nullptr;
  struct Case {
    const char* what;
    std::function<void(ScriptedJob&)> arrange;
    int result;
  } cases[] = {
      {"progchan missing", [](ScriptedJob&) { std::filesystem::remove(platform::SystemFolder() / "progchan.so"); }, 0},
      {"PgCreate gives 0", [](ScriptedJob& job) { job.printer = std::string(300, 'P'); }, 1},
      {"PgOpen gives 0",
       [&held](ScriptedJob&) {
         // Every job place of the channel library is taken, by a holder that stays loaded.
         HMODULE progchan = held = LoadLibraryA("progchan.dll");
         auto create = platform::EntryAs<DWORD (*)(LPCSTR, LPCSTR, DWORD, DWORD)>(GetProcAddress(progchan, MAKEINTRESOURCEA(1)));
         auto open = platform::EntryAs<DWORD (*)(DWORD, DWORD, const DWORD*)>(GetProcAddress(progchan, MAKEINTRESOURCEA(100)));
         // The places are used up through a channel for another printer and port, so the job's own
         // channel can still be created and only opening the job in it fails.
         DWORD channel = create("Other", "LPT2:", 1, 0);
         DWORD id = 1;
         while (open(channel, 1, &id) != 0) ++id;
       },
       1},
  };
  for (const Case& c : cases) {
    // Each case gets a new root with its own modules and logs, since the first case deletes the
    // channel library and the log checks must see this case alone.
    platform::testing::ScopedMachineRoot root;
    platform::testing::InstallBuiltModules();
    std::ofstream(platform::StateFolder() / "vigilinfo.ini") << "[P]\nProgressProgram=C:\\WINDOWS\\SYSTEM\\progview\n";
    ScriptedJob job;
    job.id_after_polls = 0;
    job.done_at_cycle = 2;
    // Runs after the modules are installed, because a case may remove or load one of them, and
    // before RunProgress, which must meet the arranged state.
    c.arrange(job);
    ProgressTiming timing;
    timing.sleep = [](DWORD) {};
    EXPECT_EQ(RunProgress(job, timing), c.result) << c.what;
    EXPECT_TRUE(ParameterFiles().empty()) << c.what;
    EXPECT_TRUE(Calls("PgSetItem").empty()) << c.what << ": items are not written without a job";
    EXPECT_EQ(State("progview.log"), "") << c.what;
    // Kept loaded until the checks are over, so the job places stay taken during the run. The
    // reset that follows keeps a later round from freeing it twice.
    if (held != nullptr) FreeLibrary(held);
    held = nullptr;
  }
}

}  // namespace
}  // namespace jobkeep
