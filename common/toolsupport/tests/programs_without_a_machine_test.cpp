// Every program, and every command of a tool that needs a machine, run with
// INKHOST_ROOT naming a folder that holds none: a missing path, an empty
// folder, a folder of other things (a mistyped root naming a project folder)
// and one with files named state and drive_c. Each says so in the machine
// tool's words, with its own status, before its first call into the platform,
// and leaves the folder as it was; a command that sets a machine up makes a
// whole one there and keeps what the folder held. The rows run side by side,
// each in a folder of its own inside the test's machine root.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/child_process.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ProgramRun;

// The tools' folder: the one this test program is in.
fs::path ToolsFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// What a row expects of the folder once the program has run.
enum class Outcome {
  kRefused,    // the folder as it was: every entry with its kind and size unchanged
  kMadeWhole,  // a whole machine, as `machine create` makes it, beside what the folder held
};

struct ProgramCase {
  std::vector<std::string> command;  // the program (found in the tools' or the modules' folder) and its arguments
  int exit_code;
  std::string said;
  Outcome outcome = Outcome::kRefused;
};

enum class Folder { kMissing, kEmpty, kHoldingALetter, kHoldingFilesNamedStateAndDrive };

struct FolderKind {
  const char* name;
  Folder folder;
};

const FolderKind kFoldersWithoutAMachine[] = {
    {"a missing folder", Folder::kMissing},
    {"an empty folder", Folder::kEmpty},
    {"a folder holding a letter", Folder::kHoldingALetter},
    {"a folder holding files named state and drive_c", Folder::kHoldingFilesNamedStateAndDrive},
};

void MakeFolder(const fs::path& there, Folder folder) {
  if (folder == Folder::kMissing) return;
  fs::create_directory(there);
  if (folder == Folder::kHoldingALetter) std::ofstream(there / "letter.txt") << "hi\n";
  if (folder == Folder::kHoldingFilesNamedStateAndDrive) {
    std::ofstream(there / "state").flush();
    std::ofstream(there / "drive_c").flush();
  }
}

// Every entry of the folder with its kind and size, in order; "missing" when there is no folder.
std::string Listing(const fs::path& there) {
  std::error_code error;
  if (!fs::exists(there, error)) return "missing";
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(there, error)) {
    const bool folder = entry.is_directory(error);
    entries.push_back(fs::relative(entry.path(), there).string() + (folder ? " folder" : " file " +
                      std::to_string(entry.file_size(error))));
  }
  std::sort(entries.begin(), entries.end());
  std::string listing;
  for (const std::string& entry : entries) listing += entry + "\n";
  return listing;
}

bool IsWholeMachine(const fs::path& there) {
  for (const char* folder : {"drive_c/windows/system", "drive_c/windows/temp", "drive_c/windows/spool/printers", "state"})
    if (!fs::is_directory(there / folder)) return false;
  return true;
}

fs::path ProgramPath(const std::string& name) {
  const fs::path tool = ToolsFolder() / name;
  return fs::exists(tool) ? tool : platform::testing::ModuleBuildFolder() / name;
}

TEST(ProgramsWithoutAMachine, SayThereIsNoneAndWriteNothingUnlessTheySetOneUp) {
  const platform::testing::ScopedMachineRoot root;
  const std::string no_machine = "': `machine create` makes one there";
  const auto refused = [](std::vector<std::string> command, int status = 1) {
    const std::string program = command.front();
    return ProgramCase{std::move(command), status, program + ": there is no machine at '"};
  };
  const std::string host_folder = root.path().string();
  const std::vector<ProgramCase> programs = {
      // The programs built on the framework, whatever their command line.
      refused({"vigilshow", "--help"}),
      refused({"vigilctl", "/U"}),
      refused({"trayvigil", "/P", "Printer"}),
      refused({"optrefresh", "/P", "Printer", "/M", "m", "/O", "o", "/L", "printerinf.DLL", "/F", "0", "/D", "0"}),
      refused({"wardex95"}, 0),
      refused({"jobkeep", "C:\\SPOOL\\~QN00001.SJH"}),
      {{"jobkeep", "--help"}, 0, "usage: jobkeep JOURNAL"},
      // The other programs of the machine.
      refused({"progserver", "/IS"}),
      refused({"wardexnt", "-install"}),
      refused({"wardexnt"}, 0),
      refused({"batchrun", "C:\\tidy.bat"}),
      refused({"linksetup", "/Agt=On"}),
      refused({"KLRR"}),
      refused({"linkinstall", "/Act=In"}),
      refused({"inkwizcall", "Printer"}),
      refused({"progview", "items", "Printer", "LPT1:"}),
      refused({"sharelink", "request", "--server", "HOST", "--share", "DEMO", "--command", "18"}),
      refused({"backmon", "Printer", "FILE:", "MODEL", "--statwin", "C:\\statwin.dll"}),
      // The tools' commands that need a machine.
      refused({"statwinhost", "detail", "Printer", "FILE:", "MODEL"}),
      refused({"journalfix", "spool", "printer=Printer,spool=C:\\spool"}),
      refused({"journalfix", "write", "printer=Printer,properties=yes", host_folder}),
      refused({"journalfix", "end", "C:\\spool\\~QN00001.SJH", "End"}),
      refused({"demomachine", "sheet", "sheet.prp", "--printer", "Printer"}),
      refused({"statusfix", "settings", "Printer", "--value", "TrayIconSelected=0"}),
      refused({"statusfix", "nwlink", "--remove"}),
      refused({"drawfix", "dump", "C:\\page.drawcmd"}),
      refused({"propfix", "dump", "C:\\sheet.prp"}),
      refused({"replayhost", "print", "Printer", "C:\\a.drawobj", "C:\\a.prp", "C:\\a.drawcmd"}),
      refused({"pagedata", "Printer", "C:\\out.prn"}),
      refused({"klapipack", "write", "C:\\KLSETUP"}),
      refused({"pexrun", "analyse", host_folder + "/photo.ppm"}),
      // Commands that set a machine up make a whole one, as before.
      {{"demomachine", "install", "--port", "FILE:"}, 0, "printer 'Demo Printer' (driver 'Demo Driver') on FILE:",
       Outcome::kMadeWhole},
      {{"statusfix", "printer", "Printer"}, 0, "", Outcome::kMadeWhole},
  };
  struct Row {
    const FolderKind* folder;
    const ProgramCase* program;
    fs::path there;
    std::string before;
    ProgramRun run{-1, {}};
  };
  std::vector<Row> rows;
  for (const FolderKind& folder : kFoldersWithoutAMachine) {
    for (const ProgramCase& program : programs) {
      // No machine can be made where files hold its folders' names.
      if (program.outcome == Outcome::kMadeWhole && folder.folder == Folder::kHoldingFilesNamedStateAndDrive) continue;
      Row row{&folder, &program, root.path() / ("there-" + std::to_string(rows.size())), {}};
      MakeFolder(row.there, folder.folder);
      row.before = Listing(row.there);
      rows.push_back(std::move(row));
    }
  }
  // Eight rows at a time, each program under a time limit.
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> runners;
  for (int i = 0; i < 8; ++i) {
    runners.emplace_back([&] {
      for (std::size_t at; (at = next++) < rows.size();) {
        Row& row = rows[at];
        std::vector<std::string> words = {"INKHOST_ROOT=" + row.there.string(), "INKHOST_MSGBOX=ok", "timeout", "20",
                                          ProgramPath(row.program->command.front()).string()};
        words.insert(words.end(), row.program->command.begin() + 1, row.program->command.end());
        row.run = platform::testing::RunProgram("/usr/bin/env", words);
      }
    });
  }
  for (std::thread& runner : runners) runner.join();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.folder->name) + ": " + row.program->command.front() + " " +
                 (row.program->command.size() > 1 ? row.program->command[1] : ""));
    EXPECT_EQ(row.run.exit_code, row.program->exit_code) << row.run.output;
    EXPECT_NE(row.run.output.find(row.program->said), std::string::npos) << row.run.output;
    if (row.program->outcome == Outcome::kRefused) {
      EXPECT_EQ(Listing(row.there), row.before) << "the folder was written";
      if (row.program->said.ends_with("there is no machine at '")) {
        EXPECT_NE(row.run.output.find(row.there.string() + no_machine), std::string::npos) << row.run.output;
      }
    } else {
      EXPECT_TRUE(IsWholeMachine(row.there)) << Listing(row.there);
      if (row.folder->folder == Folder::kHoldingALetter) {
        EXPECT_TRUE(fs::exists(row.there / "letter.txt"));
      }
    }
  }
}

}  // namespace
