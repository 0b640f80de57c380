// Two writers that meet one port file, whatever names it (two port names, a
// link, a document's output file, two machine roots) and whether a printer
// queues or prints directly, take turns: each job arrives whole and unmixed,
// and a cancel takes back only its own job's bytes.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "platform/testing/previous_build.h"
#include "tools/machine/tests/background_tool.h"

namespace shared_port_file_test {
namespace {

using machine_tool::testing::HeldDocument;
using machine_tool::testing::kBoundMs;
using machine_tool::testing::ReadFile;
using machine_tool::testing::WaitUntil;
using machine_tool::testing::WriteFile;

// The machine tool started in the background on a machine root.
class ToolRun : public machine_tool::testing::BackgroundTool {
 public:
  ToolRun(const std::filesystem::path& root, const std::vector<std::string>& args)
      : BackgroundTool(InRoot(root, args)) {}

 private:
  // Makes root the child's INKHOST_ROOT.
  static const std::vector<std::string>& InRoot(const std::filesystem::path& root,
                                                const std::vector<std::string>& args) {
    platform::SetMachineRoot(root);
    return args;
  }
};

// Runs the tool to its end on a machine root and checks that it did well.
void Tool(const std::filesystem::path& root, const std::vector<std::string>& args) {
  ToolRun run(root, args);
  const auto code = run.Ended(kBoundMs);
  std::string words = "machine";
  for (const auto& word : args) words += " " + word;
  EXPECT_EQ(code, std::optional<int>(0)) << words << ": " << run.Output();
}

// A document whose every byte tells which document it is and where in it, so
// a cut, a doubled stretch or bytes of another job show.
std::string Document(char name, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i % 4 == 0) ? name : static_cast<char>((i * 7 + i / 251) & 0x7F));
  return bytes;
}

// A reading end of a pipe held open the whole time, so a writer's open always finds it.
class PipeEnd {
 public:
  explicit PipeEnd(const std::filesystem::path& fifo) : fd_(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
  ~PipeEnd() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  // Reads what is there now, up to limit bytes in all; the bytes read.
  std::size_t ReadAvailable(std::string& into, std::size_t limit = std::string::npos) {
    char buffer[65536];
    std::size_t got = 0;
    while (into.size() < limit) {
      const ssize_t n = read(fd_, buffer, std::min(sizeof buffer, limit - into.size()));
      if (n <= 0) break;
      into.append(buffer, static_cast<std::size_t>(n));
      got += static_cast<std::size_t>(n);
    }
    return got;
  }

 private:
  int fd_;
};

// Reads a pipe as fast as it is written, from every writer in turn, into one copy.
class PipeReader {
 public:
  explicit PipeReader(const std::filesystem::path& fifo) : end_(fifo) {
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{end_.fd(), POLLIN, 0};
        poll(&p, 1, 10);
        std::string part;
        if (end_.ReadAvailable(part) == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no writer: nothing to wait on
          continue;
        }
        std::lock_guard guard(lock_);
        copy_ += part;
      }
    });
  }
  ~PipeReader() {
    stop_ = true;
    thread_.join();
  }
  std::string copy() {
    std::lock_guard guard(lock_);
    return copy_;
  }

 private:
  PipeEnd end_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::string copy_;
};

// How the second job reaches the first job's port file.
enum class Meeting { kTwoPortNames, kLink, kTwoRoots, kOwnPortAsOutputFile };

const char* Describe(Meeting meeting) {
  switch (meeting) {
    case Meeting::kTwoPortNames: return "TwoPortNames";
    case Meeting::kLink: return "ALink";
    case Meeting::kTwoRoots: return "TwoRoots";
    case Meeting::kOwnPortAsOutputFile: return "ThePortsOwnFileAsOutputFile";
  }
  return "?";
}

// Two machine roots (the second used only where the case asks for it), the
// port file in a folder of its own, printer A on port PA: naming it, and the
// way the second job goes to it: printer B (printing directly, without the
// queue, where asked), or A with the file as output file.
struct SharedPort {
  SharedPort(Meeting meeting, bool pipe, bool second_direct = false)
      : port_file(files.path() / (pipe ? "port.fifo" : "port.prn")), second_root(&first) {
    if (pipe) {
      EXPECT_EQ(mkfifo(port_file.c_str(), 0600), 0);
    }
    if (meeting == Meeting::kTwoRoots) {
      other.emplace();
      second_root = &*other;
    }
    Tool(first.path(), {"add-port", "PA:", port_file.string()});
    Tool(first.path(), {"add-printer", "A", "PA:"});
    std::filesystem::path second_name = port_file;
    if (meeting == Meeting::kLink) {
      second_name = files.path() / "port.link";
      std::filesystem::create_symlink(port_file, second_name);
    }
    if (meeting == Meeting::kOwnPortAsOutputFile) {
      second_print_args = {"A", "", port_file.string()};
    } else {
      Tool(second_root->path(), {"add-port", "PB:", second_name.string()});
      std::vector<std::string> add{"add-printer", "B", "PB:"};
      if (second_direct) add.push_back("--direct");
      Tool(second_root->path(), add);
      second_print_args = {"B", ""};
    }
  }
  // The words of `machine print` for the second job.
  std::vector<std::string> SecondPrint(const std::filesystem::path& document) const {
    std::vector<std::string> args{"print"};
    args.insert(args.end(), second_print_args.begin(), second_print_args.end());
    args[2] = document.string();
    return args;
  }
  const std::filesystem::path& second() const { return second_root->path(); }

  // The port file's and the documents' folder, outside both roots (a root
  // nobody prints in); made first, so the roots go back in the order they came.
  platform::testing::ScopedMachineRoot files;
  platform::testing::ScopedMachineRoot first;
  std::optional<platform::testing::ScopedMachineRoot> other;
  std::filesystem::path port_file;
  const platform::testing::ScopedMachineRoot* second_root;
  std::vector<std::string> second_print_args;
};

struct MeetingCase {
  Meeting meeting;
  bool pipe;                   // the port file is a pipe with a reader, else a regular file
  bool second_direct = false;  // job 2's printer prints directly, without the queue
};

class TwoJobsPrintedAtOnce : public ::testing::TestWithParam<MeetingCase> {};

// Job 1 is mid-document on the port (half of it out) when job 2 starts; both
// arrive whole, one after the other.
TEST_P(TwoJobsPrintedAtOnce, EachArrivesWholeAndUnmixed) {
  const MeetingCase c = GetParam();
  SharedPort port(c.meeting, c.pipe, c.second_direct);
  std::optional<PipeReader> reader;
  if (c.pipe) reader.emplace(port.port_file);
  auto at_port = [&] { return c.pipe ? reader->copy() : ReadFile(port.port_file); };

  const std::string first = Document('a', 1u << 20);
  const std::string second = Document('b', 3u << 18);
  HeldDocument first_document(port.files.path() / "first.fifo");
  const auto second_document = port.files.path() / "second.doc";
  WriteFile(second_document, second);

  ToolRun first_print(port.first.path(), {"print", "A", first_document.path().string()});
  ASSERT_TRUE(first_document.Feed(first.substr(0, first.size() / 2)));
  ASSERT_TRUE(WaitUntil([&] { return at_port().size() >= first.size() / 2; })) << at_port().size();
  ToolRun second_print(port.second(), port.SecondPrint(second_document));
  // Time for job 2 to go to the port, were it let in now.
  second_print.Ended(1000);
  ASSERT_TRUE(first_document.Feed(first.substr(first.size() / 2)));
  first_document.Close();
  EXPECT_EQ(first_print.Ended(kBoundMs), std::optional<int>(0)) << first_print.Output();
  EXPECT_EQ(second_print.Ended(kBoundMs), std::optional<int>(0)) << second_print.Output();

  std::string got;
  WaitUntil([&] { return (got = at_port()).size() >= first.size() + second.size(); });
  const std::string expected = got.substr(0, 1) == "b" ? second + first : first + second;
  std::size_t same = 0;
  while (same < std::min(got.size(), expected.size()) && got[same] == expected[same]) ++same;
  EXPECT_TRUE(got == expected) << got.size() << " bytes of " << expected.size() << ", one job after the other up to "
                               << same;
}

// Job 1 on a pipe is paused mid-document; job 2 reaches the pipe by another
// way, and waits. Cancelling job 1 takes back none of job 2, which then
// arrives whole.
class ACancelOnASharedPipe : public ::testing::TestWithParam<Meeting> {};

TEST_P(ACancelOnASharedPipe, TakesBackOnlyItsOwnJobsBytes) {
  SharedPort port(GetParam(), true);
  PipeEnd reader(port.port_file);
  ASSERT_GE(reader.fd(), 0);
  const std::string first = Document('a', 1u << 20);  // far more than the pipe holds
  const std::string second = Document('b', 9000);
  WriteFile(port.files.path() / "first.doc", first);
  WriteFile(port.files.path() / "second.doc", second);

  // Waiting for its job, the tool holds it, and the port with it, until the job goes.
  ToolRun first_print(port.first.path(), {"print", "A", (port.files.path() / "first.doc").string()});
  std::string got;
  ASSERT_TRUE(WaitUntil([&] {
    reader.ReadAvailable(got, 64u << 10);
    return got.size() == 64u << 10;
  }));
  Tool(port.first.path(), {"pause-job", "A", "1"});
  // Whatever job 1 got into the pipe before its pause took hold is read: the pipe is empty.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  reader.ReadAvailable(got);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  reader.ReadAvailable(got);
  const std::size_t first_part = got.size();
  ASSERT_TRUE(got == first.substr(0, first_part)) << "job 1's first " << first_part << " bytes";

  ToolRun second_print(port.second(), port.SecondPrint(port.files.path() / "second.doc"));
  second_print.Ended(1000);  // time for job 2 to go into the pipe, were it let in
  Tool(port.first.path(), {"cancel-job", "A", "1"});
  EXPECT_NE(first_print.Ended(kBoundMs), std::optional<int>(0)) << first_print.Output();
  EXPECT_EQ(second_print.Ended(kBoundMs), std::optional<int>(0)) << second_print.Output();
  WaitUntil([&] {
    reader.ReadAvailable(got);
    return got.size() >= first_part + second.size();
  });
  EXPECT_EQ(got.size(), first_part + second.size());
  EXPECT_TRUE(got.substr(first_part) == second) << "job 2 arrived as " << got.size() - first_part << " bytes";
}

// Lines "A0000000", "A0000001", ... of 9 bytes each, up to size bytes.
std::string Lines(char name, std::size_t size) {
  std::string bytes;
  char line[16];
  for (std::size_t i = 0; bytes.size() < size; ++i) {
    std::snprintf(line, sizeof line, "%c%07zu\n", name, i);
    bytes += line;
  }
  bytes.resize(size);
  return bytes;
}

// The words of a command run to its end on a machine root.
std::string ToolOutput(const std::filesystem::path& root, const std::vector<std::string>& args) {
  ToolRun run(root, args);
  run.Ended(kBoundMs);
  return run.Output();
}

// What reaches the port file after job 1 of root X died there mid-document,
// and before it is taken over.
enum class Between {
  kNothing,
  kAnotherRootsJob,
  kTheRestOfTheSameDocumentFromAnotherRoot,  // bytes that go on the died attempt's as its own would
  kAProgramOutsideTheMachine,
};

// How the died attempt left the file: marked, as this build marks it, or as
// a build before marks left it (no mark of its own, its row's mark column at
// its default): the file bears no mark, or still that of another root's job
// printed before job 1.
enum class DiedAttempt { kMarked, kUnmarked, kUnmarkedAfterAnotherRootsJob };

struct TakeOverCase {
  Between between;
  DiedAttempt died = DiedAttempt::kMarked;
};

class ATakeOverOfAPortFile : public ::testing::TestWithParam<TakeOverCase> {};

constexpr const char* kAttemptMark = "user.inkhost.attempt";

// The file's mark, empty where it bears none.
std::string MarkOfFile(const std::filesystem::path& file) {
  char value[256];
  const ssize_t length = getxattr(file.c_str(), kAttemptMark, value, sizeof value);
  return length > 0 ? std::string(value, static_cast<std::size_t>(length)) : std::string();
}

// Job 1 of printer A (root X) is paused with half its document in the port
// file, and its print tool is killed. Then others may write to the file, and
// job 1 is resumed: taken over, it cuts its died attempt's copy away where
// nothing came after it, and else cuts none of their bytes away but goes
// whole after them, whichever build made the died attempt.
TEST_P(ATakeOverOfAPortFile, CutsAwayOnlyTheDiedAttemptsOwnCopy) {
  const TakeOverCase c = GetParam();
  SharedPort port(Meeting::kTwoRoots, false);
  if (c.between == Between::kTheRestOfTheSameDocumentFromAnotherRoot ||
      c.died == DiedAttempt::kUnmarkedAfterAnotherRootsJob) {
    const auto probe = port.files.path() / "probe";
    WriteFile(probe, "");
    if (setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0 && errno == ENOTSUP)
      GTEST_SKIP() << "the file system of " << probe << " keeps no user extended attributes: only a job's own bytes tell";
  }
  std::string before, mark_before;
  if (c.died == DiedAttempt::kUnmarkedAfterAnotherRootsJob) {
    before = Lines('E', 9000);
    WriteFile(port.files.path() / "earlier.doc", before);
    Tool(port.second(), port.SecondPrint(port.files.path() / "earlier.doc"));
    ASSERT_EQ(ReadFile(port.port_file), before);
    mark_before = MarkOfFile(port.port_file);
    ASSERT_FALSE(mark_before.empty());
  }
  const std::string first = Lines('A', 1179648);
  const std::size_t fed = 524288;
  HeldDocument first_document(port.files.path() / "first.fifo");
  ToolRun first_print(port.first.path(), {"print", "A", first_document.path().string()});
  ASSERT_TRUE(first_document.Feed(first.substr(0, fed)));
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(port.port_file).size() >= before.size() + fed; }));
  Tool(port.first.path(), {"pause-job", "A", "1"});
  ASSERT_TRUE(first_document.Feed(first.substr(fed)));
  first_document.Close();
  ASSERT_TRUE(WaitUntil([&] {
    const auto jobs = ToolOutput(port.first.path(), {"jobs", "A"});
    return jobs.find("spooling") == std::string::npos && jobs.find(std::to_string(first.size()) + " bytes") != std::string::npos;
  })) << "the whole document is spooled";
  first_print.Kill();
  ASSERT_EQ(ReadFile(port.port_file), before + first.substr(0, fed));
  if (c.died != DiedAttempt::kMarked) {
    if (mark_before.empty()) removexattr(port.port_file.c_str(), kAttemptMark);
    else ASSERT_EQ(setxattr(port.port_file.c_str(), kAttemptMark, mark_before.data(), mark_before.size(), 0), 0);
    ASSERT_TRUE(platform::testing::RecordAttemptAsUnmarked(port.first.path(), 1));
  }

  std::string others;
  if (c.between == Between::kAProgramOutsideTheMachine) {
    others = Lines('Z', 4000);
    std::ofstream(port.port_file, std::ios::binary | std::ios::app) << others;
  } else if (c.between != Between::kNothing) {
    others = c.between == Between::kAnotherRootsJob ? Lines('B', 9000) : first.substr(fed);
    WriteFile(port.files.path() / "second.doc", others);
    ToolRun second_print(port.second(), port.SecondPrint(port.files.path() / "second.doc"));
    EXPECT_EQ(second_print.Ended(kBoundMs), std::optional<int>(0)) << second_print.Output();
    EXPECT_NE(second_print.Output().find(std::to_string(others.size()) + " bytes printed"), std::string::npos)
        << second_print.Output();
  }
  ASSERT_EQ(ReadFile(port.port_file), before + first.substr(0, fed) + others);

  Tool(port.first.path(), {"resume-job", "A", "1"});
  EXPECT_TRUE(WaitUntil([&] { return ToolOutput(port.first.path(), {"jobs", "A"}).find("job 1") == std::string::npos; }))
      << ToolOutput(port.first.path(), {"jobs", "A"});
  const std::string got = ReadFile(port.port_file);
  const std::string expected =
      c.between == Between::kNothing ? before + first : before + first.substr(0, fed) + others + first;
  std::size_t same = 0;
  while (same < std::min(got.size(), expected.size()) && got[same] == expected[same]) ++same;
  EXPECT_TRUE(got == expected) << got.size() << " bytes of " << expected.size()
                               << (c.between == Between::kNothing
                                       ? " (job 1 whole, in place of the died attempt's copy)"
                                       : " (the died attempt's copy, the others' bytes, then job 1 whole)")
                               << ", the same up to " << same;
}

std::string TakeOverCaseName(const ::testing::TestParamInfo<TakeOverCase>& info) {
  std::string name;
  switch (info.param.between) {
    case Between::kNothing: name = "NothingSince"; break;
    case Between::kAnotherRootsJob: name = "AnotherRootsJob"; break;
    case Between::kTheRestOfTheSameDocumentFromAnotherRoot: name = "TheRestOfTheSameDocumentFromAnotherRoot"; break;
    case Between::kAProgramOutsideTheMachine: name = "AProgramOutsideTheMachine"; break;
  }
  switch (info.param.died) {
    case DiedAttempt::kMarked: break;
    case DiedAttempt::kUnmarked: name += "AfterAnUnmarkedAttempt"; break;
    case DiedAttempt::kUnmarkedAfterAnotherRootsJob: name += "AfterAnUnmarkedAttemptBehindAnotherRootsMarkedJob"; break;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Writers, ATakeOverOfAPortFile,
                         ::testing::Values(TakeOverCase{Between::kAnotherRootsJob},
                                           TakeOverCase{Between::kTheRestOfTheSameDocumentFromAnotherRoot},
                                           TakeOverCase{Between::kAProgramOutsideTheMachine},
                                           TakeOverCase{Between::kNothing, DiedAttempt::kUnmarked},
                                           TakeOverCase{Between::kNothing, DiedAttempt::kUnmarkedAfterAnotherRootsJob},
                                           TakeOverCase{Between::kTheRestOfTheSameDocumentFromAnotherRoot,
                                                        DiedAttempt::kUnmarked}),
                         TakeOverCaseName);

std::string CaseName(const ::testing::TestParamInfo<MeetingCase>& info) {
  return std::string(Describe(info.param.meeting)) + (info.param.pipe ? "OnAPipe" : "OnAFile") +
         (info.param.second_direct ? "TheSecondDirect" : "");
}

// One printer's own jobs take turns anyway: only ways through another printer or root are asked here.
INSTANTIATE_TEST_SUITE_P(Ways, TwoJobsPrintedAtOnce,
                         ::testing::Values(MeetingCase{Meeting::kTwoPortNames, false},
                                           MeetingCase{Meeting::kLink, false},
                                           MeetingCase{Meeting::kTwoRoots, false},
                                           MeetingCase{Meeting::kTwoPortNames, true},
                                           MeetingCase{Meeting::kLink, true},
                                           MeetingCase{Meeting::kTwoRoots, true},
                                           MeetingCase{Meeting::kTwoPortNames, false, true},
                                           MeetingCase{Meeting::kTwoPortNames, true, true}),
                         CaseName);

// A paused job lets the next job of its printer go, so there the output file is enough.
INSTANTIATE_TEST_SUITE_P(Ways, ACancelOnASharedPipe,
                         ::testing::Values(Meeting::kTwoPortNames, Meeting::kLink, Meeting::kTwoRoots,
                                           Meeting::kOwnPortAsOutputFile),
                         [](const ::testing::TestParamInfo<Meeting>& info) { return Describe(info.param); });

}  // namespace
}  // namespace shared_port_file_test
