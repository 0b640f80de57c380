// A machine root that is not one, met by the built tools: a root path that is
// no folder, a root that does not exist yet, and one that cannot be made.
// Each row runs in a folder of the test's own machine root and names a root
// inside it, never the user's per-user default.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/child_process.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ProgramRun;

fs::path BinFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

struct RootCase {
  const char* behaviour;
  std::string command;  // a shell command line run in the test's own root; `$there` is the root it names
  int exit_code;
  std::vector<std::string> said;
};

class MachineRootThatIsNotOne : public ::testing::Test {
 protected:
  ProgramRun Run(const std::string& command) {
    const std::string prelude =
        "PATH='" + BinFolder().string() + "':\"$PATH\"\ncd \"$INKHOST_ROOT\"\nthere=\"$PWD/there\"\n";
    return platform::testing::RunProgram("/bin/sh", {"-c", prelude + command});
  }
  void Check(const std::vector<RootCase>& cases) {
    for (const RootCase& c : cases) {
      SCOPED_TRACE(std::string(c.behaviour) + ": " + c.command);
      const ProgramRun run = Run("rm -rf there\n" + c.command);
      EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
      for (const std::string& words : c.said) EXPECT_NE(run.output.find(words), std::string::npos) << run.output;
    }
  }
  platform::testing::ScopedMachineRoot root_;
};

// A command line that fails its row (99) when the root named was touched.
std::string Untouched(const std::string& command, const std::string& root_check) {
  return command + "; s=$?; " + root_check + " || s=99; exit $s";
}

TEST_F(MachineRootThatIsNotOne, ARootThatIsAFileFailsEveryCommandNamingIt) {
  const std::string not_a_folder = "/there' is not a folder: no machine can be there";
  const std::string still_empty_file = "[ -f there ] && [ ! -s there ]";
  std::vector<RootCase> cases;
  for (const char* command : {"printers", "jobs", "ports", "system", "root", "reg-dump HKLM",
                              "reg-set 'HKLM\\Software\\Test' Name sz text", "add-port LPT7:",
                              "add-printer P FILE: 'Demo Driver'"}) {
    cases.push_back({command,
                     Untouched(": >there; INKHOST_ROOT=\"$there\" machine " + std::string(command), still_empty_file),
                     1,
                     {"machine: the machine root '", not_a_folder}});
  }
  cases.push_back({"uictl tree", Untouched(": >there; INKHOST_ROOT=\"$there\" uictl tree", still_empty_file), 1,
                   {"uictl: the machine root '", not_a_folder}});
  cases.push_back({"machine create", Untouched(": >there; INKHOST_ROOT=\"$there\" machine create", still_empty_file), 1,
                   {"machine: cannot create the machine root '", "/there': Not a directory"}});
  Check(cases);
}

// The folder's listing, every entry with its kind and size, before the
// command and after it: the row fails (99) when they differ.
std::string ListingUnchanged(const std::string& command) {
  const std::string listing = "find there -printf '%P %y %s\\n' 2>/dev/null | sort";
  return "before=$(" + listing + "); " +
         Untouched(command, "[ \"$(" + listing + ")\" = \"$before\" ]");
}

// A folder is a machine when it holds a state or a drive_c folder; a missing
// root, an empty folder, a folder of other things (a mistyped root naming a
// home or project folder), and one with files of those names, are none. A
// command that reads or changes what must exist refuses there; one that needs
// no machine runs; neither writes anything.
TEST_F(MachineRootThatIsNotOne, ACommandThatOnlyReadsMakesNothingWhereThereIsNoMachine) {
  const std::string no_machine = "/there': `machine create` makes one there";
  const struct {
    const char* folder;
    const char* made_by;
  } no_machine_there[] = {
      {"a missing folder", ":"},
      {"an empty folder", "mkdir there"},
      {"a folder holding a letter", "mkdir there && echo hi >there/letter.txt"},
      {"a folder holding files named state and drive_c", "mkdir there && : >there/state && : >there/drive_c"},
  };
  std::vector<RootCase> cases;
  for (const auto& there : no_machine_there) {
    for (const char* command :
         {"printers", "jobs", "ports", "show", "reg-get 'HKLM\\Software' Name", "reg-dump HKLM", "events", "hosts",
          "system", "ipx", "ipx-detach", "logon", "restart", "services", "service-start Wardex", "service-stop Wardex",
          "print P \"$INKHOST_ROOT/page.prn\"", "reg-delete 'HKLM\\Software\\Test' Name", "remove-port LPT7:",
          "remove-printer P", "pause-job P 1", "resume-job P 1", "cancel-job P 1", "restart-job P 1",
          "pause-printer P", "resume-printer P", "net-use LPT1:"}) {
      cases.push_back({there.folder,
                       std::string(there.made_by) + " && printf page >page.prn && " +
                           ListingUnchanged("INKHOST_ROOT=\"$there\" machine " + std::string(command)),
                       1,
                       {"machine: there is no machine at '", no_machine}});
    }
    for (const auto& [command, said] : {std::pair{"root", "/there\n"}, std::pair{"power-off", "0 programs ended"},
                                        std::pair{"logoff", "0 programs ended"}}) {
      cases.push_back({there.folder,
                       std::string(there.made_by) + " && " +
                           ListingUnchanged("INKHOST_ROOT=\"$there\" machine " + std::string(command)),
                       0,
                       {said}});
    }
    for (const char* command : {"tree", "tray"}) {
      cases.push_back({there.folder,
                       std::string(there.made_by) + " && " +
                           ListingUnchanged("INKHOST_ROOT=\"$there\" uictl " + std::string(command)),
                       1,
                       {"uictl: there is no machine at '", no_machine}});
    }
  }
  Check(cases);
}

// A folder holding a state or a drive_c folder is a machine, as roots made by
// earlier versions or by hand are: it is read, even when that is all it holds.
TEST_F(MachineRootThatIsNotOne, AFolderHoldingOnlyAStateOrDriveFolderIsReadAsAMachine) {
  std::vector<RootCase> cases;
  for (const char* folder : {"state", "drive_c"}) {
    const std::string made_by = "mkdir -p there/" + std::string(folder) + " && INKHOST_ROOT=\"$there\" ";
    cases.push_back({folder, made_by + "machine printers", 0, {"no printers"}});
    cases.push_back({folder, made_by + "machine reg-dump HKLM", 0, {}});
    cases.push_back({folder, made_by + "uictl tree", 0, {}});
  }
  Check(cases);
}

// A root made on first use is made as `machine create` makes it, never a
// lone state/registry.db, whether the root was missing or a folder that held
// no machine (whose files stay); `machine create` gives the system's reason.
TEST_F(MachineRootThatIsNotOne, ARootIsMadeWholeOrNotAtAllWithTheSystemsReason) {
  const std::string whole =
      "[ -d there/drive_c/windows/system ] && [ -d there/drive_c/windows/temp ] && "
      "[ -d there/drive_c/windows/spool/printers ] && [ -d there/state ]";
  const std::string whole_with_letter = whole + " && [ \"$(cat there/letter.txt)\" = hi ]";
  const std::string empty_folder = "mkdir there && ";
  const std::string folder_with_letter = "mkdir there && echo hi >there/letter.txt && ";
  const std::string too_long(300, 'x');
  Check({
      {"a registry value set first",
       Untouched("INKHOST_ROOT=\"$there\" machine reg-set 'HKLM\\Software\\Test' Name sz text", whole), 0, {}},
      {"a port added first", Untouched("INKHOST_ROOT=\"$there\" machine add-port LPT7:", whole), 0, {}},
      {"a device redirected first",
       Untouched("INKHOST_ROOT=\"$there\" machine net-use LPT1: '\\\\SERVER\\SHARE'", whole), 0, {}},
      {"a port added first, in an empty folder",
       empty_folder + Untouched("INKHOST_ROOT=\"$there\" machine add-port LPT7:", whole), 0, {}},
      {"a port added first, in a folder holding a letter",
       folder_with_letter + Untouched("INKHOST_ROOT=\"$there\" machine add-port LPT7:", whole_with_letter), 0, {}},
      {"machine create", Untouched("INKHOST_ROOT=\"$there\" machine create", whole), 0, {"machine root ready: "}},
      {"machine create, in an empty folder", empty_folder + Untouched("INKHOST_ROOT=\"$there\" machine create", whole),
       0, {"machine root ready: "}},
      {"machine create, in a folder holding a letter",
       folder_with_letter + Untouched("INKHOST_ROOT=\"$there\" machine create", whole_with_letter), 0,
       {"machine root ready: "}},
      {"machine create, a path too long",
       Untouched("INKHOST_ROOT=\"$there/" + too_long + "\" machine create", "[ ! -e there ]"), 1,
       {"machine: cannot create the machine root '", "': File name too long (error 206)"}},
  });
}

TEST_F(MachineRootThatIsNotOne, MachineCreateInAReadOnlyFolderGivesTheSystemsReason) {
  if (Run("[ \"$(id -u)\" = 0 ]").exit_code == 0) GTEST_SKIP() << "the super-user writes into a read-only folder";
  Check({
      {"machine create, a read-only folder",
       Untouched("mkdir there && chmod 555 there && INKHOST_ROOT=\"$there/machine\" machine create",
                 "[ ! -e there/machine ]"),
       1, {"machine: cannot create the machine root '", "/there/machine': Permission denied (error 5)"}},
  });
}

// A machine cleanly closed and then mounted read-only (a user and mount
// namespace binds the root's folder read-only onto itself, so that not even
// the super-user writes it): what can be read is shown; every command that
// fails says the root cannot be written, and none says there is nothing. The
// registry's database is read there while its working files beside it are
// present, and cannot be without them.
TEST_F(MachineRootThatIsNotOne, AMachineOnAReadOnlyMountIsReadOrRefusedForThatReason) {
  if (Run("unshare -rm true").exit_code != 0) GTEST_SKIP() << "no mount namespace for this user here";
  const ProgramRun made = Run(
      "rm -rf there && export INKHOST_ROOT=\"$there\" && machine create && machine add-port LPT7: &&"
      " machine add-printer 'Laser One' FILE: && machine add-printer 'Inkjet Two' LPT7: && printf 'page' >page.prn");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  // Runs the machine tool on the root mounted read-only; exit 100 when it could not be mounted.
  const std::string on_read_only_root =
      "unshare -rm /bin/sh -c 'r=\"$1\"; shift; mount --bind \"$r\" \"$r\" && mount -o remount,bind,ro \"$r\" || exit 100;"
      " INKHOST_ROOT=\"$r\" exec machine \"$@\"' sh \"$there\" ";
  const std::string read_only = "machine: cannot write the machine root '";
  const std::string why = "/there': Read-only file system (error 5)";
  struct ReadOnlyCase {
    const char* command;
    int exit_code;
    std::vector<std::string> said;
  };
  const std::vector<ReadOnlyCase> with_working_files = {
      {"printers", 0, {"Laser One ", "Inkjet Two "}},
      {"jobs", 0, {"Laser One:\n  no jobs", "Inkjet Two:\n  no jobs"}},
      {"ports", 0, {"LPT7:"}},
      {"reg-dump 'HKLM\\System\\CurrentControlSet\\Control\\Print\\Printers'", 0, {"\\Printers\\Laser One]"}},
      {"add-port LPT8:", 1, {"machine: cannot add port 'LPT8:'", read_only, why}},
      {"add-printer Third FILE:", 1, {"machine: cannot add printer 'Third'", read_only, why}},
      {"reg-set 'HKLM\\Software\\Test' Name sz text", 1, {read_only, why}},
      {"set-language 1041", 1, {read_only, why}},
      {"print 'Laser One' \"$INKHOST_ROOT/page.prn\" \"$INKHOST_ROOT/out.prn\"", 1, {read_only, why}},
  };
  const std::vector<ReadOnlyCase> without_working_files = {
      {"printers", 1, {"machine: cannot list the printers: ", read_only, why}},
      {"jobs", 1, {"machine: cannot list the printers: ", read_only, why}},
      {"ports", 1, {"machine: cannot list the ports: ", read_only, why}},
      {"reg-dump HKLM", 1, {read_only, why}},
      {"print 'Laser One' \"$INKHOST_ROOT/page.prn\" \"$INKHOST_ROOT/out.prn\"", 1, {read_only, why}},
  };
  auto check = [&](const std::vector<ReadOnlyCase>& cases) {
    for (const ReadOnlyCase& c : cases) {
      SCOPED_TRACE(c.command);
      const ProgramRun run = Run(on_read_only_root + c.command);
      ASSERT_NE(run.exit_code, 100) << "the root could not be mounted read-only: " << run.output;
      EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
      for (const std::string& words : c.said) EXPECT_NE(run.output.find(words), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("no printers"), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("no printer of that name"), std::string::npos) << run.output;
    }
  };
  {
    SCOPED_TRACE("the working files of the databases present");
    check(with_working_files);
  }
  ASSERT_EQ(Run("rm -f there/state/*-shm").exit_code, 0);
  {
    SCOPED_TRACE("the databases without their working files");
    check(without_working_files);
  }
}

}  // namespace
