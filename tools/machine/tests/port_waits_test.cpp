// A job that cannot use its port yet waits and says what holds it, in
// `machine jobs` and in the words `machine print --timeout` gives up with: a
// program outside the machine that holds the port file under flock or lockf,
// another printer's job that holds the port while paused, an earlier job of
// the printer, a device that refuses a second opener as busy (no error). Ports
// that reach one terminal take turns; /dev/tty of two terminals do not. Once
// the holder lets go, each document arrives whole and once.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "tools/machine/tests/background_tool.h"

namespace port_waits_test {
namespace {

using machine_tool::testing::HeldDocument;
using machine_tool::testing::kBoundMs;
using machine_tool::testing::MachineTool;
using machine_tool::testing::ReadFile;
using machine_tool::testing::WaitUntil;
using machine_tool::testing::WriteFile;
using ToolRun = machine_tool::testing::BackgroundTool;

// Runs the tool to its end and gives back its output; a failure when it did not do well.
std::string Tool(const std::vector<std::string>& args) {
  ToolRun run(args);
  const auto code = run.Ended();
  std::string words = "machine";
  for (const auto& word : args) words += " " + word;
  EXPECT_EQ(code, std::optional<int>(0)) << words << ": " << run.Output();
  return run.Output();
}

// Lines that say which document they belong to and where in it they stand
// ("A0000000", "A0000001", ...), so a cut, a doubled stretch or another job's
// lines show.
std::string Document(char name, std::size_t size) {
  std::string bytes;
  char line[16];
  for (unsigned n = 0; bytes.size() < size; ++n) {
    std::snprintf(line, sizeof line, "%c%07u\n", name, n);
    bytes += line;
  }
  bytes.resize(size);
  return bytes;
}

// A pseudo-terminal whose slave end is raw (its bytes pass unchanged) and
// stays open here; once asked, a thread reads the master into one copy.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    name_ = ptsname(master_);
    slave_ = open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (slave_ < 0 || tcgetattr(slave_, &raw) != 0) return;
    cfmakeraw(&raw);
    ready_ = tcsetattr(slave_, TCSANOW, &raw) == 0;
  }
  void StartReading() {
    reader_ = std::thread([this] {
      char buffer[65536];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got <= 0) continue;
        std::lock_guard guard(lock_);
        copy_.append(buffer, static_cast<std::size_t>(got));
      }
    });
  }
  ~Terminal() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ready() const { return ready_; }
  int slave() const { return slave_; }
  // Bytes written to the terminal that nobody has read yet.
  int Unread() const {
    int pending = 0;
    return ioctl(master_, FIONREAD, &pending) == 0 ? pending : 0;
  }
  const std::string& name() const { return name_; }
  std::string copy() {
    std::lock_guard guard(lock_);
    return copy_;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  bool ready_ = false;
  std::string name_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::string copy_;
};

enum class Holder { kOutsideFlock, kOutsideLockf, kPausedJobOfAnotherPrinter, kEarlierJobOfThisPrinter, kBusyDevice };

struct HolderCase {
  Holder holder;
  const char* what;
};

class APortThatIsHeld : public ::testing::TestWithParam<HolderCase> {};

// Printers A and B on two ports that name one port file (or one terminal).
// The holder takes the port; B's job waits, saying what holds it, until
// `machine print --timeout 2` gives up on it; the holder lets go; the job
// then arrives whole, once, after what the holder wrote.
TEST_P(APortThatIsHeld, HoldsTheJobWhichSaysWhyAndPrintsOnceItIsLetGo) {
  const Holder holder = GetParam().holder;
  platform::testing::ScopedMachineRoot root;
  std::optional<Terminal> terminal;
  if (holder == Holder::kBusyDevice) {
    terminal.emplace();
    ASSERT_TRUE(terminal->ready()) << "no pseudo-terminal here";
    terminal->StartReading();
  }
  const std::filesystem::path port = terminal ? std::filesystem::path(terminal->name()) : root.path() / "port.prn";
  Tool({"add-port", "PA:", port.string()});
  Tool({"add-port", "PB:", port.string()});
  Tool({"add-printer", "A", "PA:"});
  Tool({"add-printer", "B", "PB:"});
  const std::string first = Document('A', 1u << 20);
  const std::string second = Document('B', 9000);
  WriteFile(root.path() / "second.doc", second);

  // The holder takes the port, and what B's job is to say of it.
  int held = -1;
  std::string words;
  std::string before;  // what reaches the port before B's job
  std::optional<HeldDocument> first_document;
  std::optional<ToolRun> first_print;
  bool unshared = false;
  switch (holder) {
    case Holder::kOutsideFlock:
      held = open(port.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_EQ(flock(held, LOCK_EX), 0);
      words = "another program holds the port file locked";
      break;
    case Holder::kOutsideLockf:
      held = open(port.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_EQ(lockf(held, F_LOCK, 0), 0);
      words = "process " + std::to_string(getpid()) + " holds the port file locked";
      break;
    case Holder::kPausedJobOfAnotherPrinter:
    case Holder::kEarlierJobOfThisPrinter: {
      // Job 1, half written, holds the port.
      const bool paused = holder == Holder::kPausedJobOfAnotherPrinter;
      first_document.emplace(root.path() / "first.fifo");
      first_print.emplace(std::vector<std::string>{"print", paused ? "A" : "B", first_document->path().string()});
      ASSERT_TRUE(first_document->Feed(first.substr(0, first.size() / 2)));
      ASSERT_TRUE(WaitUntil([&] { return ReadFile(port).size() >= first.size() / 2; }));
      if (paused) Tool({"pause-job", "A", "1"});
      words = paused ? "another job holds the port" : "job 1 of this printer is ahead";
      before = first;
      break;
    }
    case Holder::kBusyDevice:
      // Exclusive mode refuses every further open as busy, but root's in the
      // first user namespace: a test running as root opens from another.
      ASSERT_EQ(ioctl(terminal->slave(), TIOCEXCL), 0);
      unshared = geteuid() == 0;
      if (unshared && platform::testing::RunProgram("/usr/bin/unshare", {"-r", "true"}).exit_code != 0)
        GTEST_SKIP() << "no user namespace for this user here: root would open the terminal anyway";
      words = "the port is busy";
      break;
  }

  ToolRun second_print({"print", "B", (root.path() / "second.doc").string(), "--timeout", "2"}, unshared);
  std::string listed;
  EXPECT_TRUE(WaitUntil([&] { return (listed = Tool({"jobs", "B"})).find("-- " + words) != std::string::npos; }))
      << listed;
  EXPECT_EQ(second_print.Ended(), std::optional<int>(1)) << second_print.Output();
  EXPECT_NE(second_print.Output().find("made no progress for 2 s (0 bytes printed): " + words + "; it stays queued"),
            std::string::npos)
      << second_print.Output();
  listed = Tool({"jobs", "B"});
  EXPECT_NE(listed.find("-- " + words), std::string::npos) << "still waiting, once print gave up: " << listed;

  // The holder lets go.
  switch (holder) {
    case Holder::kOutsideFlock:
    case Holder::kOutsideLockf: close(held); break;
    case Holder::kPausedJobOfAnotherPrinter:
    case Holder::kEarlierJobOfThisPrinter:
      if (holder == Holder::kPausedJobOfAnotherPrinter) Tool({"resume-job", "A", "1"});
      ASSERT_TRUE(first_document->Feed(first.substr(first.size() / 2)));
      first_document->Close();
      EXPECT_EQ(first_print->Ended(), std::optional<int>(0)) << first_print->Output();
      break;
    case Holder::kBusyDevice: ASSERT_EQ(ioctl(terminal->slave(), TIOCNXCL), 0); break;
  }
  EXPECT_TRUE(WaitUntil([&] { return (listed = Tool({"jobs", "B"})).find("no jobs") != std::string::npos; })) << listed;
  const std::string expected = before + second;
  std::string got;
  WaitUntil([&] { return (got = terminal ? terminal->copy() : ReadFile(port)).size() >= expected.size(); });
  if (terminal) std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a second copy would show now
  got = terminal ? terminal->copy() : ReadFile(port);
  EXPECT_TRUE(got == expected) << got.size() << " bytes of " << expected.size();
}

INSTANTIATE_TEST_SUITE_P(Holders, APortThatIsHeld,
                         ::testing::Values(HolderCase{Holder::kOutsideFlock, "AProgramUnderFlock"},
                                           HolderCase{Holder::kOutsideLockf, "AProgramUnderLockf"},
                                           HolderCase{Holder::kPausedJobOfAnotherPrinter, "AnotherPrintersPausedJob"},
                                           HolderCase{Holder::kEarlierJobOfThisPrinter, "AnEarlierJobOfThePrinter"},
                                           HolderCase{Holder::kBusyDevice, "ABusyDevice"}),
                         [](const ::testing::TestParamInfo<HolderCase>& info) { return info.param.what; });

// A direct printer's document cannot wait in the queue: given up, it is
// cancelled in words that say what held the port, and nothing of it arrives;
// printed with --no-wait on a free port, its bytes went to the port, and the
// tool says so rather than that they were spooled.
TEST(ADirectPrinter, SaysWhatHeldItsPortAndThatItsBytesWentToThePort) {
  platform::testing::ScopedMachineRoot root;
  const auto port = root.path() / "port.prn";
  Tool({"add-port", "PD:", port.string()});
  Tool({"add-printer", "D", "PD:", "--direct"});
  const std::string document = Document('D', 9000);
  WriteFile(root.path() / "document.doc", document);
  const int held = open(port.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ToolRun given_up({"print", "D", (root.path() / "document.doc").string(), "--timeout", "2"});
  EXPECT_EQ(given_up.Ended(), std::optional<int>(1)) << given_up.Output();
  EXPECT_NE(given_up.Output().find("made no progress for 2 s (0 bytes printed): another program holds the port file "
                                   "locked; a document that its printer prints directly cannot wait in the queue"),
            std::string::npos)
      << given_up.Output();
  close(held);
  EXPECT_EQ(ReadFile(port), "");

  ToolRun sent({"print", "D", (root.path() / "document.doc").string(), "--no-wait"});
  EXPECT_EQ(sent.Ended(), std::optional<int>(0)) << sent.Output();
  EXPECT_NE(sent.Output().find("job 2: 9000 bytes went to the port"), std::string::npos) << sent.Output();
  EXPECT_EQ(sent.Output().find("spooled for"), std::string::npos) << sent.Output();
  EXPECT_TRUE(ReadFile(port) == document);
}

// `machine print` runs in a session of their own whose controlling terminal
// is tty (what /dev/tty names for them), each in its machine root and with
// its output in its file: the first at once, each next one when StartNext
// is called. Only calls safe in a forked copy of a threaded process run in
// the session.
class PrintsOnTerminal {
 public:
  struct Print {
    std::filesystem::path root;
    std::vector<std::string> args;  // after "print"
    std::filesystem::path output;
  };

  PrintsOnTerminal(const std::string& tty, const std::vector<Print>& prints) {
    const std::string tool = MachineTool().string();
    for (const auto& print : prints) {
      std::vector<std::string> words{tool, "print"};
      words.insert(words.end(), print.args.begin(), print.args.end());
      words_.push_back(words);
      std::vector<std::string> environment{std::string(platform::kMachineRootVariable) + "=" + print.root.string()};
      for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view entry(*variable);
        if (!entry.starts_with(std::string(platform::kMachineRootVariable) + "=") &&
            !entry.starts_with(std::string(platform::kMachineRootIdentityVariable) + "="))
          environment.emplace_back(entry);
      }
      environments_.push_back(environment);
      outputs_.push_back(print.output.string());
    }
    std::vector<std::vector<char*>> argvs = Pointers(words_);
    std::vector<std::vector<char*>> envps = Pointers(environments_);
    int go[2];
    if (pipe2(go, O_CLOEXEC) != 0) return;
    leader_ = fork();
    if (leader_ == 0) {
      close(go[1]);
      setsid();
      const int terminal = open(tty.c_str(), O_RDWR);
      if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(126);
      close(terminal);
      std::vector<pid_t> children;
      for (std::size_t i = 0; i < argvs.size(); ++i) {
        char byte;
        if (i > 0 && read(go[0], &byte, 1) != 1) break;
        const pid_t child = fork();
        if (child == 0) {
          const int out = open(outputs_[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
          }
          execve(argvs[i][0], argvs[i].data(), envps[i].data());
          _exit(127);
        }
        children.push_back(child);
      }
      int failed = children.size() == argvs.size() ? 0 : 1;
      for (pid_t child : children) {
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
          failed = 1;
      }
      _exit(failed);
    }
    close(go[0]);
    go_ = go[1];
  }
  ~PrintsOnTerminal() {
    if (go_ >= 0) close(go_);
    if (leader_ > 0 && !ended_) {
      kill(-leader_, SIGKILL);  // the session's process group: the leader and its prints
      waitpid(leader_, nullptr, 0);
    }
  }
  PrintsOnTerminal(const PrintsOnTerminal&) = delete;
  PrintsOnTerminal& operator=(const PrintsOnTerminal&) = delete;

  void StartNext() { ASSERT_EQ(write(go_, "g", 1), 1); }
  // True when every print ended within the bound and exited 0.
  bool EndedWell() {
    int status = 0;
    ended_ = leader_ > 0 && WaitUntil([&] { return waitpid(leader_, &status, WNOHANG) == leader_; });
    return ended_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::string Outputs() const {
    std::string all;
    for (const auto& output : outputs_) all += ReadFile(output);
    return all;
  }

 private:
  static std::vector<std::vector<char*>> Pointers(std::vector<std::vector<std::string>>& lists) {
    std::vector<std::vector<char*>> pointers;
    for (auto& list : lists) {
      pointers.emplace_back();
      for (auto& word : list) pointers.back().push_back(word.data());
      pointers.back().push_back(nullptr);
    }
    return pointers;
  }

  std::vector<std::vector<std::string>> words_;
  std::vector<std::vector<std::string>> environments_;
  std::vector<std::string> outputs_;
  pid_t leader_ = -1;
  int go_ = -1;
  bool ended_ = false;
};

// Where two jobs' ports reach a terminal: by its own name /dev/pts/N, or by
// /dev/tty, which names the terminal of the program that opens it.
struct TerminalPort {
  int root;      // 0 or 1
  bool by_tty;   // /dev/tty rather than the terminal's own name
  int terminal;  // the print's controlling terminal, 0 or 1
};

struct TerminalsCase {
  const char* what;
  TerminalPort second;  // the first is /dev/tty or /dev/pts/N of terminal 0 in root 0
  bool first_by_tty;
  bool meet;
};

void PrintTo(const TerminalsCase& c, std::ostream* out) { *out << c.what; }

class TerminalPorts : public ::testing::TestWithParam<TerminalsCase> {};

// The first job's terminal is read by nobody, so the job holds its port with
// the rest of its document. Where both ports reach that terminal (two names
// of it within one root, /dev/tty of it in two roots) the second job waits,
// saying so, and the terminal gets both documents one after the other, each
// whole; where they reach two terminals (/dev/tty of each), the second
// prints at once, and the first still prints whole once it is read.
TEST_P(TerminalPorts, MeetWhereTheyReachOneTerminal) {
  const TerminalsCase& c = GetParam();
  if (access("/dev/tty", F_OK) != 0) GTEST_SKIP() << "no /dev/tty here";
  platform::testing::ScopedMachineRoot first_root;
  std::optional<platform::testing::ScopedMachineRoot> second_root;
  if (c.second.root == 1) second_root.emplace();
  const std::filesystem::path roots[] = {first_root.path(), second_root ? second_root->path() : first_root.path()};
  Terminal terminals[2];
  ASSERT_TRUE(terminals[0].ready() && terminals[1].ready()) << "no pseudo-terminals here";
  const TerminalPort ports[] = {{0, c.first_by_tty, 0}, c.second};
  const std::string documents[] = {Document('A', 180000), Document('B', 180000)};
  std::vector<PrintsOnTerminal::Print> prints;
  for (int i = 0; i < 2; ++i) {
    const std::filesystem::path& root = roots[ports[i].root];
    const std::string port = i == 0 ? "PA:" : "PB:", printer = i == 0 ? "A" : "B";
    platform::SetMachineRoot(root);
    Tool({"add-port", port, ports[i].by_tty ? "/dev/tty" : terminals[ports[i].terminal].name()});
    Tool({"add-printer", printer, port});
    const std::filesystem::path document = root / (printer + ".doc");
    WriteFile(document, documents[i]);
    prints.push_back({root, {printer, document.string()}, root / (printer + ".out")});
  }
  const bool one_terminal = c.second.terminal == 0;
  std::optional<PrintsOnTerminal> first_session, second_session;
  first_session.emplace(terminals[0].name(), one_terminal ? prints : std::vector{prints[0]});
  ASSERT_TRUE(WaitUntil([&] { return terminals[0].Unread() > 0; })) << "the first job never reached its terminal";
  if (one_terminal) {
    first_session->StartNext();
  } else {
    second_session.emplace(terminals[1].name(), std::vector{prints[1]});
  }
  platform::SetMachineRoot(roots[c.second.root]);
  if (c.meet) {
    std::string listed;
    EXPECT_TRUE(WaitUntil([&] {
      return (listed = Tool({"jobs", "B"})).find("-- another job holds the port") != std::string::npos;
    })) << listed;
    terminals[0].StartReading();
    EXPECT_TRUE(first_session->EndedWell()) << first_session->Outputs();
    std::string got;
    WaitUntil([&] { return (got = terminals[0].copy()).size() >= documents[0].size() + documents[1].size(); });
    EXPECT_TRUE(got == documents[0] + documents[1]) << got.size() << " bytes, one job after the other";
  } else {
    terminals[1].StartReading();
    EXPECT_TRUE(second_session->EndedWell()) << "the second job waited for the first: " << second_session->Outputs();
    terminals[0].StartReading();
    EXPECT_TRUE(first_session->EndedWell()) << first_session->Outputs();
    std::string got;
    for (int i = 0; i < 2; ++i) {
      WaitUntil([&] { return (got = terminals[i].copy()).size() >= documents[i].size(); });
      EXPECT_TRUE(got == documents[i]) << i << ": " << got.size() << " bytes of " << documents[i].size();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalPorts,
    ::testing::Values(TerminalsCase{"TwoNamesOfOneTerminalInOneRoot", {0, true, 0}, false, true},
                      TerminalsCase{"DevTtyOfOneTerminalInTwoRoots", {1, true, 0}, true, true},
                      TerminalsCase{"DevTtyOfTwoTerminalsInOneRoot", {0, true, 1}, true, false},
                      TerminalsCase{"DevTtyOfTwoTerminalsInTwoRoots", {1, true, 1}, true, false}),
    [](const ::testing::TestParamInfo<TerminalsCase>& info) { return info.param.what; });

}  // namespace
}  // namespace port_waits_test
