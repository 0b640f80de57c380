// Every tool, run as the built program in a temporary machine root, on bad
// arguments and bad inputs: each case must end with the exit status and the
// message given, never with a crash, an uncaught exception, a false success
// or raw bytes of a binary file on the terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ProgramRun;

// The link leads to the running test program, so the tools beside it are found whatever the
// working directory is.
fs::path ToolFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// A name missing from this list is looked for beside the tests, so a new program that is built
// with the modules has to be added here.
fs::path Tool(const std::string& name) {
  // Programs of the system sit with the modules; the other tools beside the tests.
  if (name == "propfix" || name == "jobkeep" || name == "progview" || name == "inkwizcall")
    return platform::testing::ModuleBuildFolder() / name;
  return ToolFolder() / name;
}

// 4 KB of bytes from a fixed seed: the same "random" file every run.
std::string RandomBytes() {
  std::string bytes(4096, '\0');
  // The state is an unsigned 32-bit number, so the multiplication wraps around in a defined way
  // and the bytes are the same on every machine. The top byte of the state is used because the low
  // bits of such a generator repeat after a few steps.
  std::uint32_t state = 0x2545F491u;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  // The stream lives only for this statement, so the file is written and closed before a tool is
  // started on it. An existing file is replaced, which the tests that break a file and put it back
  // depend on.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Replaces each {name} by the fixture path of that name.
std::string Expand(std::string text, const std::vector<std::pair<std::string, std::string>>& names) {
  for (const auto& [name, value] : names) {
    // The braces are part of the key, so {empty} does not match inside {root-empty}.
    const std::string key = "{" + name + "}";
    // The search starts from the beginning after each replacement until the key is gone, so a
    // value must not contain its own key or the loop would not end. A name that is not in the list
    // stays in the text as it is.
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  }
  return text;
}

// Control bytes other than the line ends of messages, as a terminal would get them.
bool HasRawControlBytes(const std::string& text) {
  // The byte is taken as unsigned: as a signed char, every byte from 0x80 up would be negative,
  // and so below 0x20, and a message with UTF-8 letters would be reported. Tabs and carriage
  // returns do count as raw here.
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
  return false;
}

// One run of a tool and what it must give. The two bare pointers are not copied, so they have to
// point at text that outlives the case, such as literals; args and message hold their own text.
struct BadInputCase {
  const char* behaviour;
  const char* tool;
  // These words may hold {name} too; Check expands them just before the run.
  std::vector<std::string> args;
  int exit_code;
  // An empty message is found in any output, so such a case checks the exit status but no
  // particular words.
  std::string message;  // found in the output, after {name} expansion
};

// Every test starts from its own copy of a machine root with the built modules
// and printers P (FILE:) and N (a port that refuses connections), made once for
// the suite so that the programs setting it up start once.
class ToolsOnBadInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The root is made before anything is installed, because the steps below name no root
    // themselves and their results must land in this one.
    prepared_ = std::make_unique<platform::testing::ScopedMachineRoot>();
    platform::testing::InstallBuiltModules();
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"add-printer", "P", "FILE:"},
             {"add-port", "NET1:", "tcp:127.0.0.1:1"},
             {"add-printer", "N", "NET1:"},
             {"add-printer", "Ann's Inkjet", "FILE:"},
         }) {
      // The order of the commands counts: the port NET1: has to exist before printer N is added on
      // it, as an unknown port is refused with error 1796. A failure is only collected here; SetUp
      // then fails each test with the output gathered.
      ProgramRun run = platform::testing::RunProgram(Tool("machine"), words);
      if (run.exit_code != 0) prepare_error_ += run.output;
    }
    // The demo printer and a print-properties file of it, for the replay host.
    for (const auto& words : std::vector<std::vector<std::string>>{{"install"}, {"sheet", "good.prp"}}) {
      // The printer is installed before its sheet is written, as a sheet for a printer that is not
      // installed is refused. The replay tests read this sheet as C:\WINDOWS\good.prp.
      ProgramRun run = platform::testing::RunProgram(Tool("demomachine"), words);
      if (run.exit_code != 0) prepare_error_ += run.output;
    }
  }
  // The shared root is removed when the suite ends instead of being left to the destruction of
  // static objects at program exit.
  static void TearDownTestSuite() { prepared_.reset(); }

  void SetUp() override {
    // A setup that went wrong stops the test here with the reason, so that the cases do not fail
    // one by one with messages that hide it.
    ASSERT_TRUE(prepare_error_.empty()) << prepare_error_;
    // The copy lets a test remove modules, break driver files or leave failed jobs without the
    // next test noticing. Links are copied as links, and a file already present in the new root is
    // overwritten, where the copy would otherwise fail.
    fs::copy(prepared_->path(), root_.path(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
    inputs_ = root_.path() / "inputs";
    fs::create_directories(inputs_ / "folder");
    WriteFile(inputs_ / "empty", "");
    WriteFile(inputs_ / "document.bin", "\x1b@raw page\f");
    // The length is given because the bytes hold NULs: without it the string would end after 8 of
    // the 14 bytes. The last four are the terminal sequence that clears the screen, so a tool that
    // echoes the file is caught by HasRawControlBytes.
    WriteFile(inputs_ / "binary.bin", std::string("\x89PNG\r\n\x1a\n\0\0\x1b[2J", 14));
    // 65535 x 65535 pixels of three bytes make 12884508675 bytes, which no longer fits in 32 bits,
    // and not one of them is in the file. A size computed too narrowly would show up as a wrong
    // number in the message.
    WriteFile(inputs_ / "huge.ppm", "P6\n65535 65535\n255\n");
    // A P5 picture has one byte per pixel, so this header asks for 400000000 bytes where only 1000
    // follow.
    WriteFile(inputs_ / "short.ppm", "P5\n20000 20000\n255\n" + std::string(1000, '\x80'));
    WriteFile(inputs_ / "bad-width.ppm", "P6\n5abc 5\n255\n");
    // The header is refused for its largest sample value of 65535, so the missing pixels do not
    // matter.
    WriteFile(inputs_ / "deep.pgm", "P5\n2 2\n65535\n");
    WriteFile(inputs_ / "picture.pgm", "P5\n4 4\n255\n" + std::string(16, '\x40'));
    // The data file named is the folder of the script itself, so the script is readable and only
    // the statement on its first line fails.
    WriteFile(inputs_ / "folder-data.rsc", "rcdata 1 file \".\"\n");
    WriteFile(inputs_ / "good.rsc", "string 1 \"fine\"\n");
    // This one lies in the C: folder of the root, because propfix dump is given the path
    // C:\junk.prp.
    WriteFile(root_.path() / "drive_c" / "junk.prp", "not a print-properties file");
    fs::create_directories(root_.path() / "drive_c" / "props");
    // The same bad files in the machine root, for the programs that take machine paths.
    machine_inputs_ = root_.path() / "drive_c" / "bad";
    fs::create_directories(machine_inputs_ / "folder");
    WriteFile(machine_inputs_ / "empty", "");
    WriteFile(machine_inputs_ / "random.bin", RandomBytes());
    // RandomBytes starts from the same seed on each call, so this file and the one in the machine
    // root are equal and a tool gets the same bytes by either kind of path.
    WriteFile(inputs_ / "random.bin", RandomBytes());
  }

  std::vector<std::pair<std::string, std::string>> Names() const {
    // The plain names stand for host paths outside the drive folders, those with root- for host
    // paths of the files in C:\bad. Windows paths have no names here; the cases spell them out.
    return {{"folder", (inputs_ / "folder").string()},   {"empty", (inputs_ / "empty").string()},
            {"missing", (inputs_ / "missing").string()}, {"inputs", inputs_.string()},
            {"document", (inputs_ / "document.bin").string()}, {"random", (inputs_ / "random.bin").string()},
            {"root-folder", (machine_inputs_ / "folder").string()}, {"root-empty", (machine_inputs_ / "empty").string()},
            {"root-missing", (machine_inputs_ / "missing").string()},
            {"root-random", (machine_inputs_ / "random.bin").string()}};
  }

  // Runs the cases; gives back what each said, in their order.
  std::vector<std::string> Check(const std::vector<BadInputCase>& cases) {
    // The cases run one after another in the same root, so a case sees the files and jobs that
    // earlier ones left. A failed expectation does not stop the loop: the remaining cases still
    // run and the returned list keeps one entry per case.
    const auto names = Names();
    std::vector<std::string> said;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.tool) + ": " + c.behaviour);
      std::vector<std::string> args;
      for (const auto& word : c.args) args.push_back(Expand(word, names));
      ProgramRun run = platform::testing::RunProgram(Tool(c.tool), args);
      EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
      EXPECT_NE(run.output.find(Expand(c.message, names)), std::string::npos) << run.output;
      // The C++ runtime prints a line starting with this word when an exception is not caught, so
      // its absence is checked even where status and message fit.
      EXPECT_EQ(run.output.find("terminate"), std::string::npos) << run.output;
      EXPECT_FALSE(HasRawControlBytes(run.output)) << run.output;
      said.push_back(run.output);
    }
    return said;
  }

  // These two are shared by all tests of the suite, while the members below are made anew for each
  // test. Being inline, they need no definition outside the class.
  static inline std::unique_ptr<platform::testing::ScopedMachineRoot> prepared_;
  static inline std::string prepare_error_;
  // This test's own root, filled by SetUp from the prepared one.
  platform::testing::ScopedMachineRoot root_;
  fs::path inputs_;
  fs::path machine_inputs_;  // C:\\bad
};

// The commands a message suggests, each between backquotes, in their order.
std::vector<std::string> SuggestedCommands(const std::string& message) {
  std::vector<std::string> commands;
  // The text "see `a`, `b`" gives a and b. The loop looks for an opening backquote from where the
  // last command ended.
  for (std::size_t open = message.find('`'); open != std::string::npos; open = message.find('`', open)) {
    const std::size_t close = message.find('`', open + 1);
    // A backquote without a partner ends the search, and the text after it is not taken for a
    // command.
    if (close == std::string::npos) break;
    commands.push_back(message.substr(open + 1, close - open - 1));
    // Going on behind the closing backquote keeps it from being read as the opening one of the
    // next command, which would return the text between two commands.
    open = close + 1;
  }
  return commands;
}

TEST_F(ToolsOnBadInput, MachineRefusesWithAMessageAndNeverClaimsAFailedPrint) {
  // The shell has no escape within single quotes, so the quoted text is closed after Ann, a quote
  // is added with a backslash, and the quoted text is opened again. The doubled backslash is C++
  // spelling for one.
  const std::string quoted_name = "'Ann'\\''s Inkjet'";  // the printer's name quoted for the shell
  const std::vector<BadInputCase> cases = {
      {"a folder to print", "machine", {"print", "P", "{folder}", "C:\\out.prn"}, 1,
       "machine: cannot read '{folder}': it is a folder, not a file"},
      {"an empty file to print", "machine", {"print", "P", "{empty}", "C:\\out.prn"}, 1, "'{empty}' is empty"},
      {"a missing file to print", "machine", {"print", "P", "{missing}", "C:\\out.prn"}, 1,
       "cannot read '{missing}': no such file or folder"},
      {"the FILE: port without an output file", "machine", {"print", "P", "{document}"}, 1,
       "cannot start a document on 'P': the FILE: port needs an output file (error 1223)"},
      {"an output file that is no path here", "machine", {"print", "P", "{document}", "\\\\?\\a<b"}, 1,
       "is not a path on this machine (error 123)"},
      {"an empty output file", "machine", {"print", "P", "{document}", ""}, 1, "the output file must not be empty"},
      {"an output file whose name is too long", "machine", {"print", "P", "{document}", "C:\\" + std::string(302, 'a')},
       1, "cannot start a document on 'P': the name is too long (error 206)"},
      {"an output file that is a folder: the job's error", "machine", {"print", "P", "{document}", "C:\\"}, 1,
       "job 1 on 'P' is in error: cannot open"},
      {"the job's error on a printer whose name holds a blank and a quote", "machine",
       {"print", "Ann's Inkjet", "{document}", "C:\\"}, 1,
       "drive_c: Is a directory; it stays queued (see `machine jobs " +
           quoted_name + "`, `machine cancel-job " + quoted_name + " "},
      {"a port that refuses the connection: the job's error", "machine", {"print", "N", "{document}"}, 1,
       "on 'N' is in error: cannot connect to 127.0.0.1:1"},
      {"no such printer", "machine", {"print", "Nobody", "{document}", "C:\\out.prn"}, 1,
       "cannot open printer 'Nobody': there is no printer of that name, or the name is not valid (error 1801)"},
      {"a time limit of zero", "machine", {"print", "P", "{document}", "C:\\out.prn", "--timeout", "0"}, 1,
       "invalid --timeout seconds '0'"},
      {"a time limit without its number", "machine", {"print", "P", "{document}", "C:\\out.prn", "--timeout"}, 1,
       "--timeout needs a number of seconds"},
      {"a printer twice", "machine", {"add-printer", "P", "FILE:"}, 1,
       "a printer of that name exists already (error 1802)"},
      {"an unknown port", "machine", {"add-printer", "Q", "NOPORT:"}, 1, "there is no such port (error 1796)"},
      {"a share without its name", "machine", {"add-printer", "Q", "LPT2:", "--share"}, 1, "--share needs a share name"},
      {"an unknown option", "machine", {"add-printer", "Q", "LPT2:", "--color"}, 1, "unknown option '--color'"},
      {"a negative byte count", "machine", {"set-free-space", "C:", "-5"}, 1, "invalid byte count '-5'"},
      {"a byte count past 64 bits", "machine", {"set-free-space", "C:", "18446744073709551616"}, 1,
       "invalid byte count '18446744073709551616'"},
      {"a byte count with trailing letters", "machine", {"set-free-space", "C", "5abc"}, 1,
       "invalid byte count '5abc'"},
      {"a drive of two letters", "machine", {"set-free-space", "CD", "5"}, 1, "invalid drive 'CD'"},
      {"an empty drive", "machine", {"set-free-space", "", "5"}, 1, "invalid drive ''"},
      {"a negative locale", "machine", {"set-language", "-1"}, 1, "invalid locale '-1'"},
      {"a job id of letters", "machine", {"cancel-job", "P", "abc"}, 1, "invalid job id 'abc'"},
      {"a negative job id", "machine", {"pause-job", "P", "-1"}, 1, "invalid job id '-1'"},
      {"a job that does not exist", "machine", {"resume-job", "P", "99"}, 1, "cannot change job 99 of 'P'"},
      {"a missing registry key", "machine", {"reg-get", "HKLM\\Software\\Missing", "v"}, 1,
       "cannot open the key: not found (error 2)"},
      {"pagedata without pagepipe.DLL in the system folder", "pagedata", {"P", "C:\\out.prn"}, 1,
       "pagedata: cannot load pagepipe.DLL: the module was not found (error 126); run `machine install-modules "},
  };
  const fs::path system = root_.path() / "drive_c" / "windows" / "system";
  // The last case needs this module gone before Check runs. remove gives false for a file that is
  // not there, so the assertion also shows that the setup had installed it.
  ASSERT_TRUE(fs::remove(system / "pagepipe.so"));
  // said[i] belongs to cases[i]; the loop below relies on that to find the message of a case.
  const std::vector<std::string> said = Check(cases);
  // The commands suggested run as they are printed, each saying what it did.
  const std::map<std::string, std::vector<std::string>> pasted = {
      {"the job's error on a printer whose name holds a blank and a quote", {"Ann's Inkjet:\n  job ", " cancelled"}},
      {"pagedata without pagepipe.DLL in the system folder", {" modules linked into "}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A case is looked up by its behaviour text, and one that is not found is passed over. The
    // keys of pasted must therefore match the texts in cases word for word, or their commands
    // would go untested without a failure.
    const auto results = pasted.find(cases[i].behaviour);
    if (results == pasted.end()) continue;
    const std::vector<std::string> suggested = SuggestedCommands(said[i]);
    // The counts must agree before the inner loop, which uses one index for both lists. The
    // commands run in the order they are printed: the jobs of the printer are listed first, while
    // the failed job is still there, and then it is cancelled.
    ASSERT_EQ(suggested.size(), results->second.size()) << said[i];
    for (std::size_t k = 0; k < suggested.size(); ++k) {
      SCOPED_TRACE(suggested[k]);
      // The message names the tool without a folder, so the shell gets the tool folder at the
      // front of its PATH. The command goes through a real shell because the quoting of the
      // printer's name is part of what is tested.
      const ProgramRun run = platform::testing::RunProgram(
          "/bin/sh", {"-c", "PATH='" + ToolFolder().string() + "':\"$PATH\"\n" + suggested[k]});
      EXPECT_EQ(run.exit_code, 0) << run.output;
      EXPECT_NE(run.output.find(results->second[k]), std::string::npos) << run.output;
    }
  }
  EXPECT_TRUE(fs::exists(system / "pagepipe.so")) << "the suggested command installed the module again";
  // The failed jobs stay queued, shown with their error.
  ProgramRun jobs = platform::testing::RunProgram(Tool("machine"), {"jobs"});
  // The job on Ann's Inkjet was cancelled by the pasted command, so the error shown here comes
  // from the jobs left on P and N.
  EXPECT_NE(jobs.output.find("error"), std::string::npos) << jobs.output;
}

// pagedata takes no input file, so only the printer, the output file and the time limit can be
// wrong. A call without arguments ends with status 2 and the usage, a refused one with status 1.
TEST_F(ToolsOnBadInput, PagedataFailsOnABadOutputFileOrAJobInError) {
  Check({
      {"an empty output file", "pagedata", {"P", ""}, 1, "pagedata: the output file must not be empty"},
      {"an output file that is a folder", "pagedata", {"P", "C:\\"}, 1, "on 'P' is in error: cannot open"},
      {"no such printer", "pagedata", {"Nobody", "C:\\out.prn"}, 1, "cannot open printer 'Nobody'"},
      {"a bad time limit", "pagedata", {"P", "C:\\out.prn", "--timeout", "5abc"}, 1,
       "invalid --timeout seconds '5abc'"},
      {"no arguments", "pagedata", {}, 2, "usage: pagedata PRINTER OUTPUT-FILE"},
  });
}

TEST_F(ToolsOnBadInput, InkwizcallFailsWhenTheWizardCannotRun) {
  Check({
      {"no such printer", "inkwizcall", {"No Such Printer"}, 1,
       "6 no printer name, or the printer could not be opened or its information could not be read"},
  });
}

// The binary script must be quoted with its first byte spelled out as the four characters \x89.
// HasRawControlBytes lets bytes from 0x80 up pass, so it is the expected message that catches a
// raw one. A data file named in a script is looked for from the script's own folder, hence
// '{inputs}/.' in the message.
TEST_F(ToolsOnBadInput, RescompNamesTheFileAndNeverEchoesBinaryBytes) {
  Check({
      {"a folder as the script", "rescomp", {"{folder}", "{inputs}/o.cpp"}, 1,
       "rescomp: cannot read '{folder}': it is a folder, not a file"},
      {"an empty script", "rescomp", {"{empty}", "{inputs}/o.cpp"}, 1, "'{empty}' is empty"},
      {"a missing script", "rescomp", {"{missing}", "{inputs}/o.cpp"}, 1, "cannot read '{missing}'"},
      {"a binary file as the script", "rescomp", {"{inputs}/binary.bin", "{inputs}/o.cpp"}, 1,
       "binary.bin:1: unknown statement '\\x89PNG'"},
      {"a folder named as data", "rescomp", {"{inputs}/folder-data.rsc", "{inputs}/o.cpp"}, 1,
       "folder-data.rsc:1: cannot read '{inputs}/.': it is a folder, not a file"},
      {"a folder as the output", "rescomp", {"{inputs}/good.rsc", "{folder}"}, 1,
       "cannot write '{folder}': it is a folder, not a file"},
  });
}

// The bitmap and model commands are given host paths and dump is given Windows paths, so the bad
// files come from both places. The width 10001 is a well-formed number and is refused for its size
// alone.
TEST_F(ToolsOnBadInput, PropfixTellsAMissingFileFromAFileOfTheWrongKind) {
  Check({
      {"a width with trailing letters", "propfix", {"bitmap", "{inputs}/f.bmp", "5abc", "5"}, 1,
       "propfix: invalid width '5abc'"},
      {"a negative height", "propfix", {"bitmap", "{inputs}/f.bmp", "5", "-5"}, 1, "invalid height '-5'"},
      {"a bitmap too wide", "propfix", {"bitmap", "{inputs}/f.bmp", "10001", "5"}, 1, "invalid width '10001'"},
      {"a folder as the bitmap", "propfix", {"bitmap", "{folder}", "4", "4"}, 1, "cannot write '{folder}'"},
      {"a missing model folder", "propfix", {"model", "{missing}"}, 1, "no such folder"},
      {"a missing print-properties file", "propfix", {"dump", "C:\\missing.prp"}, 1,
       "cannot read 'C:\\missing.prp': not found (error 2)"},
      {"a folder to dump", "propfix", {"dump", "C:\\props"}, 1, "'C:\\props' is a folder"},
      {"a file of another kind", "propfix", {"dump", "C:\\junk.prp"}, 1,
       "'C:\\junk.prp' is not a print-properties file"},
  });
}

// The sizes in the messages show that the tool compares what the header asks for with what the
// file holds. The last argument is the start of the output names, to which the tool adds an ending
// such as -grey.pgm, so a missing output folder shows up in that longer name.
TEST_F(ToolsOnBadInput, InkplanesChecksTheHeaderAgainstTheFileBeforeReading) {
  Check({
      {"a folder", "inkplanes", {"0", "{folder}", "{inputs}/out"}, 1, "inkplanes: cannot read '{folder}'"},
      {"an empty file", "inkplanes", {"0", "{empty}", "{inputs}/out"}, 1, "'{empty}' is empty"},
      {"a missing file", "inkplanes", {"0", "{missing}", "{inputs}/out"}, 1, "no such file or folder"},
      {"a header of 65535 x 65535 and no data", "inkplanes", {"0", "{inputs}/huge.ppm", "{inputs}/out"}, 1,
       "is cut short: a 65535 x 65535 picture needs 12884508675 bytes of pixels, the file holds 0"},
      {"a header far larger than the data", "inkplanes", {"0", "{inputs}/short.ppm", "{inputs}/out"}, 1,
       "a 20000 x 20000 picture needs 400000000 bytes of pixels, the file holds 1000"},
      {"a width with trailing letters", "inkplanes", {"0", "{inputs}/bad-width.ppm", "{inputs}/out"}, 1,
       "invalid picture width '5abc'"},
      {"sixteen bits per sample", "inkplanes", {"0", "{inputs}/deep.pgm", "{inputs}/out"}, 1,
       "only 8 bits per sample"},
      {"a binary file of another kind", "inkplanes", {"0", "{inputs}/binary.bin", "{inputs}/out"}, 1,
       "is not a binary PPM (P6) or PGM (P5) picture"},
      {"an unknown kernel", "inkplanes", {"zz", "{inputs}/picture.pgm", "{inputs}/out"}, 1, "unknown kernel 'zz'"},
      {"an output folder that does not exist", "inkplanes", {"0", "{inputs}/picture.pgm", "{missing}/out"}, 1,
       "cannot write '{missing}/out-grey.pgm'"},
  });
}

// Every program and tool asked for help, given nothing, and given a missing
// file, a folder, an empty file and 4 KB of random bytes where it reads a
// file: usage on --help with status 0, and otherwise a message in words with
// a non-zero status, never a silent success.
TEST_F(ToolsOnBadInput, EveryProgramOnHelpNothingAndBadFiles) {
  // What each takes the bad files as: its file-reading command, with {file}
  // standing for the bad file (host paths, or machine paths for the programs
  // that open their files in the machine root).
  struct Tool {
    // Within this test the name Tool means this struct and hides the function that finds a
    // program; Check is outside the test and still uses the function.
    const char* name;
    // The programs differ here: some end with status 2 and their usage, others with status 1 and a
    // sentence on what is needed.
    int no_arguments_exit;
    const char* no_arguments_message;
    std::vector<std::string> command;  // empty: it reads no file
    // Selects for {file} between a Windows path in C:\bad and a host path.
    bool machine_paths;
  };
  const std::vector<Tool> tools = {
      {"machine", 2, "usage: machine COMMAND", {"print", "P", "{file}", "C:\\out.prn"}, false},
      {"pagedata", 2, "usage: pagedata PRINTER OUTPUT-FILE", {}, false},
      {"rescomp", 2, "usage: rescomp SCRIPT OUTPUT.cpp", {"{file}", "{inputs}/o.cpp"}, false},
      {"propfix", 2, "usage: propfix model", {"dump", "{file}"}, true},
      {"inkplanes", 2, "usage: inkplanes <kernel>", {"0", "{file}", "{inputs}/out"}, false},
      {"pexrun", 2, "usage: pexrun", {"analyse", "{file}"}, false},
      {"drawfix", 2, "usage: drawfix write", {"dump", "{file}"}, true},
      {"journalfix", 2, "usage: journalfix write", {"end", "{file}", "End"}, false},
      {"demomachine", 1, "a command is needed", {}, false},
      {"replayhost", 1, "a command is needed",
       {"print", "Demo Inkjet", "C:\\bad\\random.bin", "{file}", "C:\\bad\\random.bin"}, true},
      {"rasterpng", 1, "a stream and an output prefix are needed", {"{file}", "{inputs}/page"}, false},
      {"uictl", 2, "usage: uictl tree", {}, false},
      {"fontconv", 2, "usage: fontconv INPUT", {"{file}", "{inputs}/font.cpp", "font"}, false},
      {"progview", 2, "usage: progview /F", {"/F", "{file}"}, false},
      {"jobkeep", 1, "jobkeep: no journal named (usage: jobkeep JOURNAL)", {"{file}"}, true},
  };
  // The message each gives for each bad file, {file} standing for its path.
  struct Expected {
    // The first three messages go with exit status 1 for every program. Only the random bytes have
    // a status of their own, because machine prints any bytes as a raw document and succeeds with
    // 0.
    const char* missing;
    const char* folder;
    const char* empty;
    int random_exit;
    const char* random;
  };
  // A message may be only a part of what the program says. Where a row holds just {file}, as for
  // rasterpng, the path has to appear and the wording is left open.
  const std::map<std::string, Expected> expected = {
      {"machine", {"cannot read '{file}': no such file or folder", "cannot read '{file}': it is a folder, not a file",
                   "'{file}' is empty", 0, "bytes printed to C:\\out.prn"}},
      {"rescomp", {"cannot read '{file}'", "cannot read '{file}': it is a folder, not a file", "'{file}' is empty", 1,
                   "random.bin:1: NUL character in the script"}},
      {"propfix", {"cannot read '{file}': not found (error 2)", "'{file}' is a folder",
                   "'{file}' is not a print-properties file", 1, "'{file}' is not a print-properties file"}},
      {"inkplanes", {"no such file or folder", "cannot read '{file}'", "'{file}' is empty", 1,
                     "is not a binary PPM (P6) or PGM (P5) picture"}},
      {"pexrun", {"no such file or folder", "cannot read '{file}'", "'{file}' is empty", 1,
                  "'{file}' is not a binary PPM (P6) picture"}},
      {"drawfix", {"opening the page '{file}' failed: Invalid handle. status 100 (invalid handle", "it is a folder, not a file",
                   "'{file}' failed: Out of range. status 404 (failure: any other fault (a bad record, a library call "
                   "that failed)); the file is empty",
                   1, "'{file}' failed"}},
      {"journalfix", {"'{file}' is refused: no such file, or it cannot be read (journal status 1)",
                      "'{file}' is a folder, not a journal",
                      "'{file}' is refused: not a journal: its first line is not \"QUARN JOURNAL VF0300 VC0300\"", 1,
                      "'{file}' is refused: not a journal"}},
      {"replayhost", {"the sheet's print-properties file: cannot open '{file}': not found (error 2)",
                      "the sheet's print-properties file: '{file}' is a folder, not a file",
                      "the sheet's print-properties file: '{file}' is not a print-properties file", 1,
                      "the sheet's print-properties file: '{file}' is not a print-properties file"}},
      {"rasterpng", {"cannot open {file}", "{file}", "{file}", 1, "{file}"}},
      {"fontconv", {"cannot open {file}", "cannot read {file}: it is a folder, not a file",
                    "{file}: the file is empty", 1, "{file}: not a console font"}},
      {"progview", {"cannot open the parameter file \"{file}\"", "the parameter file \"{file}\" is a folder, not a file", "bad parameter file \"{file}\"", 1,
                    "bad parameter file \"{file}\""}},
      {"jobkeep", {"jobkeep: cannot start on '{file}': no such file, or it cannot be read (journal status 1)",
                   "jobkeep: cannot start on '{file}'",
                   "jobkeep: cannot start on '{file}': not a journal: its first line is not", 1,
                   "jobkeep: cannot start on '{file}': not a journal"}},
  };
  std::vector<BadInputCase> cases;
  for (const Tool& tool : tools) {
    cases.push_back({"--help", tool.name, {"--help"}, 0, "usage"});
    cases.push_back({"no arguments", tool.name, {}, tool.no_arguments_exit, tool.no_arguments_message});
    // A program without a file-reading command gets only the two cases above and needs no entry in
    // expected.
    if (tool.command.empty()) continue;
    // at throws for a name that is not in the map, so a tool added with a command but without its
    // messages fails the test instead of being left out.
    const Expected& messages = expected.at(tool.name);
    const struct {
      const char* behaviour;
      const char* host;
      const char* machine;
      int exit_code;
      const char* message;
    } files[] = {
        {"a missing file", "{missing}", "C:\\bad\\missing", 1, messages.missing},
        {"a folder", "{folder}", "C:\\bad\\folder", 1, messages.folder},
        {"an empty file", "{empty}", "C:\\bad\\empty", 1, messages.empty},
        {"4 KB of random bytes", "{random}", "C:\\bad\\random.bin", messages.random_exit, messages.random},
    };
    // Each program with a command gives six cases: help, no arguments and these four files.
    for (const auto& file : files) {
      // journalfix takes host paths of journals in the machine root.
      const std::string journal = std::string("{root-") + (file.host + 1);
      // Leaving out the opening brace of the host name turns {missing} into {root-missing}, which
      // is how journalfix gets the host path of the file in C:\bad. The others get the Windows
      // path or the plain host name, as machine_paths says.
      const std::string path = tool.machine_paths ? file.machine : tool.name == std::string("journalfix") ? journal : file.host;
      std::vector<std::string> args;
      // Only a word that is exactly {file} is replaced. Other names such as {inputs} stay in the
      // word, and so does a path that is itself a name like {empty}; Check expands them later.
      for (const std::string& word : tool.command) args.push_back(word == "{file}" ? path : word);
      std::string message = file.message;
      // In a message {file} may stand anywhere and more than once; 6 is its length. None of the
      // paths contains {file}, so the loop ends.
      for (std::size_t at; (at = message.find("{file}")) != std::string::npos;) message.replace(at, 6, path);
      cases.push_back({file.behaviour, tool.name, args, file.exit_code, message});
    }
  }
  // The checks below look at the files after every program has had them, so they hold for the
  // whole row of programs together.
  Check(cases);
  // A program that refused a file left it as it was.
  EXPECT_TRUE(fs::is_empty(machine_inputs_ / "empty") || fs::file_size(machine_inputs_ / "empty") == 0);
  // A program that opens its file for writing before checking it would leave a new file under this
  // name.
  EXPECT_FALSE(fs::exists(machine_inputs_ / "missing")) << "a tool created the missing file";
  // The size would change if a program had appended to the file or cut it.
  EXPECT_EQ(fs::file_size(machine_inputs_ / "random.bin"), 4096u);
}

// A name the machine does not know, and paths of the other kind than a tool
// reads: each is refused in words with a non-zero status, or taken.
TEST_F(ToolsOnBadInput, UnknownPrintersAndPathsOfTheOtherKind) {
  // drawfix is given a host path in the machine root and answers with the Windows path of the same
  // file, while a host path outside the drive folders is refused as it was typed. journalfix
  // accepts Windows paths too and fails only on what the file holds or on its absence.
  Check({
      {"a sheet for a printer that is not installed", "demomachine", {"sheet", "x.prp", "--printer", "No Such Printer"}, 1,
       "cannot write a sheet for printer 'No Such Printer': there is no printer of that name, or the name is not "
       "valid (error 1801)"},
      {"a replay for a printer that is not installed", "replayhost",
       {"print", "No Such Printer", "C:\\bad\\random.bin", "C:\\WINDOWS\\good.prp", "C:\\bad\\random.bin"}, 1,
       "there is no printer 'No Such Printer' on this machine: there is no printer of that name, or the name is not "
       "valid (error 1801) (ReplayCreateJob for printer 'No Such Printer'"},
      {"end on a Windows path", "journalfix", {"end", "C:\\bad\\random.bin", "End"}, 1,
       "'C:\\bad\\random.bin' is refused: not a journal"},
      {"grow on a Windows path", "journalfix", {"grow", "C:\\bad\\missing", "1"}, 1,
       "'C:\\bad\\missing' is refused: no such file, or it cannot be read (journal status 1)"},
      {"dump on a host path in the machine root", "drawfix", {"dump", "{root-random}"}, 1,
       "'C:\\bad\\random.bin' failed"},
      {"dump on a host path outside the machine root", "drawfix", {"dump", "{random}"}, 1,
       "'{random}' is not in a drive folder of the machine root: dump reads files there, by Windows path (C:\\...) "
       "or host path"},
  });
  // A sheet named without a folder lands in the Windows folder, as good.prp does in the setup, so
  // that is where a wrongly written one would be.
  EXPECT_FALSE(fs::exists(root_.path() / "drive_c" / "windows" / "x.prp")) << "a sheet was written for no printer";
}

// A replay whose driver files or draw-object file are broken names the broken
// file, never the good draw-object file or sheet beside it. Each file is
// broken in turn and then put back.
TEST_F(ToolsOnBadInput, ReplayhostNamesTheBrokenFile) {
  const fs::path system = root_.path() / "drive_c" / "windows" / "system";
  // The sample command writes demo.drawobj and demo.drawcmd into C:\bad. They have to be good, so
  // that the one file broken in each round is the only cause of a failure.
  const ProgramRun sample = platform::testing::RunProgram(ToolFolder() / "drawfix", {"sample", "demo", machine_inputs_.string()});
  ASSERT_EQ(sample.exit_code, 0) << sample.output;
  const std::vector<std::string> replay = {"print", "Demo Printer", "C:\\bad\\demo.drawobj", "C:\\WINDOWS\\good.prp",
                                           "C:\\bad\\demo.drawcmd", "--kind", "file", "--output", "C:\\bad\\out.prn",
                                           "--quiet"};
  // With kept at 0 the whole file is replaced by random bytes; any other number cuts the file
  // there, so the draw-object file keeps its first 100 bytes and its start still looks right. The
  // replay then has to find the damage at a later record.
  const struct {
    const char* behaviour;
    fs::path file;
    std::size_t kept;  // bytes of the file kept, then the random bytes
    std::string message;
  } broken[] = {
      {"a broken catalogue", system / "tcatdata.tfa", 0,
       "replayhost: the driver's text catalogue cannot be built: C:\\WINDOWS\\SYSTEM\\tcatdata.tfa is broken"},
      {"a broken language file of the catalogue", system / "DRVUI001.VIF", 0,
       "replayhost: the driver's text catalogue cannot be built: C:\\WINDOWS\\SYSTEM\\DRVUI001.VIF is broken, or is "
       "not the language file of C:\\WINDOWS\\SYSTEM\\tcatdata.tfa"},
      {"a broken model file", system / "MODEL.dat", 0,
       "replayhost: the print-properties library (propkit.DLL) refused the printer's model files "
       "C:\\WINDOWS\\SYSTEM\\MODEL.dat, C:\\WINDOWS\\SYSTEM\\MODEL.cfg"},
      {"a draw-object file cut short", machine_inputs_ / "demo.drawobj", 100,
       "replayhost: the draw-object file 'C:\\bad\\demo.drawobj' is cut short or damaged: its record at byte "},
  };
  for (const auto& b : broken) {
    std::ifstream in(b.file, std::ios::binary);
    // The added parentheses around the first iterator keep the line from being read as the
    // declaration of a function.
    const std::string good((std::istreambuf_iterator<char>(in)), {});
    in.close();
    // The file must be longer than the part kept, or cutting it would change nothing. With kept at
    // 0 this asks only that the file is not empty.
    ASSERT_GT(good.size(), b.kept) << b.file;
    // A cut file ends where it was cut; any other holds random bytes.
    WriteFile(b.file, b.kept ? good.substr(0, b.kept) : RandomBytes());
    // A failed expectation in Check does not leave the test, so the good bytes are written back in
    // any case and the next round starts with one broken file, not two.
    Check({{b.behaviour, "replayhost", replay, 1, b.message}});
    WriteFile(b.file, good);
  }
  // With every file put back, the same replay prints.
  Check({{"the files put back", "replayhost", replay, 0, ""}});
}

// A pipe in place of a file that replayhost reads, or as its output file
// with nobody reading it, fails the replay at once and names the file. Each
// run still going after 20 s is killed, so that its row fails instead of
// hanging.
TEST_F(ToolsOnBadInput, ReplayhostRefusesAPipeAtOnce) {
  // The sample files are made again, since each test starts from its own copy of the root.
  const ProgramRun sample = platform::testing::RunProgram(ToolFolder() / "drawfix", {"sample", "demo", machine_inputs_.string()});
  ASSERT_EQ(sample.exit_code, 0) << sample.output;
  // Opening a pipe normally waits until the other end is opened too. In each row nobody opens the
  // other end, so a program that opens the file in the plain way would hang.
  const struct {
    const char* behaviour;
    const char* pipe;  // in C:\bad
    std::vector<std::string> output;
    std::string message;
  } cases[] = {
      {"the draw-command file a pipe nobody writes", "demo.drawcmd", {"--output", "C:\\bad\\out.prn"},
       "replayhost: ReplayOpenJournal of the page 'C:\\bad\\demo.drawcmd' failed: status 100 (invalid handle"},
      {"the draw-object file a pipe nobody writes", "demo.drawobj", {"--output", "C:\\bad\\out.prn"},
       "with the draw-object file 'C:\\bad\\demo.drawobj' failed: status 100 (invalid handle"},
      {"the output written straight to a pipe nobody reads", "out.prn",
       {"--kind", "file", "--output", "C:\\bad\\out.prn"},
       "replayhost: cannot open the output 'C:\\bad\\out.prn': no such device or address: no program reads the pipe "
       "(error 233)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    const fs::path pipe = machine_inputs_ / c.pipe;
    const fs::path kept = machine_inputs_ / "kept";
    std::error_code missing;
    // mkfifo fails if the name is taken, so the real file is moved aside first. out.prn need not
    // exist; the form with an error code reports that in missing instead of throwing.
    fs::rename(pipe, kept, missing);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // timeout starts the replay and kills it after 20 seconds. A killed run does not end with
    // status 1, so it fails the expectation below. The program is given by its full path, as
    // timeout would otherwise search the PATH.
    std::vector<std::string> args = {"-s", "KILL", "20", Tool("replayhost").string(), "print", "Demo Printer",
                                     "C:\\bad\\demo.drawobj", "C:\\WINDOWS\\good.prp", "C:\\bad\\demo.drawcmd", "--quiet"};
    args.insert(args.end(), c.output.begin(), c.output.end());
    const ProgramRun run = platform::testing::RunProgram("/usr/bin/timeout", args);
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    fs::remove(pipe);
    // Only a file that was moved aside is put back. The next row needs the real draw files again,
    // with no pipe but its own.
    if (!missing) fs::rename(kept, pipe);
  }
}

TEST_F(ToolsOnBadInput, AFileThatCannotBeReadIsNamed) {
  // Permissions do not stop the superuser from reading, so the refusals expected below would not
  // come.
  if (geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
  const fs::path locked = inputs_ / "locked.bin";
  WriteFile(locked, "data");
  // Without permissions the file can still be removed at the end, as that depends on the rights of
  // its folder.
  fs::permissions(locked, fs::perms::none);
  Check({
      {"machine", "machine", {"print", "P", locked.string(), "C:\\out.prn"}, 1, "permission denied"},
      {"rescomp", "rescomp", {locked.string(), "{inputs}/o.cpp"}, 1, "permission denied"},
      {"inkplanes", "inkplanes", {"0", locked.string(), "{inputs}/out"}, 1, "permission denied"},
  });
  // drawfix reads by Windows path, and says the system's words for the refusal.
  WriteFile(machine_inputs_ / "locked.bin", "data");
  // A second locked file is needed in C:\bad, because drawfix reads only files in a drive folder
  // of the machine root.
  fs::permissions(machine_inputs_ / "locked.bin", fs::perms::none);
  Check({
      {"drawfix", "drawfix", {"dump", "C:\\bad\\locked.bin"}, 1,
       "'C:\\bad\\locked.bin' failed: Invalid handle. status 100 (invalid handle: a library, event or file could not "
       "be opened); cannot open it: access denied (error 5)"},
  });
}

// The counterpart of the refusals: the same tools and fixtures must succeed with valid input, so
// that a tool refusing everything does not pass. The empty messages leave the words open and ask
// only for status 0.
TEST_F(ToolsOnBadInput, GoodInputStillWorks) {
  Check({
      {"a raw file printed", "machine", {"print", "P", "{document}", "C:\\out.prn"}, 0, "bytes printed to C:\\out.prn"},
      {"not waiting", "machine", {"print", "P", "{document}", "C:\\out2.prn", "--no-wait"}, 0, "not waiting"},
      {"not waiting, on a printer whose name holds a blank and a quote", "machine",
       {"print", "Ann's Inkjet", "{document}", "C:\\out3.prn", "--no-wait"}, 0,
       "; not waiting (see `machine jobs 'Ann'\\''s Inkjet'`)"},
      {"page data printed", "pagedata", {"P", "C:\\pagedata.prn"}, 0, "printed as job"},
      {"a picture halftoned to one plane", "inkplanes", {"0", "{inputs}/picture.pgm", "{inputs}/out"}, 0,
       "ThresholdDitherGrey, 1 plane written"},
      {"a picture halftoned to six planes", "inkplanes", {"1", "{inputs}/picture.pgm", "{inputs}/colour"}, 0,
       "ThresholdDither1BitColour, 6 planes written"},
      {"a bitmap written", "propfix", {"bitmap", "{inputs}/f.bmp", "5", "5"}, 0, ""},
      {"a script compiled", "rescomp", {"{inputs}/good.rsc", "{inputs}/o.cpp"}, 0, ""},
  });
  // The first case waits for its job, so out.prn is complete when it is read, and the later prints
  // go to other files. The bytes must equal document.bin exactly, escape and form feed included,
  // as a raw document is passed on unchanged.
  std::ifstream printed(root_.path() / "drive_c" / "out.prn", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(printed)), {}), "\x1b@raw page\f");
}

}  // namespace
