// A port that names a pipe, wherever it is and also through a symbolic link,
// behaves as a device port: `machine print` returns, a cancel takes effect
// and takes back what the pipe's reader had not read, the sender ends, a job
// in error because nobody read prints whole once after a restart, and a
// direct printer's reader that reads slowly gets the whole document.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/machine_root.h"
#include "platform/testing/background_program.h"
#include "platform/testing/child_process.h"

namespace pipe_ports_test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBoundMs = 10000;  // the faults here are hangs: anything that ends ends well within this

struct BoundedRun {
  bool ended = false;
  int exit_code = -1;
  std::string output;
};

// Runs the machine tool, killing it when it has not ended within kBoundMs.
BoundedRun RunToolWithin(const std::vector<std::string>& args) {
  static std::atomic<int> runs{0};
  const auto tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "machine";
  const auto output = std::filesystem::temp_directory_path() / ("pipe-ports-run-" + std::to_string(++runs) + ".txt");
  platform::testing::BackgroundProgram program(tool, args, output);
  BoundedRun run;
  run.ended = program.WaitForExit(kBoundMs, run.exit_code);
  run.output = program.Output();
  if (!run.ended) program.Kill();
  std::filesystem::remove(output);
  return run;
}

std::string Words(const std::vector<std::string>& args) {
  std::string text = "machine";
  for (const auto& word : args) text += " " + word;
  return text;
}

bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = kBoundMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool QueueEmpty(const std::string& printer) {
  const auto run = RunToolWithin({"jobs", printer});
  return run.ended && run.output.find("no jobs") != std::string::npos;
}

// No process holds the root's sender lock: no sender runs.
bool SenderGone() {
  int fd = open((platform::MachineRoot() / "state" / "sender.lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// What a reader that opens the pipe now gets within a second.
std::size_t BytesALaterReaderGets(const std::filesystem::path& fifo) {
  int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t got = 0;
  char buffer[65536];
  const auto until = Clock::now() + std::chrono::seconds(1);
  while (Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 100);
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  close(fd);
  return got;
}

// A document whose every byte tells where it is, so a cut or doubled copy shows.
std::string Document(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// A reading end of the pipe, there from the moment this returns (a writer's
// open finds it), that never waits in open or read.
int OpenReadEnd(const std::filesystem::path& fifo) { return open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

// Reads what one writer writes, until it closes the pipe or limit bytes came
// (or stop is set); false when stopped first.
bool ReadOneWriter(int fd, std::size_t limit, const std::atomic<bool>& stop, std::string& copy) {
  char buffer[65536];
  while (!stop && copy.size() < limit) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - copy.size()));
    if (n == 0) return true;  // the writer closed the pipe
    if (n > 0) copy.append(buffer, static_cast<std::size_t>(n));
  }
  return !stop;
}

// Reads a pipe as a device would: each writer that opens and closes it gives one copy.
class PipeReader {
 public:
  explicit PipeReader(std::filesystem::path path) : path_(std::move(path)), fd_(OpenReadEnd(path_)) {
    thread_ = std::thread([this] {
      while (fd_ >= 0) {
        std::string copy;
        if (!ReadOneWriter(fd_, std::string::npos, stop_, copy)) return;
        // The next reading end is there before this one goes, so no writer ever finds none.
        const int next = OpenReadEnd(path_);
        close(fd_);
        fd_ = next;
        std::lock_guard guard(lock_);
        copies_.push_back(std::move(copy));
      }
    });
  }
  ~PipeReader() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  std::vector<std::string> copies() {
    std::lock_guard guard(lock_);
    return copies_;
  }

 private:
  std::filesystem::path path_;
  int fd_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> copies_;
};

// A pipe port in a fresh machine root, named directly or through a link.
struct PipePort {
  explicit PipePort(const platform::testing::ScopedMachineRoot& root, bool through_link)
      : fifo(root.path() / "port.fifo"), named(through_link ? root.path() / "port.link" : fifo) {
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    if (through_link) std::filesystem::create_symlink(fifo, named);
  }
  std::filesystem::path fifo;
  std::filesystem::path named;
};

TEST(PipePorts, PrintReturnsACancelTakesEffectAndTheSenderEndsWhateverThePipe) {
  struct Case {
    const char* what;
    bool reader_holds_it;  // a reader opened the pipe and never reads
    bool through_link;
    bool direct;           // the printer prints directly, without the queue
    int no_wait_exit;
    const char* no_wait_says;
    const char* timeout_says;
  } cases[] = {
      {"a pipe nobody reads, queued", false, false, false, 0, "not waiting", "No such device or address"},
      {"a pipe whose reader never reads, queued", true, false, false, 0, "not waiting", "made no progress for 2 s"},
      {"a link to a pipe nobody reads, queued", false, true, false, 0, "not waiting", "No such device or address"},
      {"a pipe nobody reads, direct", false, false, true, 1, "No such device or address", "No such device or address"},
      {"a pipe whose reader never reads, direct", true, false, true, 1, "made no progress for 2 s",
       "made no progress for 2 s"},
      {"a link to a pipe nobody reads, direct", false, true, true, 1, "No such device or address",
       "No such device or address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::ScopedMachineRoot root;
    PipePort port(root, c.through_link);
    const auto document = root.path() / "document.prn";
    std::ofstream(document, std::ios::binary) << Document(1 << 20);  // far more than a pipe holds
    int idle_reader = c.reader_holds_it ? open(port.fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    ASSERT_EQ(RunToolWithin({"add-port", "PIPE:", port.named.string()}).exit_code, 0);
    std::vector<std::string> add{"add-printer", "P", "PIPE:"};
    if (c.direct) add.push_back("--direct");
    ASSERT_EQ(RunToolWithin(add).exit_code, 0);

    bool hung = false;
    for (const auto& [args, exit_code, says] :
         {std::tuple{std::vector<std::string>{"print", "P", document.string(), "--no-wait"}, c.no_wait_exit,
                     c.no_wait_says},
          std::tuple{std::vector<std::string>{"print", "P", document.string(), "--timeout", "2"}, 1, c.timeout_says}}) {
      SCOPED_TRACE(Words(args));
      const auto run = RunToolWithin(args);
      EXPECT_TRUE(run.ended) << "still running after " << kBoundMs / 1000 << " s: " << run.output;
      hung = hung || !run.ended;
      EXPECT_EQ(run.exit_code, exit_code) << run.output;
      EXPECT_NE(run.output.find(says), std::string::npos) << run.output;
    }
    if (!c.direct) {
      for (const char* job : {"1", "2"}) {
        const auto cancel = RunToolWithin({"cancel-job", "P", job});
        EXPECT_TRUE(cancel.ended && cancel.exit_code == 0) << cancel.output;
      }
    }
    EXPECT_TRUE(WaitUntil([] { return QueueEmpty("P"); })) << RunToolWithin({"jobs", "P"}).output;
    EXPECT_EQ(BytesALaterReaderGets(port.fifo), 0u) << "bytes of a job that did not print reached a later reader";
    if (idle_reader >= 0) close(idle_reader);
    // The sender ends after its quiet period of 3 s once it holds nothing.
    EXPECT_TRUE(WaitUntil(SenderGone)) << "the sender still runs";
    if (hung) ADD_FAILURE() << "a command hung: the rest of this case says little";
  }
}

TEST(PipePorts, AJobInErrorBecauseNobodyReadPrintsWholeOnceAfterARestartWithAReaderThere) {
  for (const bool through_link : {false, true}) {
    SCOPED_TRACE(through_link ? "through a link" : "the pipe itself");
    platform::testing::ScopedMachineRoot root;
    PipePort port(root, through_link);
    const std::string content = Document(1 << 20);
    const auto document = root.path() / "document.prn";
    std::ofstream(document, std::ios::binary) << content;
    ASSERT_EQ(RunToolWithin({"add-port", "PIPE:", port.named.string()}).exit_code, 0);
    ASSERT_EQ(RunToolWithin({"add-printer", "P", "PIPE:"}).exit_code, 0);
    const auto print = RunToolWithin({"print", "P", document.string(), "--no-wait"});
    ASSERT_TRUE(print.ended && print.exit_code == 0) << print.output;
    ASSERT_TRUE(WaitUntil([] {
      return RunToolWithin({"jobs", "P"}).output.find("No such device or address") != std::string::npos;
    })) << RunToolWithin({"jobs", "P"}).output;

    PipeReader reader(port.fifo);
    const auto restart = RunToolWithin({"restart-job", "P", "1"});
    EXPECT_TRUE(restart.ended && restart.exit_code == 0) << restart.output;
    EXPECT_TRUE(WaitUntil([&] { return !reader.copies().empty() && QueueEmpty("P"); }))
        << RunToolWithin({"jobs", "P"}).output;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto copies = reader.copies();
    ASSERT_EQ(copies.size(), 1u) << "exactly one copy";
    EXPECT_TRUE(copies.front() == content) << copies.front().size() << " bytes of " << content.size();
  }
}

// Reads a pipe as a slow device would: at most 1,000 bytes a second while
// `slow` holds, then the rest at once, until the writer closes it or the bound passes.
std::string ReadSlowlyThenAtOnce(int fd, const std::atomic<bool>& slow) {
  constexpr std::size_t kSlowBytesPerSecond = 1000;
  const auto bound = Clock::now() + std::chrono::seconds(30);
  std::string copy;
  char buffer[65536];
  while (Clock::now() < bound) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const bool slowly = slow;
    const ssize_t n = read(fd, buffer, slowly ? kSlowBytesPerSecond : sizeof buffer);
    if (n == 0) break;  // the writer closed the pipe
    if (n > 0) copy.append(buffer, static_cast<std::size_t>(n));
    if (slowly) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return copy;
}

TEST(PipePorts, ADirectPrinterWhosePipeReaderTakesDataSlowlyPrintsTheWholeDocument) {
  // More than the pipe holds, so the port takes the rest only once its reader
  // emptied a page (about 4 s at this pace), longer than either time limit.
  const std::string content = Document((64u << 10) + 3464);
  struct Case {
    const char* printer;
    std::vector<std::string> limit;
  } cases[] = {
      {"NOWAIT", {"--no-wait"}},
      {"TIMEOUT", {"--timeout", "3"}},
  };
  // The cases run side by side, each on a printer and a pipe of its own.
  platform::testing::ScopedMachineRoot root;
  const auto document = root.path() / "document.prn";
  std::ofstream(document, std::ios::binary) << content;
  std::vector<int> read_ends;
  for (const auto& c : cases) {
    const auto fifo = root.path() / (std::string(c.printer) + ".fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(RunToolWithin({"add-port", std::string(c.printer) + ":", fifo.string()}).exit_code, 0);
    ASSERT_EQ(RunToolWithin({"add-printer", c.printer, std::string(c.printer) + ":", "--direct"}).exit_code, 0);
    read_ends.push_back(OpenReadEnd(fifo));
    ASSERT_GE(read_ends.back(), 0);
  }
  std::vector<BoundedRun> prints(std::size(cases));
  std::vector<std::string> copies(std::size(cases));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    threads.emplace_back([&, i] {
      std::atomic<bool> slow{true};
      std::thread reader([&] { copies[i] = ReadSlowlyThenAtOnce(read_ends[i], slow); });
      std::vector<std::string> args{"print", cases[i].printer, document.string()};
      args.insert(args.end(), cases[i].limit.begin(), cases[i].limit.end());
      prints[i] = RunToolWithin(args);
      slow = false;
      reader.join();
      close(read_ends[i]);
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].limit.front());
    EXPECT_TRUE(prints[i].ended && prints[i].exit_code == 0) << prints[i].output;
    EXPECT_TRUE(copies[i] == content) << copies[i].size() << " bytes of " << content.size() << " arrived";
    EXPECT_TRUE(WaitUntil([&] { return QueueEmpty(cases[i].printer); }))
        << RunToolWithin({"jobs", cases[i].printer}).output;
  }
}

TEST(PipePorts, ADirectPrinterWhosePipeReaderStopsIsGivenUpInWordsThatNameTheBytesItRead) {
  platform::testing::ScopedMachineRoot root;
  PipePort port(root, false);
  const auto document = root.path() / "document.prn";
  std::ofstream(document, std::ios::binary) << Document(1 << 20);
  ASSERT_EQ(RunToolWithin({"add-port", "PIPE:", port.named.string()}).exit_code, 0);
  ASSERT_EQ(RunToolWithin({"add-printer", "P", "PIPE:", "--direct"}).exit_code, 0);
  // Reads 3,000 bytes, less than a page, and nothing more: the pipe took far more.
  const int fd = OpenReadEnd(port.fifo);
  ASSERT_GE(fd, 0);
  std::atomic<bool> stop{false};
  std::string got;
  std::thread reader([&] { ReadOneWriter(fd, 3000, stop, got); });
  const auto print = RunToolWithin({"print", "P", document.string(), "--no-wait"});
  stop = true;
  reader.join();
  EXPECT_EQ(got.size(), 3000u);
  EXPECT_EQ(print.exit_code, 1) << print.output;
  EXPECT_NE(print.output.find("made no progress for 2 s (3000 bytes printed)"), std::string::npos) << print.output;
  EXPECT_EQ(BytesALaterReaderGets(port.fifo), 0u) << "what the reader had not read was not taken back";
  close(fd);
}

TEST(PipePorts, ADirectPrinterWhosePipeReaderLeavesFailsInWordsNotBySignal) {
  platform::testing::ScopedMachineRoot root;
  PipePort port(root, false);
  const auto document = root.path() / "document.prn";
  std::ofstream(document, std::ios::binary) << Document(1 << 20);
  ASSERT_EQ(RunToolWithin({"add-port", "PIPE:", port.named.string()}).exit_code, 0);
  ASSERT_EQ(RunToolWithin({"add-printer", "P", "PIPE:", "--direct"}).exit_code, 0);
  // Reads 64 KiB, then leaves while the rest is still to come.
  const int fd = OpenReadEnd(port.fifo);
  ASSERT_GE(fd, 0);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    std::string got;
    ReadOneWriter(fd, 64u << 10, stop, got);
    close(fd);
  });
  const auto print = RunToolWithin({"print", "P", document.string()});
  stop = true;
  reader.join();
  EXPECT_TRUE(print.ended) << print.output;
  EXPECT_EQ(print.exit_code, 1) << "141 is death by SIGPIPE: " << print.output;
  EXPECT_NE(print.output.find("the port stopped taking data"), std::string::npos) << print.output;
}

}  // namespace
}  // namespace pipe_ports_test
