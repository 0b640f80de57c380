// The tools that write named files, made to fail half-way through a write: a
// file-size limit (as a full disk would) or an input that breaks off. Each
// must fail, leave the earlier file of the name as it was, and leave no
// temporary or partial file beside it. And replayhost's prints through the
// spooler: two at once on one printer both arrive whole, and one that fails
// leaves no job behind to write its temporary later.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/background_program.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

// A namespace of its own: the test sources are compiled in batches.
namespace whole_output_test {

namespace fs = std::filesystem;
using platform::testing::ProgramRun;

fs::path Tool(const std::string& name) {
  if (name == "propfix") return platform::testing::ModuleBuildFolder() / name;
  return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Every file under the folder with its contents; a folder or a pipe stands
// as its kind (a pipe is never read: nobody may write it).
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_directory()) files[name + "/"] = "(folder)";
    else if (entry.is_fifo()) files[name] = "(pipe)";
    else if (entry.is_character_file()) files[name] = "(device)";
    else files[name] = ReadFile(entry.path());
  }
  return files;
}

// The names of the files added, removed or changed from `before` to `after`.
std::string Differences(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
  std::string differences;
  for (const auto& [name, contents] : after) {
    auto earlier = before.find(name);
    if (earlier == before.end()) differences += " left " + name + " (" + std::to_string(contents.size()) + " bytes);";
    else if (earlier->second != contents) differences += " changed " + name + ";";
  }
  for (const auto& [name, contents] : before)
    if (!after.count(name)) differences += " removed " + name + ";";
  return differences;
}

// A picture of 200 x 200 pixels (120 KB) with some structure for the photo tools.
std::string Picture() {
  std::string ppm = "P6\n200 200\n255\n";
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) ppm += {static_cast<char>(x), static_cast<char>(y), static_cast<char>((x * y) >> 6)};
  return ppm;
}

// Runs the tool with files it writes limited to `blocks` of 512 bytes (none
// when 0), SIGXFSZ ignored so that the write fails instead of the process.
ProgramRun RunLimited(const std::string& tool, const std::vector<std::string>& args, int blocks) {
  std::vector<std::string> words = {"-c", "ulimit -f " + (blocks ? std::to_string(blocks) : std::string("unlimited")) +
                                               "; trap '' XFSZ; exec \"$0\" \"$@\"",
                                    Tool(tool).string()};
  words.insert(words.end(), args.begin(), args.end());
  return platform::testing::RunProgram("/bin/sh", words);
}

struct FailedWriteCase {
  const char* behaviour;
  const char* tool;
  std::vector<std::string> args;  // {out} is the case's folder, {in} the inputs' folder
  int limit_blocks;               // 0: no limit (the input breaks off)
  std::vector<std::string> earlier;  // files of the folder that exist before, each holding "earlier <name>"
  const char* says = "";             // words the failure must hold
  std::string folder_made = "";      // a folder of the case's folder that exists before
  std::string pipe_made = "";        // a pipe of the case's folder, which nobody reads
  bool pipe_read_briefly = false;    // the pipe's reader takes a byte and leaves
  std::vector<std::string> link_made = {};  // a link of the case's folder and where it leads
};

class WholeOutputFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = std::make_unique<platform::testing::ScopedMachineRoot>();
    platform::testing::InstallBuiltModules();
    const fs::path drive = root_->path() / "drive_c";
    inputs_ = drive / "inputs";
    WriteFile(inputs_ / "photo.ppm", Picture());
    // The demo printer, its sheet, a recorded page and its printer-command stream.
    for (const auto& [tool, words] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"demomachine", {"install", "--printer", "Demo Inkjet", "--port", "FILE:"}},
             {"demomachine", {"sheet", "good.prp", "--printer", "Demo Inkjet"}},
             {"machine", {"add-printer", "Direct Inkjet", "FILE:", "Demo Driver", "--direct"}},
             {"demomachine", {"sheet", "direct.prp", "--printer", "Direct Inkjet"}},
             // Printers that print at a port of their own, a file no output option names.
             {"machine", {"add-port", "HELD:", "C:\\inputs\\held.prn"}},
             {"machine", {"add-printer", "Port Inkjet", "HELD:", "Demo Driver"}},
             {"demomachine", {"sheet", "port.prp", "--printer", "Port Inkjet"}},
             {"machine", {"add-printer", "Port Direct", "HELD:", "Demo Driver", "--direct"}},
             {"demomachine", {"sheet", "port-direct.prp", "--printer", "Port Direct"}},
             {"drawfix", {"sample", "demo", inputs_.string()}},
             {"replayhost", {"print", "Demo Inkjet", "C:\\inputs\\demo.drawobj", "C:\\WINDOWS\\good.prp",
                             "C:\\inputs\\demo.drawcmd", "--output", "C:\\inputs\\demo.prn", "--quiet"}},
         }) {
      ProgramRun run = RunLimited(tool, words, 0);
      if (run.exit_code != 0) prepare_error_ += tool + ": " + run.output;
    }
    // A draw-object file cut short: the replay fails half-way through the page.
    const std::string objects = ReadFile(inputs_ / "demo.drawobj");
    WriteFile(inputs_ / "cut.drawobj", objects.substr(0, objects.size() * 2 / 3));
    ProgramRun font_run = platform::testing::RunProgram(
        "/bin/sh", {"-c", "gzip -dc /usr/share/consolefonts/Lat15-Terminus12x6.psf.gz > \"$0\"",
                    (inputs_ / "font.psf").string()});
    if (font_run.exit_code != 0) prepare_error_ += "gzip: " + font_run.output;
  }
  static void TearDownTestSuite() { root_.reset(); }

  static std::unique_ptr<platform::testing::ScopedMachineRoot> root_;
  static fs::path inputs_;
  static std::string prepare_error_;
};

std::unique_ptr<platform::testing::ScopedMachineRoot> WholeOutputFiles::root_;
fs::path WholeOutputFiles::inputs_;
std::string WholeOutputFiles::prepare_error_;

// The printer's jobs in its queue: those spooled whole only, or all of them.
int JobsQueued(const std::string& printer_name, bool whole_only) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(printer_name.c_str(), &printer, nullptr)) return -1;
  DWORD needed = 0, count = 0;
  std::vector<BYTE> buffer;
  int queued = -1;
  for (int attempt = 0; attempt < 4 && queued < 0; ++attempt) {
    if (EnumJobsA(printer, 0, 100, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count)) {
      queued = 0;
      for (DWORD i = 0; i < count; ++i) {
        JOB_INFO_1A job;
        std::memcpy(&job, buffer.data() + i * sizeof job, sizeof job);
        queued += !whole_only || (job.Status & JOB_STATUS_SPOOLING) == 0;
      }
    } else if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
      buffer.assign(needed, 0);
    } else {
      break;
    }
  }
  ClosePrinter(printer);
  return queued;
}

// The printer's documents spooled whole and waiting in its queue.
int WholeDocumentsQueued(const std::string& printer_name) { return JobsQueued(printer_name, true); }

TEST_F(WholeOutputFiles, AWriteThatFailsHalfWayLeavesTheEarlierFileAndNoTemporary) {
  ASSERT_TRUE(prepare_error_.empty()) << prepare_error_;
  const std::vector<FailedWriteCase> cases = {
      {"drawfix's page and object file on a full disk", "drawfix", {"sample", "demo", "{out}"}, 80,
       {"demo.drawcmd", "demo.drawobj"}},
      {"rescomp's resource table", "rescomp", {INKHOST_SOURCE_DIR "/outside/paperres/paperres.rsc", "{out}/res.cpp"}, 8,
       {"res.cpp"}},
      {"fontconv's font source", "fontconv", {"{in}/font.psf", "{out}/font.cpp", "kFont"}, 8, {"font.cpp"}},
      {"rasterpng's page picture", "rasterpng", {"{in}/demo.prn", "{out}/page"}, 80, {"page-1.png"}},
      {"inkplanes' planes and print", "inkplanes", {"ThresholdDither1BitColour", "{in}/photo.ppm", "{out}/photo"}, 40,
       {"photo-cyan.pgm", "photo-print.ppm"}},
      {"pexrun's enhanced picture and its comparison", "pexrun", {"enhance", "{in}/photo.ppm", "{out}/new.ppm"}, 80,
       {"new.ppm", "new-compare.ppm"}},
      {"propfix's bitmap", "propfix", {"bitmap", "{out}/frame.bmp", "640", "320"}, 1, {"frame.bmp"}},
      {"klapipack's copy of a module", "klapipack", {"write", "C:\\cases\\klapipack\\package"}, 80, {}},
      {"replayhost's output when the draw-object file breaks off", "replayhost",
       {"print", "Demo Inkjet", "C:\\inputs\\cut.drawobj", "C:\\WINDOWS\\good.prp", "C:\\inputs\\demo.drawcmd",
        "--output", "C:\\cases\\replayhost\\out.prn", "--quiet"},
       0, {"out.prn"}},
      {"replayhost's output written straight to a file", "replayhost",
       {"print", "Demo Inkjet", "C:\\inputs\\cut.drawobj", "C:\\WINDOWS\\good.prp", "C:\\inputs\\demo.drawcmd",
        "--output", "C:\\cases\\replayhost-file\\out.prn", "--kind", "file", "--quiet"},
       0, {"out.prn"}},
      {"replayhost's output appended to", "replayhost",
       {"print", "Demo Inkjet", "C:\\inputs\\cut.drawobj", "C:\\WINDOWS\\good.prp", "C:\\inputs\\demo.drawcmd",
        "--output", "C:\\cases\\replayhost-append\\out.prn", "--kind", "append", "--quiet"},
       0, {"out.prn"}},
      {"replayhost's output that is a folder", "replayhost",
       {"print", "Demo Inkjet", "C:\\inputs\\demo.drawobj", "C:\\WINDOWS\\good.prp", "C:\\inputs\\demo.drawcmd",
        "--output", "C:\\cases\\replayhost-folder\\out.prn", "--quiet"},
       0, {}, "is a folder, not a file", "out.prn"},
      {"replayhost's output below a file", "replayhost",
       {"print", "Demo Inkjet", "C:\\inputs\\demo.drawobj", "C:\\WINDOWS\\good.prp", "C:\\inputs\\demo.drawcmd",
        "--output", "C:\\cases\\replayhost-below\\plain\\out.prn", "--quiet"},
       0, {"plain"}, "'C:\\cases\\replayhost-below\\plain' on its way is a file, not a folder"},
      {"replayhost's output that is a pipe nobody reads", "replayhost",
       {"print", "Demo Inkjet", "C:\\inputs\\demo.drawobj", "C:\\WINDOWS\\good.prp", "C:\\inputs\\demo.drawcmd",
        "--output", "C:\\cases\\replayhost-pipe\\out.prn", "--quiet"},
       0, {}, "is in error", "", "out.prn"},
      // A folder where nobody, not even the superuser, makes a file.
      {"replayhost's output written by the engine into a folder it cannot write", "replayhost",
       {"print", "Demo Inkjet", "C:\\inputs\\demo.drawobj", "C:\\WINDOWS\\good.prp", "C:\\inputs\\demo.drawcmd",
        "--output", "C:\\cases\\replayhost-unwritable\\sys\\out.prn", "--kind", "file", "--quiet"},
       0, {}, "cannot write the output 'C:\\cases\\replayhost-unwritable\\sys\\out.prn': access denied", "", "",
       false, {"sys", "/sys"}},
      {"replayhost's output written by the engine to a pipe whose reader leaves", "replayhost",
       {"print", "Demo Inkjet", "C:\\inputs\\demo.drawobj", "C:\\WINDOWS\\good.prp", "C:\\inputs\\demo.drawcmd",
        "--output", "C:\\cases\\replayhost-reader-left\\out.prn", "--kind", "file", "--copies", "40", "--quiet"},
       0, {}, "", "", "out.prn", true},
  };
  const fs::path cases_folder = root_->path() / "drive_c" / "cases";
  for (const auto& c : cases) {
    std::string name = c.tool;
    for (const auto& arg : c.args)
      if (arg.starts_with("C:\\cases\\")) name = arg.substr(9, arg.find('\\', 9) - 9);
    const fs::path folder = cases_folder / name;
    fs::create_directories(folder);
    std::map<std::string, std::string> whole;
    if (std::string(c.tool) == "klapipack") {
      // An earlier package of the same files, each file's contents changed: a
      // file the failed run wrote must be whole, the others as they were.
      ProgramRun first = RunLimited(c.tool, c.args, 0);
      ASSERT_EQ(first.exit_code, 0) << first.output;
      whole = Snapshot(folder);
      for (const auto& [file, contents] : whole) WriteFile(folder / file, "earlier " + file);
    }
    for (const auto& file : c.earlier) WriteFile(folder / file, "earlier " + file);
    if (!c.folder_made.empty()) fs::create_directories(folder / c.folder_made);
    if (!c.pipe_made.empty()) {
      ASSERT_EQ(platform::testing::RunProgram("/usr/bin/mkfifo", {(folder / c.pipe_made).string()}).exit_code, 0);
    }
    if (c.pipe_read_briefly) {
      // A reader left running in the background, bounded by its own time limit.
      ASSERT_EQ(platform::testing::RunProgram(
                    "/bin/sh", {"-c", "timeout 60 head -c 1 \"$0\" >/dev/null 2>&1 &", (folder / c.pipe_made).string()})
                    .exit_code,
                0);
    }
    if (!c.link_made.empty()) fs::create_symlink(c.link_made[1], folder / c.link_made[0]);
    const auto before = Snapshot(folder);
    std::vector<std::string> args;
    for (std::string arg : c.args) {
      for (const auto& [key, value] : {std::pair<std::string, std::string>{"{out}", folder.string()}, {"{in}", inputs_.string()}})
        if (auto at = arg.find(key); at != std::string::npos) arg.replace(at, key.size(), value);
      args.push_back(arg);
    }
    ProgramRun run = RunLimited(c.tool, args, c.limit_blocks);
    EXPECT_NE(run.exit_code, 0) << c.behaviour << ": " << run.output;
    EXPECT_NE(run.output.find(std::string(c.tool) + ": "), std::string::npos) << c.behaviour << " says why: " << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.behaviour << ": " << run.output;
    // A job left queued would write later, or sit in error for good.
    EXPECT_EQ(JobsQueued("Demo Inkjet", false), 0) << c.behaviour;
    auto after = Snapshot(folder);
    for (auto& [file, contents] : after)
      if (whole.count(file) && contents == whole[file]) contents = before.count(file) ? before.at(file) : contents;
    EXPECT_EQ(Differences(before, after), "") << c.behaviour;
  }
}

// `machine COMMAND PRINTER`, e.g. pause-printer.
void PrinterCommand(const std::string& command, const std::string& printer = "Demo Inkjet") {
  ProgramRun run = platform::testing::RunProgram(Tool("machine"), {command, printer});
  EXPECT_EQ(run.exit_code, 0) << command << ": " << run.output;
}

// Two prints to one printer at once: one's job waits for the port behind the
// other's, and each print waits for its own job, so both outputs arrive whole
// and nothing is left beside them. The first pair starts with the printer
// paused until both documents are queued, so that both surely wait; the
// others run free.
TEST_F(WholeOutputFiles, TwoPrintsAtOnceToOnePrinterBothArriveWhole) {
  ASSERT_TRUE(prepare_error_.empty()) << prepare_error_;
  const std::string whole = ReadFile(inputs_ / "demo.prn");
  ASSERT_FALSE(whole.empty());
  const fs::path folder = root_->path() / "drive_c" / "cases" / "two-at-once";
  const fs::path logs = root_->path() / "two-at-once-logs";
  fs::create_directories(folder);
  fs::create_directories(logs);
  auto print = [&](const std::string& name) {
    return std::make_unique<platform::testing::BackgroundProgram>(
        Tool("replayhost"),
        std::vector<std::string>{"print", "Demo Inkjet", "C:\\inputs\\demo.drawobj", "C:\\WINDOWS\\good.prp",
                                 "C:\\inputs\\demo.drawcmd", "--output", "C:\\cases\\two-at-once\\" + name,
                                 "--quiet"},
        logs / (name + ".log"));
  };
  std::vector<std::string> names;
  for (int pair = 1; pair <= 4; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    const bool paused = pair == 1;
    if (paused) PrinterCommand("pause-printer");
    const std::string a = "a" + std::to_string(pair) + ".prn", b = "b" + std::to_string(pair) + ".prn";
    auto first = print(a), second = print(b);
    if (paused) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (WholeDocumentsQueued("Demo Inkjet") < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      PrinterCommand("resume-printer");
    }
    for (auto* run : {first.get(), second.get()}) {
      int exit_code = -1;
      EXPECT_TRUE(run->WaitForExit(120000, exit_code));
      EXPECT_EQ(exit_code, 0) << run->Output();
    }
    names.insert(names.end(), {a, b});
  }
  // A job left behind by a print would reach its temporary only later.
  EXPECT_TRUE(platform::WaitForAllDespooling(60000));
  std::string left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(names.begin(), names.end(), name) == names.end()) left += " " + name;
  }
  EXPECT_EQ(left, "") << "files left beside the outputs";
  for (const auto& name : names) EXPECT_TRUE(ReadFile(folder / name) == whole) << name << " is not the whole page";
}

// A print that fails while its printer is paused leaves its document queued:
// the print cancels that job before it removes its temporary, so that
// resuming the printer writes no half page beside the earlier file.
TEST_F(WholeOutputFiles, AFailedPrintCancelsItsQueuedJobBeforeItsTemporaryGoes) {
  ASSERT_TRUE(prepare_error_.empty()) << prepare_error_;
  const fs::path folder = root_->path() / "drive_c" / "cases" / "failed-while-paused";
  fs::create_directories(folder);
  WriteFile(folder / "out.prn", "earlier out.prn");
  const auto before = Snapshot(folder);
  PrinterCommand("pause-printer");
  ProgramRun run = RunLimited("replayhost",
                              {"print", "Demo Inkjet", "C:\\inputs\\cut.drawobj", "C:\\WINDOWS\\good.prp",
                               "C:\\inputs\\demo.drawcmd", "--output", "C:\\cases\\failed-while-paused\\out.prn",
                               "--quiet"},
                              0);
  PrinterCommand("resume-printer");
  EXPECT_NE(run.exit_code, 0) << run.output;
  EXPECT_TRUE(platform::WaitForAllDespooling(60000));
  EXPECT_EQ(WholeDocumentsQueued("Demo Inkjet"), 0);
  EXPECT_EQ(Differences(before, Snapshot(folder)), "");
}

// A print stopped (SIGTERM, as a shell's kill or a session's end sends) while
// its document waits in the queue: its job must not write the page into the
// print's temporary later, where nothing would ever remove it.
TEST_F(WholeOutputFiles, AStoppedPrintLeavesNoJobToWriteItsTemporaryLater) {
  ASSERT_TRUE(prepare_error_.empty()) << prepare_error_;
  const fs::path folder = root_->path() / "drive_c" / "cases" / "stopped-while-queued";
  fs::create_directories(folder);
  WriteFile(folder / "out.prn", "earlier out.prn");
  const auto before = Snapshot(folder);
  PrinterCommand("pause-printer");
  platform::testing::BackgroundProgram print(
      Tool("replayhost"),
      {"print", "Demo Inkjet", "C:\\inputs\\demo.drawobj", "C:\\WINDOWS\\good.prp", "C:\\inputs\\demo.drawcmd",
       "--output", "C:\\cases\\stopped-while-queued\\out.prn", "--quiet"},
      root_->path() / "stopped-while-queued.log");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (WholeDocumentsQueued("Demo Inkjet") < 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(WholeDocumentsQueued("Demo Inkjet"), 1) << print.Output();
  // It cancels its job and ends as the signal asks, well within Stop's wait.
  EXPECT_EQ(print.Stop(), 128 + SIGTERM) << print.Output();
  EXPECT_NE(print.Output().find("SIGTERM"), std::string::npos) << print.Output();
  PrinterCommand("resume-printer");
  EXPECT_TRUE(platform::WaitForAllDespooling(60000));
  EXPECT_EQ(WholeDocumentsQueued("Demo Inkjet"), 0);
  EXPECT_EQ(Differences(before, Snapshot(folder)), "");
}

// The same stop at other moments of the print, from its start through the
// page's rendering and spooling to the wait for its job, also while its
// document waits within a write for a direct printer's port, taken by a
// document ahead, and while the engine writes the temporary of an output it
// writes itself: at each the print ends as the signal asks and, once the
// printer is resumed, nothing of it reaches the folder.
TEST_F(WholeOutputFiles, APrintStoppedAtAnyMomentLeavesNothingBehind) {
  ASSERT_TRUE(prepare_error_.empty()) << prepare_error_;
  enum class Moment { kAfterDelay, kOnceItsJobWaitsBehind, kOnceItsTemporaryIsThere, kOnceItsJobIsQueued };
  struct Case {
    const char* what;
    const char* printer;
    const char* sheet;
    std::vector<std::string> options;
    Moment moment;
    std::vector<int> delays_ms;  // kAfterDelay: each a print stopped that long after its start
    const char* says;            // words the stop must give; "" where the moment varies
    bool at_port = false;        // no output file: the document goes to the printer's port
  } cases[] = {
      {"spooled to a paused printer", "Demo Inkjet", "good.prp", {}, Moment::kAfterDelay, {0, 10, 30, 60, 100, 200}, ""},
      {"on a direct printer, behind a document that holds its port", "Direct Inkjet", "direct.prp", {},
       Moment::kOnceItsJobWaitsBehind, {0}, "stopped by SIGTERM while printing; its job "},
      {"written by the engine to a file", "Demo Inkjet", "good.prp", {"--kind", "file", "--copies", "40"},
       Moment::kOnceItsTemporaryIsThere, {0}, "stopped by SIGTERM while printing; nothing was written to "},
      {"appended by the engine to a file", "Demo Inkjet", "good.prp", {"--kind", "append", "--copies", "40"},
       Moment::kOnceItsTemporaryIsThere, {0}, "stopped by SIGTERM while printing; nothing was written to "},
      {"at a direct printer's port, behind a document that holds it", "Port Direct", "port-direct.prp", {},
       Moment::kOnceItsJobWaitsBehind, {0}, "stopped by SIGTERM while printing; its job ", true},
      {"at a paused printer's port, once its job is queued", "Port Inkjet", "port.prp", {}, Moment::kOnceItsJobIsQueued,
       {0}, "was still queued when SIGTERM stopped the print; the print cancelled it", true},
  };
  const fs::path folder = root_->path() / "drive_c" / "cases" / "stopped-any-moment";
  fs::create_directories(folder);
  WriteFile(folder / "out.prn", "earlier out.prn");
  const auto before = Snapshot(folder);
  auto has_temporary = [&] {
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".part") return true;
    return false;
  };
  for (const auto& c : cases) {
    for (const int delay_ms : c.delays_ms) {
      SCOPED_TRACE(std::string(c.what) + ", stopped after " + std::to_string(delay_ms) + " ms");
      const bool paused = c.moment == Moment::kAfterDelay || c.moment == Moment::kOnceItsJobIsQueued;
      if (paused) PrinterCommand("pause-printer", c.printer);
      // A document that takes the direct printer's port and holds it, as a
      // program that still writes it would.
      HANDLE ahead = nullptr;
      if (c.moment == Moment::kOnceItsJobWaitsBehind) {
        ASSERT_TRUE(OpenPrinterA(c.printer, &ahead, nullptr)) << GetLastError();
        DOC_INFO_1A info{const_cast<LPSTR>("ahead"), const_cast<LPSTR>("C:\\inputs\\ahead.prn"),
                         const_cast<LPSTR>("RAW")};
        DWORD written = 0;
        ASSERT_NE(StartDocPrinterA(ahead, 1, reinterpret_cast<LPBYTE>(&info)), 0u) << GetLastError();
        ASSERT_TRUE(WritePrinter(ahead, "ahead", 5, &written)) << GetLastError();
      }
      std::vector<std::string> args = {"print", c.printer, "C:\\inputs\\demo.drawobj",
                                       std::string("C:\\WINDOWS\\") + c.sheet, "C:\\inputs\\demo.drawcmd", "--quiet"};
      if (!c.at_port) args.insert(args.end(), {"--output", "C:\\cases\\stopped-any-moment\\out.prn"});
      args.insert(args.end(), c.options.begin(), c.options.end());
      platform::testing::BackgroundProgram print(Tool("replayhost"), args, root_->path() / "stopped-any-moment.log");
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      auto reached = [&] {
        switch (c.moment) {
          case Moment::kAfterDelay: return true;
          case Moment::kOnceItsJobWaitsBehind: return JobsQueued(c.printer, false) >= 2;
          case Moment::kOnceItsTemporaryIsThere: return has_temporary();
          case Moment::kOnceItsJobIsQueued: return WholeDocumentsQueued(c.printer) >= 1;
        }
        return true;
      };
      while (!reached() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_TRUE(reached()) << print.Output();
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      EXPECT_EQ(print.Stop(), 128 + SIGTERM) << print.Output();
      EXPECT_NE(print.Output().find(c.says), std::string::npos) << print.Output();
      if (paused) PrinterCommand("resume-printer", c.printer);
      if (ahead) {
        AbortPrinter(ahead);
        ClosePrinter(ahead);
      }
      EXPECT_TRUE(platform::WaitForAllDespooling(60000));
      EXPECT_EQ(JobsQueued(c.printer, false), 0);
      EXPECT_EQ(Differences(before, Snapshot(folder)), "");
    }
  }
}

// An output named through a link: the file the link names is replaced whole,
// and the link stays a link, whoever writes the temporary.
TEST_F(WholeOutputFiles, AnOutputNamedThroughALinkReplacesTheFileItNames) {
  ASSERT_TRUE(prepare_error_.empty()) << prepare_error_;
  const std::string whole = ReadFile(inputs_ / "demo.prn");
  const std::vector<std::string> kinds = {"spooler", "file"};
  for (const auto& kind : kinds) {
    SCOPED_TRACE("--kind " + kind);
    const fs::path folder = root_->path() / "drive_c" / "cases" / ("linked-" + kind);
    fs::create_directories(folder / "files");
    WriteFile(folder / "files" / "real.prn", "earlier real.prn");
    fs::create_symlink("files/real.prn", folder / "out.prn");
    ProgramRun run = RunLimited("replayhost",
                                {"print", "Demo Inkjet", "C:\\inputs\\demo.drawobj", "C:\\WINDOWS\\good.prp",
                                 "C:\\inputs\\demo.drawcmd", "--output", "C:\\cases\\linked-" + kind + "\\out.prn",
                                 "--kind", kind, "--quiet"},
                                0);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(fs::is_symlink(folder / "out.prn"));
    EXPECT_TRUE(ReadFile(folder / "files" / "real.prn") == whole) << "the linked file is not the whole page";
    std::string names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) names += " " + entry.path().filename().string();
    EXPECT_EQ(names.size(), std::string(" files real.prn out.prn").size()) << "files left beside the output:" << names;
  }
}

// demomachine needs the registry, whose files a size limit would stop first:
// its Windows folder is a full disk of its own (a small file system in a mount
// namespace) instead.
TEST_F(WholeOutputFiles, ASheetWrittenOnAFullDiskLeavesTheEarlierSheetAndNoTemporary) {
  ASSERT_TRUE(prepare_error_.empty()) << prepare_error_;
  if (platform::testing::RunProgram("/usr/bin/unshare", {"-rm", "true"}).exit_code != 0)
    GTEST_SKIP() << "no mount namespace for an unprivileged user here";
  const fs::path windows = root_->path() / "drive_c" / "windows";
  // In the namespace: the folder's files move onto a small file system mounted
  // over it, the earlier sheet is put there, and the rest of the room is filled.
  const std::string script = R"sh(w="$1"; shift
keep=$(mktemp -d) && cp -a "$w/." "$keep/" && mount -t tmpfs -o size=1m tmpfs "$w" && cp -a "$keep/." "$w/" || exit 100
printf 'earlier sheet' > "$w/full.prp"
cat /dev/zero > "$w/filler" 2>/dev/null
"$@"; echo "status $?"
rm -f "$w/filler"; ls -A "$w"; echo "sheet: $(cat "$w/full.prp")"
rm -rf "$keep")sh";
  ProgramRun run = platform::testing::RunProgram(
      "/usr/bin/unshare", {"-rm", "/bin/sh", "-c", script, "sh", windows.string(), Tool("demomachine").string(), "sheet",
                           "full.prp", "--printer", "Demo Inkjet"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("demomachine: cannot write"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("status 1\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("sheet: earlier sheet"), std::string::npos) << run.output;
  for (const auto& line : {std::string(".full.prp"), std::string("~full")})
    EXPECT_EQ(run.output.find(line), std::string::npos) << "a temporary is left: " << run.output;
  EXPECT_EQ(run.output.find(".part"), std::string::npos) << "a temporary is left: " << run.output;
}

}  // namespace whole_output_test
