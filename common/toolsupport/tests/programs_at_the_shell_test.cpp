// The system's programs started by a person from a shell, one table of
// command lines run by /bin/sh in a temporary machine root that holds the
// demo printers with their status side and wizard data: each line must end
// with its exit status and say in words what happened. A program whose
// window runs modally says that the window is open and how to close it; the
// table's good runs close it with uictl as a person would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/processes.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/testing/sanitizer_build.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ProgramRun;

fs::path BinFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// What every command line runs after: the build's programs on the PATH, the
// machine root's own folder as the current folder, and `until_open`, which
// runs a program in the background, waits (at most 60 s) for its line that a
// window is open, sends that window the message given (as uictl post takes
// it), or ends the program when no such line came, and ends with the
// program's status after printing what it said. It empties the files the
// program writes before it starts the program: the program's shell opens them
// only when it runs, and until then the loop would read an earlier program's
// line and post to that program's window. A program still running 60 s
// later is killed, so that its row fails instead of hanging.
std::string Prelude() {
  return "PATH='" + BinFolder().string() + ":" + platform::testing::ModuleBuildFolder().string() +
         "':\"$PATH\"\n"
         "cd \"$INKHOST_ROOT\"\n"
         "source='" INKHOST_SOURCE_DIR "'\n"
         "until_open() {\n"
         "  message=$1; shift\n"
         "  : >said.out; : >said.err\n"
         "  \"$@\" >said.out 2>said.err &\n"
         "  program=$!\n"
         "  for tenth in $(seq 600); do\n"
         "    window=$(sed -n 's/.* is open as window \\([0-9A-F]*\\) .*/\\1/p' said.err)\n"
         "    [ -n \"$window\" ] && break\n"
         "    kill -0 $program 2>/dev/null || break\n"
         "    sleep 0.1\n"
         "  done\n"
         "  if [ -n \"$window\" ]; then uictl post $window $message; else kill $program 2>/dev/null; fi\n"
         "  for tenth in $(seq 600); do kill -0 $program 2>/dev/null || break; sleep 0.1; done\n"
         "  kill -9 $program 2>/dev/null\n"
         "  wait $program\n"
         "  status=$?\n"
         "  cat said.out said.err\n"
         "  return $status\n"
         "}\n";
}

// The dispatcher, the status library, the preferences library and the
// programs' language library beside the model's, as the demo installs them
// (the shell's $ivg3 names their folder).
std::string LinkStatusLibraries() {
  return "ivg3=\"$INKHOST_ROOT/drive_c/QUARN/IVG3\"\n"
         "for library in vigilhub:vigilhub.DLL statwin:statwin.dll vigilres:vigilres.DLL vigilprefs:vigilprefs.DLL;"
         " do\n"
         "  ln -sf '" +
         platform::testing::ModuleBuildFolder().string() + "'/${library%%:*}.so \"$ivg3/${library#*:}\"\n"
         "done\n";
}

struct ShellCase {
  std::string behaviour;
  std::string command;  // one shell command line
  int exit_code;
  std::vector<std::string> said;  // each found in what it wrote
};

class ProgramsAtTheShell : public ::testing::Test {
 protected:
  // One machine root for the suite: the demo printers, the status side of
  // "Demo Inkjet" as its installers leave it, and the wizard's data files.
  static void SetUpTestSuite() {
    root_ = std::make_unique<platform::testing::ScopedMachineRoot>();
    platform::testing::InstallBuiltModules();
    const fs::path ivg3 = root_->path() / "drive_c" / "QUARN" / "IVG3";
    fs::create_directories(ivg3);
    for (const char* library : {"modelres", "modelbmp", "modelink"})
      fs::copy_file(platform::testing::ModuleBuildFolder() / (std::string(library) + ".so"),
                    ivg3 / (std::string(library) + ".DLL"));
    const fs::path system = root_->path() / "drive_c" / "windows" / "system";
    fs::copy_file(fs::path(INKPAGES_DIR) / "INKPAGE03.DXT", system / "INKPAGE03.DXT");
    const ProgramRun set_up = Run(
        "demomachine install --printer 'Demo Inkjet' --port FILE: >/dev/null &&\n"
        "statusfix model DEMO-IJ1 --profile 'C:\\QUARN\\IVG3\\demo-ij1.ini' --drvname 'Demo Driver'"
        " --key PrnDll=statwin.dll --key BMPDLL=modelbmp.DLL --key InkDll=modelink.DLL --key WIN2000=1"
        " --language English=09,01 --resdll modelres.DLL >/dev/null");
    if (set_up.exit_code != 0) set_up_error_ = set_up.output;
  }
  static void TearDownTestSuite() { root_.reset(); }

  static ProgramRun Run(const std::string& command) {
    return platform::testing::RunProgram("/bin/sh", {"-c", Prelude() + command});
  }

  void Check(const std::vector<ShellCase>& cases) {
    ASSERT_TRUE(set_up_error_.empty()) << set_up_error_;
    for (const ShellCase& c : cases) {
      SCOPED_TRACE(c.behaviour + ": " + c.command);
      const ProgramRun run = Run(c.command);
      EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
      for (const std::string& words : c.said) EXPECT_NE(run.output.find(words), std::string::npos) << run.output;
    }
  }

  static inline std::unique_ptr<platform::testing::ScopedMachineRoot> root_;
  static inline std::string set_up_error_;
};

TEST_F(ProgramsAtTheShell, SayWhatTheyDidAndFailWithANonZeroStatus) {
  const std::string box = "logged in state/messagebox.log of the machine root";
  std::vector<ShellCase> cases = {
      // The status programs: a box for the user, and a line for the shell.
      // (A value with a blank reaches them quoted, as their command lines write it.)
      {"trayvigil, an unknown printer", "trayvigil /P 'No Such Printer'", 1,
       {"trayvigil: the spooler does not know the printer 'No Such Printer': no icon"}},
      {"trayvigil, no printer and no port", "trayvigil", 1,
       {"trayvigil: neither a printer (/P) nor a port (/O) was given: no icon"}},
      {"vigilctl, an unknown printer", "vigilctl /P 'No Such Printer'", 1,
       {"vigilctl: Invalid Parameter. Unable to open Monitoring Preferences window for this printer.", box}},
      {"vigilshow, an unknown printer", "vigilshow /P 'No Such Printer'", 1,
       {"vigilshow: Printer could not be found.", box}},
      {"optrefresh, a value missing", "optrefresh /P Nobody", 1,
       {"optrefresh: each of /P PRINTER /M M /O O /L LIBRARY /F F /D 0|1 needs a value"}},
      {"optrefresh, an unknown printer", "optrefresh /P Nobody /M m /O o /L printerinf.DLL /F 0 /D 1", 1,
       {"optrefresh: 'Nobody' has no driver data"}},
      {"optrefresh, a library that is not there", "optrefresh /P 'Demo Inkjet' /M m /O o /L nolib.DLL /F 0 /D 0", 1,
       {"optrefresh: cannot load the printer-information library 'nolib.DLL'", "QNCNF2Data unchanged"}},
      // The agent keeps its exit status 0 on every path.
      {"wardexnt from a shell", "wardexnt", 0,
       {"wardexnt: not started by the service manager", "machine events Wardex"}},
      {"wardexnt, an unknown switch", "wardexnt -instal", 0, {"wardexnt: unknown switch '-instal': nothing done"}},
      {"wardexnt --help", "wardexnt --help", 0, {"usage: wardexnt [-install | -remove]"}},
      {"wardex95 on Windows NT", "wardex95", 0, {"wardex95: this is no Windows 95 or 98 machine"}},
      // The print server's service and the batch processor.
      {"progserver --help", "progserver --help", 0, {"usage: progserver [/IS | /R]"}},
      {"progserver /R with no service", "progserver /R", 1,
       {"progserver: cannot open the service: there is no such service (error 1060)"}},
      {"batchrun, a missing batch file", "batchrun 'C:\\missing.bat'", 1,
       {"batchrun: cannot open the batch file 'C:\\missing.bat':", "(error 2)"}},
      {"batchrun without its file", "batchrun", 1, {"usage: batchrun BATCH-FILE"}},
      {"batchrun, a folder", "mkdir -p drive_c/afolder && batchrun 'C:\\afolder'", 1,
       {"batchrun: cannot open the batch file 'C:\\afolder': access denied (error 5): it is a folder, not a file"}},
      // A pipe or a device is refused at once (a run still waiting after 10 s is killed).
      {"batchrun, a pipe nobody writes", "mkfifo drive_c/pipe.bat && timeout -s KILL 10 batchrun 'C:\\pipe.bat'", 1,
       {"batchrun: cannot open the batch file 'C:\\pipe.bat': a pipe, a socket or a device, not a file (error 222)"}},
      {"batchrun, a link to /dev/zero", "ln -s /dev/zero drive_c/zero.bat && timeout -s KILL 10 batchrun 'C:\\zero.bat'",
       1, {"batchrun: cannot open the batch file 'C:\\zero.bat': a pipe, a socket or a device, not a file (error 222)"}},
      // A file of another kind is named by a short excerpt of printable text,
      // never by its raw bytes (the line ends with s=99 or 98 when it was not).
      {"batchrun, a binary file",
       "{ printf '\\211PNG\\032\\033[2J'; head -c 1500 /dev/zero | tr '\\0' '\\351'; } >drive_c/binary.bat\n"
       "batchrun 'C:\\binary.bat' 2>said.err; s=$?; cat said.err\n"
       "[ \"$(wc -c <said.err)\" -gt 400 ] && s=99; LC_ALL=C grep -q '[^ -~]' said.err && s=98; exit $s",
       1,
       {"batchrun: the batch file 'C:\\binary.bat' stopped at line 1: '\\x89PNG\\x1A\\x1B[2J\\xE9",
        "\\xE9... (1509 bytes)' is not a command it carries out"}},
      {"ipxhost off the IPX network", "ipxhost status 'x'", 1, {"machine ipx-attach"}},
      // The setup program loads the installer library from its own folder.
      {"linkinstall without its library beside it",
       "mkdir -p drive_c/lonely && cp \"$(command -v linkinstall)\" drive_c/lonely/ && drive_c/lonely/linkinstall /Act=In",
       1, {"linkinstall: cannot load C:\\lonely\\linkinstall.dll: not a module this machine can load (error 193)"}},
      // The modal windows: an unknown printer, and a good run closed with uictl.
      {"inkwizcall, an unknown printer", "inkwizcall 'No Such Printer'", 1,
       {"6 no printer name, or the printer could not be opened", "the wizard did not run for 'No Such Printer'"}},
      {"inkwizcall, the wizard closed", "until_open WM_CLOSE inkwizcall 'Demo Inkjet'", 0,
       {"the ink-cartridge wizard for 'Demo Inkjet' is open as window", "1 cancelled"}},
      {"statwinhost, a model without a profile", "statwinhost detail 'Demo Inkjet' FILE: NO-MODEL", 1,
       {"statwinhost: the model 'NO-MODEL' has no profile"}},
      {"statwinhost, the status window closed", "until_open 'WM_COMMAND 1' statwinhost detail 'Demo Inkjet' FILE: DEMO-IJ1",
       0, {"the detail status window of 'Demo Inkjet' is open as window", "detail window: 0"}},
  };
  // Memory that runs out ends a program in words, never with an abort: the
  // copy of a long argument is the first allocation of its size once main()
  // has begun, and it fails (failing_allocations.so, which cannot be
  // preloaded beside the address sanitizer).
  if (!platform::testing::kAddressSanitizerBuild) {
    const std::string out_of_memory =
        "LD_PRELOAD='" + (platform::testing::TestModuleBuildFolder() / "failing_allocations.so").string() +
        "' INKHOST_TEST_FAILING_ALLOCATIONS='100000 1' ";
    const std::string long_word = "\"$(head -c 120000 /dev/zero | tr '\\0' x)\"";
    cases.push_back({"vigilshow, out of memory", out_of_memory + "vigilshow /P " + long_word, 1,
                     {"vigilshow: not enough memory"}});
    cases.push_back({"batchrun, out of memory", out_of_memory + "batchrun C:\\\\" + long_word, 1,
                     {"batchrun: not enough memory"}});
  }
  Check(cases);
}

// Bad input to every kind of program: the fault in words on standard error
// (with the Windows code beside it), a non-zero status, the usage after what
// is wrong with a command line, and never a success line or a write for work
// that was not done. A line ending in "|| s=99" fails the status when
// something was written, or said, where nothing should be.
TEST_F(ProgramsAtTheShell, RefuseInWordsAndNeverCallAFailureASuccess) {
  const std::string no_printer = "there is no printer of that name, or the name is not valid (error 1801)";
  // Loopback addresses of this test process's own, so that a copy of the
  // suite running beside it does not hold the address its relay takes.
  const std::string subnet = "127." + std::to_string(1 + GetCurrentProcessId() % 250) + ".0.";
  Check({
      // Failures that were reported as success, or not at all.
      {"batchrun, a line it does not carry out",
       "printf 'rem x\\r\\necho hello\\r\\n' >drive_c/bad.bat && batchrun 'C:\\bad.bat'", 1,
       {"batchrun: the batch file 'C:\\bad.bat' stopped at line 2: 'echo hello' is not a command it carries out"}},
      {"statusfix, settings of a printer that does not exist",
       "statusfix settings 'No Such Printer' --value TrayIconSelected=0; s=$?\n"
       "machine reg-dump HKCU | grep -q 'No Such Printer' && s=99; exit $s",
       1, {"statusfix: cannot write settings for the printer 'No Such Printer': " + no_printer + "; nothing written"}},
      {"journalfix, a job for a printer that does not exist",
       "journalfix spool 'printer=No Such Printer,port=LPT9:,spool=C:\\refused'; s=$?\n"
       "[ -e drive_c/refused ] && s=99; exit $s",
       1,
       {"journalfix: cannot spool a job for the printer 'No Such Printer': " + no_printer + "; nothing spooled"}},
      {"jobkeep, a job whose printer is gone",
       "mkdir -p drive_c/gone && journalfix write 'printer=Demo Inkjet,spool=C:\\gone,properties=yes' drive_c/gone &&\n"
       "sed -i 's/^PrinterName=Demo Inkjet/PrinterName=No Such Printer/' drive_c/gone/~QN00001.SJH &&\n"
       "jobkeep 'C:\\gone\\~QN00001.SJH'",
       0,
       {"~QN00001.SJH: job removed unprinted: it could not be started: there is no printer 'No Such Printer' on "
        "this machine: " + no_printer}},
      {"pagedata, a printer that does not exist",
       "said=$(pagedata 'No Such Printer' 'C:\\x.prn' 2>&1); s=$?; echo \"$said\"\n"
       "case $said in *'page data:'*) s=99;; esac; exit $s",
       1, {"pagedata: cannot open printer 'No Such Printer': " + no_printer}},
      {"machine, a locale that names no language",
       "before=$(machine system); machine set-language 0x9999; s=$?\n[ \"$before\" = \"$(machine system)\" ] || s=99; exit $s",
       1, {"machine: the locale 0x9999 names no language this machine knows"}},
      {"demo-ipx-network, a machine root that does not exist",
       "\"$source/scripts/demo-ipx-network\" \"$INKHOST_ROOT/no-root\"; s=$?; [ -e no-root ] && s=99; exit $s", 1,
       {"demo-ipx-network: '" + root_->path().string() + "/no-root' is no machine root"}},
      {"demomachine, a port that does not exist",
       "INKHOST_ROOT=\"$INKHOST_ROOT/other-root\" demomachine install --printer X --port NOPORT:", 1,
       {"demomachine: cannot add printer 'X' on the port 'NOPORT:': there is no such port (error 1796)"}},
      {"wardexnt, removing an agent that is not installed: on standard error",
       "wardexnt -remove 2>&1 >/dev/null", 1, {"OpenService failed - there is no such service"}},
      {"pexdata_pattern_writer --help", "pexdata_pattern_writer --help; s=$?; [ -e ./--help ] && s=99; exit $s", 0,
       {"usage: pexdata_pattern_writer OUTPUT_FOLDER"}},
      {"pexdata_pattern_writer, a folder it cannot write", "pexdata_pattern_writer no/such/folder", 1,
       {"pexdata_pattern_writer: cannot write \"no/such/folder/pattern1.bmp\""}},
      {"modelart --help", "modelart --help; s=$?; [ -e ./--help ] && s=99; exit $s", 0, {"usage: modelart FOLDER"}},
      // A mailslot whose address is taken names the address and what may hold
      // it: here a relay on the machine's address, in a machine root of its own.
      {"sharelink, the address of its mailslot taken",
       "export INKHOST_ROOT=\"$INKHOST_ROOT/taken-address\"\n"
       "machine create >/dev/null && machine set-address " + subnet + "187 >/dev/null || exit 97\n"
       "netrelay --address " + subnet + "187 --between " + subnet + "188 " + subnet + "189 --mailslot 'QUARN\\KLRR\\SHARELINK'"
       " --seconds 60 >/dev/null 2>&1 &\n"
       "relay=$!\n"
       "for tenth in $(seq 100); do\n"
       "  said=$(sharelink request --server NOBODY --share DEMO --command 18 2>&1); s=$?\n"
       "  case $said in *'exists already'*) break;; esac\n"
       "  sleep 0.1\n"
       "done\n"
       "kill $relay; printf '%s\\n' \"$said\"; exit $s",
       1,
       {"sharelink: cannot read \\\\.\\mailslot\\QUARN\\KLRR\\SHARELINK: it exists already (error 183): another "
        "program of this machine reads it, or the address on which it hears other machines, UDP " + subnet + "187 port ",
        ", is taken: another demo, or the mailslot tests, which use the same fixed loopback addresses, may hold it"}},
      // Messages that pointed the wrong way.
      {"statwinhost, a printer that does not exist", "statwinhost detail 'No Such Printer' FILE: DEMO-IJ1", 1,
       {"statwinhost: cannot open the status window of the printer 'No Such Printer': " + no_printer}},
      {"statwinhost, an unknown option", "statwinhost detail 'Demo Inkjet' FILE: DEMO-IJ1 --bogus", 2,
       {"statwinhost: unknown option '--bogus'\nusage: statwinhost"}},
      {"statwinhost, a guide id out of range", "statwinhost guide 99999", 2,
       {"statwinhost: invalid guide id '99999': expected a whole number from 1 to 65535\nusage: statwinhost"}},
      {"statwinhost, a guide id of letters", "statwinhost guide abc", 2,
       {"statwinhost: invalid guide id 'abc'", "usage: statwinhost"}},
      {"statwinhost, --through-hub alone", "statwinhost --through-hub", 2,
       {"statwinhost: --through-hub goes after a view and its arguments\nusage: statwinhost"}},
      {"pagedata, an unknown option", "pagedata --bogus", 2,
       {"pagedata: unknown option '--bogus'\nusage: pagedata"}},
      {"ipxhost, an unknown command", "ipxhost bogus", 2, {"ipxhost: unknown command 'bogus'\nusage: ipxhost"}},
      {"netrelay, a loss past 100 %", "netrelay --loss 500", 2,
       {"netrelay: invalid --loss percentage '500': expected a whole number from 0 to 100\nusage: netrelay"}},
      {"snmpagent, an option in place of its folder", "snmpagent --bogus", 2,
       {"snmpagent: the first argument is the folder, not '--bogus'\nusage: snmpagent"}},
      {"snmpagent, an unknown option", "snmpagent folder --bogus; s=$?; [ -e folder ] && s=99; exit $s", 2,
       {"snmpagent: unknown option '--bogus'\nusage: snmpagent"}},
      {"statusfix, an unknown command", "statusfix bogus", 2, {"statusfix: unknown command 'bogus'\nusage: statusfix"}},
      {"pexrun, an unknown command", "pexrun bogus a b", 2, {"pexrun: unknown command 'bogus'\nusage: pexrun"}},
      {"progserver, an unknown switch", "progserver /BOGUS", 2,
       {"progserver: unknown switch '/BOGUS'\nusage: progserver"}},
  });
}

// The status programs that keep a window or an icon say so on standard error
// once it shows, with its number and the uictl commands that see and close
// it; the rows close each as the line says.
TEST_F(ProgramsAtTheShell, StatusProgramsSayWhichWindowOrIconTheyHold) {
  const ProgramRun set_up = Run(
      LinkStatusLibraries() +
      "statusfix common-profile 'C:\\QUARN\\IVG3' --language English=09,01 --resdll vigilres.DLL >/dev/null &&\n"
      "statusfix settings 'Demo Inkjet' --value TrayIconEnable=1 --value TrayIconSelected=0 >/dev/null &&\n"
      "machine add-printer 'Impressora \xC3\x87\xC3\xA3o 3' LPT2: 'Demo Driver' >/dev/null");
  ASSERT_EQ(set_up.exit_code, 0) << set_up.output;
  Check({
      {"vigilshow, the status window closed", "until_open 'WM_COMMAND 1' vigilshow /P 'Demo Inkjet' /M DEMO-IJ1", 0,
       {"vigilshow: the detail status window of 'Demo Inkjet' is open as window",
        " and vigilshow waits until it closes: `uictl tree`", " WM_COMMAND 1` closes it"}},
      // A name typed in UTF-8 finds the printer the spooler keeps in code page 1252, and is said in UTF-8.
      {"vigilshow, a printer named beyond ASCII",
       "until_open 'WM_COMMAND 1' vigilshow /P 'Impressora \xC3\x87\xC3\xA3o 3' /M DEMO-IJ1", 0,
       {"vigilshow: the detail status window of 'Impressora \xC3\x87\xC3\xA3o 3' is open as window"}},
      {"vigilctl, the preferences closed", "until_open 'WM_COMMAND 2' vigilctl /P 'Demo Inkjet' /M DEMO-IJ1", 0,
       {"vigilctl: the monitoring preferences dialog of 'Demo Inkjet' is open as window",
        " and vigilctl waits until it closes: ",
        " WM_COMMAND 2` closes it"}},
      {"trayvigil, the icon taken away",
       ": >said.err\n"
       "trayvigil /P 'Demo Inkjet' /M DEMO-IJ1 2>said.err &\n"
       "program=$!\n"
       "for tenth in $(seq 600); do\n"
       "  window=$(sed -n 's/.* owned by window \\([0-9A-F]*\\),.*/\\1/p' said.err)\n"
       "  [ -n \"$window\" ] && break\n"
       "  kill -0 $program 2>/dev/null || break\n"
       "  sleep 0.1\n"
       "done\n"
       "if [ -n \"$window\" ]; then uictl tray && uictl post $window WM_CLOSE; else kill $program 2>/dev/null; fi\n"
       "wait $program\n"
       "status=$?\n"
       "cat said.err\n"
       "exit $status",
       0,
       {"trayvigil: the task-bar icon of 'Demo Inkjet' is shown, owned by window ", "`uictl tray` lists the icons",
        " WM_CLOSE` or `vigilctl /U` takes it away", "\"Demo Inkjet\"\n"}},
      // The suggestion pasted as printed: on the PATH it is the build's
      // vigilctl, a program outside the machine, which finds the dispatcher
      // among the modules of the system folder, its own folder.
      {"trayvigil, the icon taken away by the command it suggests",
       ": >said.err\n"
       "trayvigil /P 'Demo Inkjet' /M DEMO-IJ1 2>said.err &\n"
       "program=$!\n"
       "for tenth in $(seq 600); do\n"
       "  suggested=$(sed -n 's/.* or `\\([^`]*\\)` takes it away$/\\1/p' said.err)\n"
       "  [ -n \"$suggested\" ] && break\n"
       "  kill -0 $program 2>/dev/null || break\n"
       "  sleep 0.1\n"
       "done\n"
       "ran=99\n"
       "if [ -n \"$suggested\" ]; then timeout 60 sh -c \"$suggested\"; ran=$?; else kill $program; fi\n"
       "for tenth in $(seq 600); do kill -0 $program 2>/dev/null || break; sleep 0.1; done\n"
       "kill -9 $program 2>/dev/null\n"
       "wait $program\n"
       "status=$?\n"
       "cat said.err\n"
       "echo \"the suggested command ended with $ran\"\n"
       "exit $status",
       0, {"` or `vigilctl /U` takes it away", "the suggested command ended with 0"}},
  });
}

// The status programs' common profile unreadable: vigilhub refuses in a
// message box, and the programs name that box on standard error and fail
// instead of ending with status 0 and nothing said. Each row mends the
// profile again before the next breaks it.
TEST_F(ProgramsAtTheShell, StatusProgramsNameTheBoxOfAnUnreadableCommonProfile) {
  const std::string set_up =
      LinkStatusLibraries() +
      "rm -rf \"$ivg3/vigilhub.INI\"\n"
      "statusfix common-profile 'C:\\QUARN\\IVG3' --language English=09,01 --resdll vigilres.DLL >/dev/null ||\n"
      "  exit 98\n"
      "profile=\"$ivg3/vigilhub.INI\"\n";
  const std::string box = "(shown in a message box, answered by the box policy when no one answers it, and logged in";
  std::vector<ShellCase> cases;
  for (const auto& [how, breaking] : std::vector<std::pair<std::string, std::string>>{
           {"empty", ": >\"$profile\""},
           {"random bytes", "head -c 600 /dev/urandom >\"$profile\""},
           {"a folder", "rm \"$profile\" && mkdir \"$profile\""},
           {"removed", "rm \"$profile\""}}) {
    for (const auto& [program, view] : std::vector<std::pair<std::string, std::string>>{
             {"vigilshow", "WM_COMMAND 1"}, {"vigilctl", "WM_COMMAND 2"}}) {
      cases.push_back({"the common profile " + how + ", " + program,
                       set_up + breaking + "\nuntil_open '" + view + "' " + program + " /P 'Demo Inkjet' /M DEMO-IJ1",
                       1, {program + ": Could not find specified file.", box}});
    }
  }
  Check(cases);
  // The profile as the other tests find it.
  EXPECT_EQ(Run(set_up).exit_code, 0);
}

// The model's language library there but not loadable: vigilhub only checks
// that it exists, and the window's library fails without a word; the
// programs say why and fail. Each row puts the library back first.
TEST_F(ProgramsAtTheShell, StatusProgramsSayWhenTheModelsLanguageLibraryDoesNotLoad) {
  const std::string set_up =
      LinkStatusLibraries() +
      "statusfix common-profile 'C:\\QUARN\\IVG3' --language English=09,01 --resdll vigilres.DLL >/dev/null ||\n"
      "  exit 98\n"
      "library=\"$ivg3/modelres.DLL\"\n"
      "cp -f '" + platform::testing::ModuleBuildFolder().string() + "/modelres.so' \"$library\" || exit 97\n";
  std::vector<ShellCase> cases;
  for (const auto& [how, breaking] : std::vector<std::pair<std::string, std::string>>{
           {"empty", ": >\"$library\""}, {"random bytes", "head -c 600 /dev/urandom >\"$library\""}}) {
    for (const auto& [program, view] : std::vector<std::pair<std::string, std::string>>{
             {"vigilshow", "WM_COMMAND 1"}, {"vigilctl", "WM_COMMAND 2"}}) {
      cases.push_back({"the model's language library " + how + ", " + program,
                       set_up + breaking + "\nuntil_open '" + view + "' " + program + " /P 'Demo Inkjet' /M DEMO-IJ1",
                       1,
                       {program + ": the language library 'C:\\QUARN\\IVG3\\modelres.DLL' of the model 'DEMO-IJ1'"
                                  " cannot be loaded (",
                        "): no window"}});
    }
  }
  Check(cases);
  // The library as the other tests find it.
  EXPECT_EQ(Run(set_up).exit_code, 0);
}

}  // namespace
