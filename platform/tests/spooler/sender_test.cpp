// Only a process that stays sends a job: listings and control calls never
// open a port, a writer that leaves hands its job over to the root's sender
// (with its open port), and the sender, one per root, sends what no live
// process holds. A printer sees a cut copy only when a sender or writer is
// killed, and then one whole copy after it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/machine_root.h"
#include "platform/session.h"
#include "platform/testing/loopback_listener.h"
#include "platform/tests/spooler/spooler_fixture.h"

namespace spooler_test {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Spools args[1] bytes of pattern args[2] to printer args[0], ends the
// document and leaves at once, as `machine print --no-wait` does.
INKHOST_CHILD_MAIN(spool_and_leave) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(args.at(0).c_str(), &printer, nullptr)) return 10;
  DWORD job = StartDoc(printer, "left");
  if (!job) return 11;
  std::ofstream(Flag("left-job")) << job;
  if (!Write(printer, Pattern(std::stoul(args.at(1)), std::stoul(args.at(2))), 65536)) return 12;
  if (!EndDocPrinter(printer)) return 13;
  ClosePrinter(printer);
  return 0;
}

// Like spool_and_leave, but stays sending (until it is killed).
INKHOST_CHILD_MAIN(spool_and_stay) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(args.at(0).c_str(), &printer, nullptr)) return 10;
  DWORD job = StartDoc(printer, "stays");
  if (!job) return 11;
  std::ofstream(Flag("left-job")) << job;
  if (!Write(printer, Pattern(std::stoul(args.at(1)), std::stoul(args.at(2))), 65536)) return 12;
  if (!EndDocPrinter(printer)) return 13;
  platform::WaitForDespooling(120000);
  return 0;
}

DWORD LeftJob() {
  DWORD job = 0;
  std::ifstream(Flag("left-job")) >> job;
  return job;
}

// A file of /proc, empty when the process is gone.
std::string ReadProcFile(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// The processes running the sender of this machine root.
std::vector<pid_t> SenderPids() {
  std::vector<pid_t> pids;
  const std::string root = platform::MachineRoot().string();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string line = ReadProcFile(entry.path() / "cmdline");
    const auto first_end = line.find('\0');
    if (first_end == std::string::npos) continue;
    const std::string program = line.substr(0, first_end);
    const std::string argument = line.substr(first_end + 1, line.find('\0', first_end + 1) - first_end - 1);
    if (std::filesystem::path(program).filename() == "spoolsend" && argument == root) pids.push_back(std::stoi(name));
  }
  return pids;
}

bool Alive(pid_t pid) {
  const std::string text = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Lists the jobs of a printer the way `machine jobs` does: open, enumerate, close.
DWORD ListJobsOnce(const std::string& printer) {
  HANDLE handle = Open(printer);
  DWORD needed = 0, count = 0;
  EnumJobsA(handle, 0, 0xFFFFFFFF, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed + 1);
  EnumJobsA(handle, 0, 0xFFFFFFFF, 2, buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count);
  ClosePrinter(handle);
  return count;
}

// A short-lived program that lists the jobs of printer args[0], as `machine jobs` does.
INKHOST_CHILD_MAIN(list_jobs_and_leave) {
  ListJobsOnce(args.at(0));
  return 0;
}

// Whether the job still has its row, read without the spooler (which sweeps).
bool JobRowExists(DWORD id) {
  sqlite3* db = nullptr;
  bool exists = true;  // a database that cannot be read says nothing
  if (sqlite3_open_v2((platform::StateFolder() / "spool.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM jobs WHERE id = ?", -1, &s, nullptr) == SQLITE_OK) {
      sqlite3_bind_int64(s, 1, id);
      const int step = sqlite3_step(s);
      if (step == SQLITE_DONE) exists = false;
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return exists;
}

// A raw port printer on 127.0.0.1 that reads at a pace, can stop reading for
// a while once (after some bytes of a connection), and keeps each
// connection's bytes and whether it ended cleanly or was reset.
class PacedPrinter {
 public:
  struct Pace {
    std::size_t block = 65536;                        // bytes read at a time
    std::chrono::microseconds pause{250};             // between reads
    std::size_t stall_after = 0;                      // once: stop reading after this many bytes of a connection
    std::chrono::milliseconds stall{0};               // for this long
  };
  explicit PacedPrinter(Pace pace) : pace_(pace) {
    fd_ = platform::testing::ListenOnLoopback(port_, 4, 65536);
    if (fd_ < 0) {
      ADD_FAILURE() << "cannot listen";
      return;
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~PacedPrinter() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::vector<std::vector<BYTE>> connections() {
    std::lock_guard guard(lock_);
    return connections_;
  }
  std::vector<bool> clean() {
    std::lock_guard guard(lock_);
    return clean_;
  }
  std::size_t ended() {
    std::lock_guard guard(lock_);
    return clean_.size();
  }
  std::size_t Received() {
    std::lock_guard guard(lock_);
    return connections_.empty() ? 0 : connections_.back().size();
  }
  // When the first connection's stall ended (the epoch until then).
  SteadyClock::time_point stall_ended() {
    std::lock_guard guard(lock_);
    return stall_ended_;
  }

 private:
  void Serve() {
    while (!stop_) {
      int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      {
        std::lock_guard guard(lock_);
        connections_.emplace_back();
      }
      std::vector<char> buffer(pace_.block);
      ssize_t n;
      while ((n = read(client, buffer.data(), buffer.size())) > 0) {
        std::size_t have;
        {
          std::lock_guard guard(lock_);
          connections_.back().insert(connections_.back().end(), buffer.data(), buffer.data() + n);
          have = connections_.back().size();
        }
        if (!stalled_ && pace_.stall.count() > 0 && have >= pace_.stall_after) {
          stalled_ = true;
          std::this_thread::sleep_for(pace_.stall);
          std::lock_guard guard(lock_);
          stall_ended_ = SteadyClock::now();
        }
        std::this_thread::sleep_for(pace_.pause);
      }
      close(client);
      std::lock_guard guard(lock_);
      clean_.push_back(n == 0);
    }
  }

  Pace pace_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::vector<BYTE>> connections_;
  std::vector<bool> clean_;
  bool stalled_ = false;  // the serving thread's
  SteadyClock::time_point stall_ended_{};
};

// The connections that brought bytes: an attempt given up before its first
// byte may leave an empty one, which prints nothing.
std::vector<std::vector<BYTE>> WithBytes(const std::vector<std::vector<BYTE>>& connections) {
  std::vector<std::vector<BYTE>> kept;
  for (const auto& connection : connections)
    if (!connection.empty()) kept.push_back(connection);
  return kept;
}

class SenderTest : public SpoolerTest {
 protected:
  void NetworkPrinter(const std::string& name, std::uint16_t port) {
    const std::string port_name = name + ":";
    ASSERT_EQ(platform::SetSpoolerPort(port_name, "tcp:127.0.0.1:" + std::to_string(port)), ERROR_SUCCESS);
    AddPrinter(name, port_name, PRINTER_ATTRIBUTE_NETWORK);
  }
  // Lists the printer's jobs from a short-lived program every 200 ms until
  // the job is gone; false when it is still there after timeout_ms.
  bool ListUntilGone(const std::string& printer, DWORD job, int timeout_ms) {
    return WaitUntil(
        [&] {
          platform::testing::ChildProcess listing("list_jobs_and_leave", {printer});
          listing.Wait();
          const bool gone = !JobRowExists(job);
          if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(200));
          return gone;
        },
        timeout_ms);
  }
};

struct MachineRootDepth {
  const char* what;
  std::size_t at_least;  // characters of the root's path
};

// The hand-over under machine roots of every depth: a deep one's sender
// socket path is far longer than a socket address holds.
class SenderUnderRootTest : public SenderTest, public ::testing::WithParamInterface<MachineRootDepth> {
 protected:
  platform::testing::ScopedMachineRoot own_root_{GetParam().at_least};
};

INSTANTIATE_TEST_SUITE_P(Roots, SenderUnderRootTest,
                         ::testing::Values(MachineRootDepth{"Temporary", 0}, MachineRootDepth{"Deep", 200}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_P(SenderUnderRootTest, AWriterThatLeavesWhileThePrinterStopsReadingHandsTheJobOverWhole) {
  // The printer reads 64 KiB, then nothing for 4 s, as while it prints a page.
  PacedPrinter printer({65536, std::chrono::microseconds(250), 65536, std::chrono::milliseconds(4000)});
  NetworkPrinter("Pausing", printer.port());
  const auto document = Pattern(1000000, 6);
  platform::testing::ChildProcess writer("spool_and_leave", {"Pausing", std::to_string(document.size()), "6"});
  EXPECT_EQ(writer.Wait(), 0);
  const auto left = SteadyClock::now();
  EXPECT_EQ(printer.stall_ended(), SteadyClock::time_point{}) << "the writer left while the printer took nothing";
  const DWORD job = LeftJob();
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(WaitUntil([&] { return !WithBytes(printer.connections()).empty() && printer.ended() == printer.connections().size(); }, 60000));
  EXPECT_GT(printer.stall_ended(), left);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto all = printer.connections();
  const auto clean = printer.clean();
  const auto connections = WithBytes(all);
  ASSERT_EQ(connections.size(), 1u) << "one copy, never a second one";
  for (std::size_t i = 0; i < all.size(); ++i)
    if (!all[i].empty()) {
      EXPECT_TRUE(clean[i]) << "ended, never reset";
    }
  EXPECT_TRUE(connections.front() == document) << "the whole document, once: " << connections.front().size() << " bytes";
  HANDLE handle = Open("Pausing");
  EXPECT_TRUE(WaitUntil([&] { return !GetJobSnapshot(handle, job); }, 30000)) << "the job leaves the queue printed";
  ClosePrinter(handle);
}

TEST_F(SenderTest, AfterAWriterKilledMidSendListingsLeaveTheJobToTheSenderWhichSendsItOnceWhole) {
  // About 4 MB/s: the kill finds the document well under way.
  PacedPrinter printer({16384, std::chrono::microseconds(4000), 0, std::chrono::milliseconds(0)});
  NetworkPrinter("Killed", printer.port());
  const auto document = Pattern(2 * 1024 * 1024, 7);
  {
    platform::testing::ChildProcess writer("spool_and_stay", {"Killed", std::to_string(document.size()), "7"});
    ASSERT_TRUE(WaitUntil([&] { return printer.Received() >= 256 * 1024; }, 30000));
    writer.Kill();
    writer.Wait();
  }
  const DWORD job = LeftJob();
  ASSERT_NE(job, 0u);
  EXPECT_TRUE(ListUntilGone("Killed", job, 60000)) << "the job leaves the queue printed";
  ASSERT_TRUE(WaitUntil([&] { return printer.ended() >= 2; }, 30000));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto connections = printer.connections();
  const auto clean = printer.clean();
  ASSERT_EQ(connections.size(), 2u) << "the killed writer's cut copy, then one whole copy: listings send nothing";
  EXPECT_LT(connections[0].size(), document.size());
  EXPECT_FALSE(clean[0]) << "the killed writer's connection is reset";
  EXPECT_TRUE(connections[1] == document);
  EXPECT_TRUE(clean[1]);
}

// Reads a FIFO as a device would: each time a writer opens and closes it is one copy.
class FifoReader {
 public:
  explicit FifoReader(std::filesystem::path path) : path_(std::move(path)) {
    if (mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "cannot make the FIFO";
    thread_ = std::thread([this] {
      while (!stop_) {
        int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        std::vector<BYTE> copy;
        char buffer[65536];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) copy.insert(copy.end(), buffer, buffer + n);
        close(fd);
        if (stop_) return;
        std::lock_guard guard(lock_);
        copies_.push_back(std::move(copy));
      }
    });
  }
  ~FifoReader() {
    stop_ = true;
    // Wakes a reader waiting in open.
    int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
    thread_.join();
  }
  std::vector<std::vector<BYTE>> copies() {
    std::lock_guard guard(lock_);
    return copies_;
  }

 private:
  std::filesystem::path path_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::vector<BYTE>> copies_;
};

TEST_F(SenderTest, APausedPrintersJobLeftByItsWriterReachesADevicePortOnceAfterResume) {
  const auto fifo = root_.path() / "device.fifo";
  FifoReader device(fifo);
  ASSERT_EQ(platform::SetSpoolerPort("DEV:", fifo.string()), ERROR_SUCCESS);
  AddPrinter("Dev", "DEV:");
  HANDLE handle = Open("Dev");
  ASSERT_TRUE(SetPrinterA(handle, 0, nullptr, PRINTER_CONTROL_PAUSE));
  const auto document = Pattern(1 << 20, 8);
  platform::testing::ChildProcess writer("spool_and_leave", {"Dev", std::to_string(document.size()), "8"});
  EXPECT_EQ(writer.Wait(), 0);
  const DWORD job = LeftJob();
  ASSERT_TRUE(SetPrinterA(handle, 0, nullptr, PRINTER_CONTROL_RESUME));
  EXPECT_TRUE(ListUntilGone("Dev", job, 30000)) << "the job leaves the queue printed";
  ASSERT_TRUE(WaitUntil([&] { return !device.copies().empty(); }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto copies = device.copies();
  ASSERT_EQ(copies.size(), 1u) << "exactly one copy";
  EXPECT_TRUE(copies.front() == document) << copies.front().size() << " bytes";
  ClosePrinter(handle);
}

TEST_F(SenderTest, AWriterLeavesAtOnceWhileItsConnectionCannotBeMade) {
  // A listener whose accept queue is full: a new connection stays unanswered.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  NetworkPrinter("Full", ntohs(address.sin_port));
  const auto started = SteadyClock::now();
  platform::testing::ChildProcess writer("spool_and_leave", {"Full", "3", "9"});
  EXPECT_EQ(writer.Wait(), 0);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started).count();
  // The connect time-out is 5 s: well under it, the attempt was given up.
  EXPECT_LT(took, 3000) << "the writer waited for its connection attempt";
  const DWORD job = LeftJob();
  HANDLE handle = Open("Full");
  EXPECT_TRUE(GetJobSnapshot(handle, job)) << "the job stays queued for the sender";
  ClosePrinter(handle);
  for (int fd : fillers) close(fd);
  close(listener);
}

TEST_F(SenderTest, ASenderKilledMidSendIsReplacedByTheNextCallWhoseSenderFinishesTheJob) {
  PacedPrinter printer({16384, std::chrono::microseconds(4000), 0, std::chrono::milliseconds(0)});
  NetworkPrinter("Relay", printer.port());
  const auto document = Pattern(2 * 1024 * 1024, 10);
  HANDLE handle = Open("Relay");
  ASSERT_TRUE(SetPrinterA(handle, 0, nullptr, PRINTER_CONTROL_PAUSE));
  platform::testing::ChildProcess writer("spool_and_leave", {"Relay", std::to_string(document.size()), "10"});
  EXPECT_EQ(writer.Wait(), 0);
  const DWORD job = LeftJob();
  ASSERT_TRUE(SetPrinterA(handle, 0, nullptr, PRINTER_CONTROL_RESUME));  // the sender holds it: it sends now
  ASSERT_TRUE(WaitUntil([&] { return printer.Received() >= 256 * 1024; }, 30000));
  const auto senders = SenderPids();
  ASSERT_EQ(senders.size(), 1u) << "one sender per machine root";
  kill(senders.front(), SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { return !Alive(senders.front()); }, 10000));
  EXPECT_TRUE(ListUntilGone("Relay", job, 60000)) << "the next call's sender finishes the job";
  ASSERT_TRUE(WaitUntil([&] { return printer.ended() >= 2; }, 30000));
  const auto connections = printer.connections();
  const auto clean = printer.clean();
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_FALSE(clean[0]) << "the killed sender's connection is reset";
  EXPECT_TRUE(connections[1] == document);
  EXPECT_TRUE(clean[1]);
  ClosePrinter(handle);
}

TEST_F(SenderTest, TheSenderOutlivesALogoffAndLeavesWithItsMachineRoot) {
  std::string why;
  ASSERT_TRUE(platform::StartSpoolSender(why)) << why;
  ASSERT_TRUE(WaitUntil([] { return SenderPids().size() == 1; }, 10000));
  const pid_t sender = SenderPids().front();
  // It starts with the identity of its root's folder, which the log-off and the power-off compare.
  const auto identity = platform::MachineRootStartIdentity(platform::MachineRoot());
  ASSERT_TRUE(identity);
  EXPECT_NE(ReadProcFile("/proc/" + std::to_string(sender) + "/environ")
                .find(std::string(platform::kMachineRootIdentityVariable) + "=" + *identity + '\0'),
            std::string::npos);
  platform::LogOffMachineUser();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Alive(sender)) << "the sender runs as the system account";
  // The root's state folder goes (as a test's root does): the sender leaves
  // and makes nothing again.
  std::filesystem::remove_all(platform::StateFolder());
  EXPECT_TRUE(WaitUntil([&] { return !Alive(sender); }, 10000)) << "the sender stayed";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(platform::StateFolder())) << "the sender made its state folder again";
}

TEST_F(SenderTest, ASenderThatCannotStartIsSaidAtOnce) {
  // The system folder holds this build's sender, which is started from there,
  // but its copy is still being written: it cannot run.
  const auto copy = platform::SystemFolder() / "spoolsend";
  std::filesystem::create_directories(copy.parent_path());
  ASSERT_TRUE(std::filesystem::copy_file(platform::testing::ModuleBuildFolder() / "spoolsend", copy));
  const int writing = open(copy.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writing, 0);
  std::string why;
  EXPECT_FALSE(platform::StartSpoolSender(why));
  close(writing);
  EXPECT_NE(why.find("cannot start the spool sender " + copy.string()), std::string::npos) << why;
  EXPECT_NE(why.find("(error "), std::string::npos) << why;
  EXPECT_EQ(platform::SpoolSenderProblem(), why);
}

// The program a process was started as, empty when the process is gone.
std::string ProgramOf(pid_t pid) {
  const std::string line = ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline");
  return line.substr(0, line.find('\0'));
}

// A root's system folder keeps what a build copied there; the sender started
// is this build's own unless that copy is the very same program.
TEST_F(SenderTest, TheSenderStartedIsThisBuildsOwnUnlessTheRootsCopyIsTheSame) {
  namespace fs = std::filesystem;
  const auto built = platform::testing::ModuleBuildFolder() / "spoolsend";
  const auto copy = platform::SystemFolder() / "spoolsend";
  fs::create_directories(copy.parent_path());
  std::ifstream built_file(built, std::ios::binary);
  const std::string built_bytes((std::istreambuf_iterator<char>(built_file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(built_bytes.empty());
  enum class Copy { kNone, kBytes, kLink };
  const struct {
    const char* what;
    Copy copy;
    std::string bytes;
    bool copy_started;
  } cases[] = {
      {"no copy in the root", Copy::kNone, "", false},
      {"a copy of this build's sender (the demo's)", Copy::kBytes, built_bytes, true},
      {"a link to this build's sender (machine install-modules)", Copy::kLink, "", true},
      // Bytes after the end of the program leave it runnable.
      {"a sender of another build", Copy::kBytes, built_bytes + "another build", false},
      {"something that is no program", Copy::kBytes, "not a program\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(copy);
    if (c.copy == Copy::kLink) fs::create_symlink(built, copy);
    if (c.copy == Copy::kBytes) {
      std::ofstream(copy, std::ios::binary) << c.bytes;
      fs::permissions(copy, fs::perms::owner_all);
    }
    std::string why;
    // A start right after another is left to the sender just started: tried until one runs.
    ASSERT_TRUE(WaitUntil([&] { return platform::StartSpoolSender(why) && !SenderPids().empty(); })) << why;
    for (const pid_t sender : SenderPids()) {
      const std::string program = ProgramOf(sender);
      std::error_code ec;
      if (c.copy_started) EXPECT_EQ(program, copy.string());
      else EXPECT_TRUE(program != copy.string() && fs::equivalent(program, built, ec)) << program;
      kill(sender, SIGKILL);
      ASSERT_TRUE(WaitUntil([&] { return !Alive(sender); }));
    }
  }
}

}  // namespace
}  // namespace spooler_test

namespace spooler_test {
namespace {

// Spools args[1] documents of 3000 bytes to printer args[0], the n-th one
// pattern args[2] + n, and leaves at once.
INKHOST_CHILD_MAIN(spool_several_and_leave) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(args.at(0).c_str(), &printer, nullptr)) return 10;
  const unsigned count = std::stoul(args.at(1));
  const unsigned first_seed = std::stoul(args.at(2));
  for (unsigned n = 0; n < count; ++n) {
    if (!StartDoc(printer, "several")) return 11;
    if (!Write(printer, Pattern(3000, first_seed + n))) return 12;
    if (!EndDocPrinter(printer)) return 13;
  }
  ClosePrinter(printer);
  return 0;
}

// A raw port printer on 127.0.0.1 that reads each connection whole and, when
// told, refuses for a while: it closes its listening socket (connections
// queued behind it are reset) and opens it again on the same port.
class RefusingPrinter {
 public:
  RefusingPrinter() {
    Listen();
    thread_ = std::thread([this] { Serve(); });
  }
  ~RefusingPrinter() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  std::uint16_t port() const { return port_; }
  void Refuse(std::chrono::milliseconds how_long) {
    std::lock_guard guard(lock_);
    refuse_until_ = SteadyClock::now() + how_long;
  }
  bool Refusing() {
    std::lock_guard guard(lock_);
    return SteadyClock::now() < refuse_until_;
  }
  // The bytes of each connection, however it ended: a printer prints what it
  // read even when the connection is reset after it.
  std::vector<std::vector<BYTE>> received() {
    std::lock_guard guard(lock_);
    return whole_;
  }
  std::size_t accepted() {
    std::lock_guard guard(lock_);
    return accepted_;
  }

 private:
  void Listen() {
    fd_ = platform::testing::ListenOnLoopback(port_, 16, 0, true);
    if (fd_ < 0) {
      ADD_FAILURE() << "cannot listen";
      return;
    }
  }
  void Serve() {
    while (!stop_) {
      if (Refusing()) {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      if (fd_ < 0) Listen();
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::vector<BYTE> bytes;
      char buffer[65536];
      ssize_t n;
      while ((n = read(client, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
      close(client);
      std::lock_guard guard(lock_);
      ++accepted_;
      whole_.push_back(std::move(bytes));
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  SteadyClock::time_point refuse_until_{};
  std::size_t accepted_ = 0;
  std::vector<std::vector<BYTE>> whole_;
};

TEST_F(SenderTest, EightSubmittersToAPrinterThatRefusesForAWhileGetEveryDocumentOnce) {
  RefusingPrinter printer;
  NetworkPrinter("Busy", printer.port());
  constexpr unsigned kSubmitters = 8, kEach = 5;
  std::vector<std::unique_ptr<platform::testing::ChildProcess>> submitters;
  for (unsigned i = 0; i < kSubmitters; ++i)
    submitters.push_back(std::make_unique<platform::testing::ChildProcess>(
        "spool_several_and_leave", std::vector<std::string>{"Busy", std::to_string(kEach), std::to_string(100 + i * 10)}));
  // Short-lived programs list the jobs all along.
  std::atomic<bool> listing_done{false};
  std::thread listings([&] {
    while (!listing_done) {
      platform::testing::ChildProcess listing("list_jobs_and_leave", {"Busy"});
      listing.Wait();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return printer.accepted() >= 3; }, 30000));
  printer.Refuse(std::chrono::milliseconds(3000));
  for (auto& submitter : submitters) EXPECT_EQ(submitter->Wait(), 0);
  WaitUntil([&] { return !printer.Refusing(); }, 10000);
  // The jobs in error are restarted, as a user would.
  HANDLE handle = Open("Busy");
  EXPECT_TRUE(WaitUntil(
      [&] {
        DWORD needed = 0, count = 0;
        EnumJobsA(handle, 0, 0xFFFFFFFF, 2, nullptr, 0, &needed, &count);
        std::vector<BYTE> buffer(needed + 1);
        if (!EnumJobsA(handle, 0, 0xFFFFFFFF, 2, buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count))
          return false;
        for (DWORD i = 0; i < count; ++i) {
          JOB_INFO_2A info;
          std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
          if (info.Status & JOB_STATUS_ERROR) SetJobA(handle, info.JobId, 0, nullptr, JOB_CONTROL_RESTART);
        }
        if (count != 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return count == 0;
      },
      90000))
      << "every job left the queue";
  listing_done = true;
  listings.join();
  ClosePrinter(handle);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto whole = printer.received();
  std::size_t unknown = whole.size();
  for (unsigned i = 0; i < kSubmitters; ++i) {
    for (unsigned n = 0; n < kEach; ++n) {
      const auto document = Pattern(3000, 100 + i * 10 + n);
      const auto copies = std::count(whole.begin(), whole.end(), document);
      EXPECT_EQ(copies, 1) << "document " << n << " of submitter " << i;
      unknown -= static_cast<std::size_t>(copies);
    }
  }
  for (const auto& connection : whole) {
    if (connection.empty()) --unknown;  // an attempt given up before its first byte
  }
  EXPECT_EQ(unknown, 0u) << "connections with anything but a whole document";
}

// A writer leaves a job on a paused printer just as the sender's quiet period
// ends: the job goes to this sender or a new one, and prints after resume.
TEST_F(SenderTest, AJobLeftWhileTheSenderEndsIsSent) {
  auto sink = root_.path() / "sink.prn";
  ASSERT_EQ(platform::SetSpoolerPort("SINK:", sink.string()), ERROR_SUCCESS);
  AddPrinter("Sink", "SINK:");
  const int offsets_ms[] = {3000};  // the sender's quiet period
  std::size_t expected = 0;
  unsigned seed = 20;
  for (int offset : offsets_ms) {
    SCOPED_TRACE(offset);
    HANDLE handle = Open("Sink");
    ASSERT_TRUE(SetPrinterA(handle, 0, nullptr, PRINTER_CONTROL_PAUSE));
    std::string why;
    ASSERT_TRUE(WaitUntil([] { return SenderPids().empty(); }, 20000));
    ASSERT_TRUE(platform::StartSpoolSender(why)) << why;
    std::this_thread::sleep_for(std::chrono::milliseconds(offset));
    platform::testing::ChildProcess writer("spool_and_leave", {"Sink", "5000", std::to_string(++seed)});
    EXPECT_EQ(writer.Wait(), 0);
    const DWORD job = LeftJob();
    ASSERT_TRUE(SetPrinterA(handle, 0, nullptr, PRINTER_CONTROL_RESUME));
    expected += 5000;
    EXPECT_TRUE(WaitUntil([&] { return !JobRowExists(job); }, 20000)) << "the job was left to nobody";
    EXPECT_EQ(ReadHostFile(sink).size(), expected);
    ClosePrinter(handle);
  }
}

}  // namespace
}  // namespace spooler_test
