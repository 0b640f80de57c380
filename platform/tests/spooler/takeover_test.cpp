// A despooler killed at chosen points of a job: the process that takes the job
// over sends it again from its first byte, so the port never holds a stretch
// of it twice or a hole inside one connection or one file; once the port has
// confirmed the last byte, or a network printer's system acknowledged every
// byte and the end, the job is gone and nobody sends it again. A network
// printer gets each document exactly once as a connection that ended cleanly:
// a connection cut by the kill before that is reset.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/machine_root.h"
#include "platform/testing/loopback_listener.h"
#include "platform/spooler/internal/despooler.h"
#include "platform/tests/spooler/spooler_fixture.h"

namespace spooler_test {
namespace {

using platform::spool::DespoolStop;

// Records of 16 bytes, each carrying its own offset twice (the second time
// inverted), so a stretch out of place says where it came from.
constexpr std::size_t kRecord = 16;

std::vector<BYTE> StampedDocument(std::size_t records) {
  std::vector<BYTE> bytes(records * kRecord);
  for (std::size_t i = 0; i < records; ++i) {
    std::uint64_t offset = i * kRecord;
    for (int b = 0; b < 8; ++b) {
      bytes[offset + b] = static_cast<BYTE>(offset >> (8 * b));
      bytes[offset + 8 + b] = static_cast<BYTE>(~offset >> (8 * b));
    }
  }
  return bytes;
}

// Empty when got is document[0, got.size()); otherwise where and how it differs.
std::string PrefixFault(const std::vector<BYTE>& got, const std::vector<BYTE>& document) {
  if (got.size() > document.size()) return "more bytes than the document: " + std::to_string(got.size());
  auto [at, unused] = std::mismatch(got.begin(), got.end(), document.begin());
  if (at == got.end()) return "";
  std::size_t position = static_cast<std::size_t>(at - got.begin());
  std::size_t record = position / kRecord * kRecord;
  std::ostringstream text;
  text << "differs at byte " << position;
  if (record + 8 <= got.size()) {
    std::uint64_t stamped = 0;
    for (int b = 7; b >= 0; --b) stamped = (stamped << 8) | got[record + b];
    text << ": the record there is stamped " << stamped << " (expected " << record << ")";
  }
  return text.str();
}

DespoolStop StopNamed(const std::string& name) {
  if (name == "before-first-byte") return DespoolStop::kBeforeFirstByte;
  if (name == "mid-document") return DespoolStop::kMidDocument;
  if (name == "after-last-byte") return DespoolStop::kLastByteSent;
  if (name == "end-unacknowledged") return DespoolStop::kEndUnacknowledged;
  if (name == "end-acknowledged") return DespoolStop::kEndAcknowledged;
  if (name == "before-end") return DespoolStop::kBeforeEnd;
  return DespoolStop::kNever;
}

// Spools a stamped document of args[2] records to printer args[0] (output file
// args[3] unless "-") while the printer is held, so that despooling starts on
// the whole document; then lets the printer go unless args[4] is "hold", and
// despools here. Stops itself at point args[1].
INKHOST_CHILD_MAIN(despool_stamped) {
  platform::spool::StopDespoolingAt(StopNamed(args.at(1)));
  HANDLE printer = nullptr;
  if (!OpenPrinterA(args.at(0).c_str(), &printer, nullptr)) return 10;
  if (!SetPrinterA(printer, 0, nullptr, PRINTER_CONTROL_PAUSE)) return 14;
  const char* output = args.at(3) == "-" ? nullptr : args.at(3).c_str();
  DWORD job = StartDoc(printer, "stamped", output);
  if (!job) return 11;
  std::ofstream(Flag("job")) << job;
  if (!Write(printer, StampedDocument(std::stoul(args.at(2))), 65536)) return 12;
  if (!EndDocPrinter(printer)) return 13;
  std::ofstream(Flag("spooled")) << 1;
  // The held despooler looks at the ended document before the printer goes
  // on, so that it starts on the whole document.
  platform::WaitForDespooling(60000);
  if (args.at(4) != "hold" && !SetPrinterA(printer, 0, nullptr, PRINTER_CONTROL_RESUME)) return 15;
  ClosePrinter(printer);
  platform::WaitForDespooling(60000);
  return 0;
}

bool Stopped(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
}

struct StoredJob {
  std::int64_t restarts = -1;
  std::int64_t bytes_printed = -1;
  std::int64_t bytes_total = -1;
  std::int64_t error = 0;
  std::string error_text;
};

StoredJob ReadStoredJob(DWORD id) {
  StoredJob job;
  sqlite3* db = nullptr;
  if (sqlite3_open((platform::StateFolder() / "spool.db").c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT restarts, bytes_printed, bytes_total, error, error_text FROM jobs WHERE id = ?", -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, id);
    if (sqlite3_step(s) == SQLITE_ROW) {
      job.restarts = sqlite3_column_int64(s, 0);
      job.bytes_printed = sqlite3_column_int64(s, 1);
      job.bytes_total = sqlite3_column_int64(s, 2);
      job.error = sqlite3_column_int64(s, 3);
      auto* text = sqlite3_column_text(s, 4);
      job.error_text = text ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return job;
}

// How a printer behaves besides taking its bytes slowly.
enum class SinkKind {
  kClosing,          // closes each connection once it ended
  kKeepingOpen,      // never closes its side while it lives
  kStoppingHalfway,  // stops reading its first connection halfway until Resume()
};

// A raw port printer on 127.0.0.1 that takes its bytes slowly, one connection
// after the other, keeps what each connection brought and whether it ended
// cleanly (a whole job) or was reset, and behaves as its kind says.
class SlowSink {
 public:
  explicit SlowSink(SinkKind kind = SinkKind::kClosing, std::size_t document_size = 0)
      : kind_(kind), stop_reading_at_(document_size / 2) {
    fd_ = platform::testing::ListenOnLoopback(port_, 4, 65536);
    if (fd_ < 0) {
      ADD_FAILURE() << "cannot listen";
      return;
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~SlowSink() {
    stop_ = true;
    Resume();
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
    for (int fd : held_) close(fd);
  }
  std::uint16_t port() const { return port_; }
  // A sink that stopped reading goes on.
  void Resume() {
    std::lock_guard guard(lock_);
    resumed_ = true;
    resume_.notify_all();
  }
  // The bytes of each connection so far, and how many connections ended.
  std::vector<std::vector<BYTE>> connections() {
    std::lock_guard guard(lock_);
    return connections_;
  }
  // Whether each ended connection ended cleanly.
  std::vector<bool> clean() {
    std::lock_guard guard(lock_);
    return clean_;
  }
  std::size_t ended() {
    std::lock_guard guard(lock_);
    return ended_;
  }
  std::size_t FirstConnectionSize() {
    std::lock_guard guard(lock_);
    return connections_.empty() ? 0 : connections_.front().size();
  }

 private:
  void Serve() {
    while (!stop_) {
      int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      bool first;
      {
        std::lock_guard guard(lock_);
        first = connections_.empty();
        connections_.emplace_back();
      }
      char buffer[65536];
      ssize_t n;
      while ((n = read(client, buffer, sizeof buffer)) > 0) {
        {
          std::unique_lock guard(lock_);
          connections_.back().insert(connections_.back().end(), buffer, buffer + n);
          if (first && kind_ == SinkKind::kStoppingHalfway && connections_.back().size() >= stop_reading_at_)
            resume_.wait(guard, [&] { return resumed_; });
        }
        std::this_thread::sleep_for(std::chrono::microseconds(250));
      }
      if (kind_ == SinkKind::kKeepingOpen && n == 0) held_.push_back(client);
      else close(client);
      std::lock_guard guard(lock_);
      clean_.push_back(n == 0);
      ++ended_;
    }
  }

  SinkKind kind_;
  std::size_t stop_reading_at_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable resume_;
  bool resumed_ = false;
  std::vector<int> held_;  // connections kept open (the serving thread's)
  std::vector<std::vector<BYTE>> connections_;
  std::vector<bool> clean_;
  std::size_t ended_ = 0;
};

enum class PortKind { kTcp, kCollectingFile, kDocumentFile };

struct KillPoint {
  const char* what;
  PortKind port;
  // Where the despooler is killed: a point it stops itself at, a share of the
  // document the sink received (by time, not by the despooler's help), or,
  // with neither, after spooling to a paused printer (the port never opened).
  const char* stop;
  double sink_share;
  bool port_opened;  // whether the killed attempt opened the port
  std::size_t records = 65536;  // 1 MiB
  bool printed = false;  // the port confirmed the last byte before the kill: the job is gone
  SinkKind sink = SinkKind::kClosing;
};

class TakeoverTest : public SpoolerTest {
 protected:
  // Runs the child until the kill point and kills it; what went wrong when it
  // never got there, empty otherwise.
  std::string KillAt(const KillPoint& point, const std::string& printer, std::size_t records, const std::string& output,
              SlowSink* sink, std::size_t document_size) {
    bool hold = point.stop == nullptr && point.sink_share == 0;
    platform::testing::ChildProcess child("despool_stamped", {printer, point.stop ? point.stop : "never",
                                                              std::to_string(records), output, hold ? "hold" : "go"});
    bool reached;
    if (point.stop) {
      reached = WaitUntil([&] { return Stopped(child.pid()); }, 20000);
    } else if (point.sink_share > 0) {
      auto wanted = static_cast<std::size_t>(point.sink_share * static_cast<double>(document_size));
      reached = WaitUntil([&] { return sink->FirstConnectionSize() >= wanted; }, 20000);
    } else {
      reached = WaitUntil([] { return std::filesystem::exists(Flag("spooled")); }, 20000);
    }
    std::string fault;
    if (!reached) {
      int code = -1;
      bool ended = child.WaitFor(0, code);
      DWORD job = 0;
      std::ifstream(Flag("job")) >> job;
      auto stored = ReadStoredJob(job);
      fault = "the child never reached the kill point; " +
              (ended ? "it ended with " + std::to_string(code) : std::string("it still runs")) + "; job " +
              std::to_string(job) + " restarts " + std::to_string(stored.restarts) + ", printed " +
              std::to_string(stored.bytes_printed) + " of " + std::to_string(stored.bytes_total) + ", error " +
              std::to_string(stored.error) + " " + stored.error_text;
    }
    // Held before the kill, so the takeover below starts paused and its
    // first records can be looked at.
    HANDLE handle = Open(printer);
    SetPrinterA(handle, 0, nullptr, PRINTER_CONTROL_PAUSE);
    ClosePrinter(handle);
    child.Kill();
    child.Wait();
    if (sink) sink->Resume();
    return fault;
  }

  // Takes the job over (the printer is held), checks what the takeover
  // recorded, then lets it print and waits until it is gone.
  void TakeOverAndPrint(const KillPoint& point, const std::string& printer, std::size_t document_size) {
    DWORD job = 0;
    std::ifstream(Flag("job")) >> job;
    ASSERT_NE(job, 0u);
    HANDLE handle = Open(printer);  // opening sweeps: it starts the sender, which takes the job over
    if (point.printed) {
      EXPECT_FALSE(GetJobSnapshot(handle, job)) << "a job whose port confirmed its last byte is not sent again";
      ASSERT_TRUE(SetPrinterA(handle, 0, nullptr, PRINTER_CONTROL_RESUME));
      ClosePrinter(handle);
      return;
    }
    const std::int64_t restarts = point.port_opened ? 1 : 0;
    EXPECT_TRUE(WaitUntil([&] { return ReadStoredJob(job).restarts == restarts; }, 20000));
    auto stored = ReadStoredJob(job);
    EXPECT_EQ(stored.restarts, restarts) << "a takeover after the port was opened is one restart";
    EXPECT_EQ(stored.bytes_total, static_cast<std::int64_t>(document_size));
    auto snapshot = GetJobSnapshot(handle, job);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->pages_printed, 0u) << "the printed count starts again from 0";
    ASSERT_TRUE(SetPrinterA(handle, 0, nullptr, PRINTER_CONTROL_RESUME));
    EXPECT_TRUE(WaitUntil([&] { return !GetJobSnapshot(handle, job); }, 60000)) << "the job was printed";
    ClosePrinter(handle);
  }

  void ClearFlags() {
    std::error_code ec;
    std::filesystem::remove(Flag("job"), ec);
    std::filesystem::remove(Flag("spooled"), ec);
  }
};

TEST_F(TakeoverTest, TcpPortGetsTheWholeJobOnANewConnectionAfterItsDespoolerIsKilled) {
  // Kills by the sink's count need a document well beyond what the sender's
  // socket buffers hold (up to 4 MiB here), or the despooler is done first.
  constexpr std::size_t kLarge = 8 * 65536;  // 8 MiB
  const KillPoint points[] = {
      {"spooled to a paused printer, port never opened", PortKind::kTcp, nullptr, 0, false},
      {"port opened, before the first byte", PortKind::kTcp, "before-first-byte", 0, true},
      {"an eighth of the document received", PortKind::kTcp, nullptr, 1.0 / 8, true, kLarge},
      {"a third of the document received", PortKind::kTcp, nullptr, 1.0 / 3, true, kLarge},
      {"after a part was sent", PortKind::kTcp, "mid-document", 0, true},
      {"after the last byte was sent, before the printer confirmed it", PortKind::kTcp, "after-last-byte", 0, true},
      {"after the printer confirmed the last byte", PortKind::kTcp, "before-end", 0, true, 65536, true},
      // The printer's system holds every byte and the end: it has the job.
      {"waiting for the close of a printer that keeps its side open", PortKind::kTcp, "end-acknowledged", 0, true,
       65536, true, SinkKind::kKeepingOpen},
      // Bytes still queued: the killed connection is reset before its end.
      {"after the end was sent to a printer that stopped reading halfway", PortKind::kTcp, "end-unacknowledged", 0,
       true, 65536, false, SinkKind::kStoppingHalfway},
  };
  int n = 0;
  std::size_t connections_checked = 0;
  for (const auto& point : points) {
    SCOPED_TRACE(point.what);
    ClearFlags();
    auto document = StampedDocument(point.records);
    SlowSink sink(point.sink, document.size());
    std::string port = "NET" + std::to_string(++n) + ":";
    ASSERT_EQ(platform::SetSpoolerPort(port, "tcp:127.0.0.1:" + std::to_string(sink.port())), ERROR_SUCCESS);
    std::string printer = "Network " + std::to_string(n);
    AddPrinter(printer, port, PRINTER_ATTRIBUTE_NETWORK);
    ASSERT_EQ("", KillAt(point, printer, point.records, "-", &sink, document.size()));
    TakeOverAndPrint(point, printer, document.size());
    std::size_t expected = point.port_opened && !point.printed ? 2 : 1;
    ASSERT_TRUE(WaitUntil([&] { return sink.ended() == expected; }, 30000))
        << sink.ended() << " connections ended, " << sink.connections().size() << " accepted";
    auto connections = sink.connections();
    auto clean = sink.clean();
    ASSERT_EQ(connections.size(), expected) << "one connection per attempt";
    for (std::size_t i = 0; i < connections.size(); ++i) {
      EXPECT_EQ(PrefixFault(connections[i], document), "") << "connection " << i + 1 << " of " << connections.size();
      EXPECT_EQ(clean[i], i + 1 == connections.size())
          << "connection " << i + 1 << " of " << connections.size() << ": only the last one ends as a whole job";
    }
    EXPECT_EQ(connections.back().size(), document.size()) << "the last connection holds the whole document";
    connections_checked += connections.size();
  }
  RecordProperty("connections_checked", static_cast<int>(connections_checked));
  std::printf("%zu kill points, %zu connections checked\n", std::size(points), connections_checked);
}

TEST_F(TakeoverTest, FilePortsHoldTheJobExactlyOnceAfterItsDespoolerIsKilled) {
  constexpr std::size_t kRecords = 3 * 65536 + 4099;  // a little over 3 MiB: several sends
  auto document = StampedDocument(kRecords);
  auto earlier = Pattern(5000, 3);
  const KillPoint points[] = {
      {"collecting file: spooled to a paused printer", PortKind::kCollectingFile, nullptr, 0, false},
      {"collecting file: before the first byte", PortKind::kCollectingFile, "before-first-byte", 0, true},
      {"collecting file: after a part was written", PortKind::kCollectingFile, "mid-document", 0, true},
      {"collecting file: after the last byte, before the job left the database", PortKind::kCollectingFile,
       "after-last-byte", 0, true},
      {"collecting file: after the job left the database", PortKind::kCollectingFile, "before-end", 0, true, 65536, true},
      {"document file: before the first byte", PortKind::kDocumentFile, "before-first-byte", 0, true},
      {"document file: after a part was written", PortKind::kDocumentFile, "mid-document", 0, true},
      {"document file: after the last byte, before the job left the database", PortKind::kDocumentFile,
       "after-last-byte", 0, true},
      {"document file: after the job left the database", PortKind::kDocumentFile, "before-end", 0, true, 65536, true},
  };
  int n = 0;
  for (const auto& point : points) {
    SCOPED_TRACE(point.what);
    ClearFlags();
    std::string printer = "Local " + std::to_string(++n);
    std::filesystem::path file;
    std::string output = "-";
    std::vector<BYTE> before;
    if (point.port == PortKind::kCollectingFile) {
      // A port mapped to a host file that already holds an earlier job.
      std::string port = "COLLECT" + std::to_string(n) + ":";
      file = root_.path() / ("collect" + std::to_string(n) + ".prn");
      ASSERT_EQ(platform::SetSpoolerPort(port, file.string()), ERROR_SUCCESS);
      AddPrinter(printer, port);
      HANDLE handle = Open(printer);
      DWORD job = StartDoc(handle, "earlier");
      ASSERT_TRUE(Write(handle, earlier));
      ASSERT_TRUE(EndDocPrinter(handle));
      ASSERT_TRUE(WaitUntil([&] { return !GetJobSnapshot(handle, job); }));
      ClosePrinter(handle);
      before = earlier;
      ASSERT_EQ(ReadHostFile(file), before);
    } else {
      AddPrinter(printer, "FILE:");
      output = "C:\\out\\stamped" + std::to_string(n) + ".prn";
      file = platform::DriveFolder('c') / "out" / ("stamped" + std::to_string(n) + ".prn");
    }
    ASSERT_EQ("", KillAt(point, printer, kRecords, output, nullptr, document.size()));
    TakeOverAndPrint(point, printer, document.size());
    auto got = ReadHostFile(file);
    ASSERT_GE(got.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), got.begin())) << "the earlier job stays intact";
    std::vector<BYTE> job(got.begin() + static_cast<std::ptrdiff_t>(before.size()), got.end());
    EXPECT_EQ(PrefixFault(job, document), "");
    EXPECT_EQ(job.size(), document.size()) << "the job appears exactly once";
  }
}

}  // namespace
}  // namespace spooler_test

namespace spooler_test {
namespace {

TEST_F(TakeoverTest, AnotherPrintersJobWaitsUntilAnAttemptThatDiedInTheSameFileIsWrittenAgain) {
  // Two printers share LPT1:, a file that collects job after job. The first
  // one's despooler dies mid-document; the second one's job must not go into
  // the file before the first is cut back and written again, or the cut
  // would take it away.
  AddPrinter("First", "LPT1:");
  AddPrinter("Second", "LPT1:");
  auto port_file = platform::MachineRoot() / "ports" / "LPT1";
  constexpr std::size_t kRecords = 3 * 65536 + 11;
  auto document = StampedDocument(kRecords);
  ClearFlags();
  const KillPoint point{"after a part was written", PortKind::kCollectingFile, "mid-document", 0, true, kRecords};
  ASSERT_EQ("", KillAt(point, "First", kRecords, "-", nullptr, document.size()));  // leaves "First" held
  auto partial = ReadHostFile(port_file).size();
  ASSERT_GT(partial, 0u);
  ASSERT_LT(partial, document.size());

  HANDLE second = Open("Second");  // sweeps: the sender it starts takes the first job over, held
  DWORD job = StartDoc(second, "second");
  auto bytes = Pattern(20000, 4);
  ASSERT_TRUE(Write(second, bytes));
  ASSERT_TRUE(EndDocPrinter(second));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ReadHostFile(port_file).size(), partial) << "the second job waits for the first one's new attempt";

  HANDLE first = Open("First");
  ASSERT_TRUE(SetPrinterA(first, 0, nullptr, PRINTER_CONTROL_RESUME));
  EXPECT_TRUE(WaitUntil([&] { return !GetJobSnapshot(second, job); }, 30000));
  auto got = ReadHostFile(port_file);
  ASSERT_EQ(got.size(), document.size() + bytes.size());
  EXPECT_EQ(PrefixFault(std::vector<BYTE>(got.begin(), got.begin() + document.size()), document), "");
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), got.begin() + document.size())) << "then the second job, whole";
  ClosePrinter(first);
  ClosePrinter(second);
}

}  // namespace
}  // namespace spooler_test

namespace spooler_test {
namespace {

TEST_F(TakeoverTest, AJobThatWaitsForAnAttemptThatDiedInItsPortFileSaysWhichJobComesFirst) {
  // As above: the second printer's job waits in the shared file for the
  // first one's killed job, which is held; the wait names that job.
  AddPrinter("First", "LPT1:");
  AddPrinter("Second", "LPT1:");
  constexpr std::size_t kRecords = 3 * 65536 + 11;
  auto document = StampedDocument(kRecords);
  ClearFlags();
  const KillPoint point{"after a part was written", PortKind::kCollectingFile, "mid-document", 0, true, kRecords};
  ASSERT_EQ("", KillAt(point, "First", kRecords, "-", nullptr, document.size()));  // leaves "First" held
  DWORD cut_off = 0;
  std::ifstream(Flag("job")) >> cut_off;
  ASSERT_NE(cut_off, 0u);

  HANDLE second = Open("Second");
  DWORD job = StartDoc(second, "second");
  ASSERT_TRUE(Write(second, Pattern(20000, 4)));
  ASSERT_TRUE(EndDocPrinter(second));
  const std::string words = "job " + std::to_string(cut_off) + ", cut off, is sent again first";
  std::optional<JobSnapshot> seen;
  EXPECT_TRUE(WaitUntil([&] { return (seen = GetJobSnapshot(second, job)) && seen->status_text == words; }, 10000))
      << (seen ? seen->status_text : std::string("the job is gone"));
  EXPECT_EQ(seen ? seen->status & JOB_STATUS_ERROR : 0u, 0u);

  HANDLE first = Open("First");
  ASSERT_TRUE(SetPrinterA(first, 0, nullptr, PRINTER_CONTROL_RESUME));
  EXPECT_TRUE(WaitUntil([&] { return !GetJobSnapshot(second, job); }, 30000));
  ClosePrinter(first);
  ClosePrinter(second);
}

TEST_F(TakeoverTest, WaitingForAllDespoolingPrintsWhatAKilledProcessLeftWhole) {
  // The killed process had ended its document and was sending it: nobody else
  // has opened the printer since, so only the wait itself can take it over.
  AddPrinter("Local", "LPT1:");
  auto port_file = platform::MachineRoot() / "ports" / "LPT1";
  constexpr std::size_t kRecords = 3 * 65536 + 11;
  auto document = StampedDocument(kRecords);
  ClearFlags();
  platform::testing::ChildProcess child("despool_stamped", {"Local", "mid-document", std::to_string(kRecords), "-", "go"});
  ASSERT_TRUE(WaitUntil([&] { return Stopped(child.pid()); }, 20000)) << "the child never reached the kill point";
  child.Kill();
  child.Wait();
  ASSERT_LT(ReadHostFile(port_file).size(), document.size());

  EXPECT_TRUE(platform::WaitForAllDespooling(60000));
  auto got = ReadHostFile(port_file);
  EXPECT_EQ(got.size(), document.size()) << "the document reached the port whole, once";
  EXPECT_EQ(PrefixFault(got, document), "");
}

}  // namespace
}  // namespace spooler_test

namespace spooler_test {
namespace {

// Starts a document on printer args[0], stopping itself once its spool file
// exists and before it holds the file's lock; then writes args[1] records,
// ends the document and despools it here.
INKHOST_CHILD_MAIN(stopped_while_creating) {
  platform::spool::StopDespoolingAt(DespoolStop::kSpoolFileCreated);
  HANDLE printer = nullptr;
  if (!OpenPrinterA(args.at(0).c_str(), &printer, nullptr)) return 10;
  if (!StartDoc(printer, "created")) return 11;
  if (!Write(printer, StampedDocument(std::stoul(args.at(1))), 65536)) return 12;
  if (!EndDocPrinter(printer)) return 13;
  ClosePrinter(printer);
  return platform::WaitForDespooling(60000) ? 0 : 14;
}

TEST_F(TakeoverTest, AJobWhoseWriterIsStillCreatingItIsNotTakenForOneWhoseWriterDied) {
  // Another process sweeps while the writer has created the spool file but
  // not yet locked it: the sweep must leave the new job alone.
  AddPrinter("Local", "LPT1:");
  auto port_file = platform::MachineRoot() / "ports" / "LPT1";
  constexpr std::size_t kRecords = 65536 + 5;
  platform::testing::ChildProcess child("stopped_while_creating", {"Local", std::to_string(kRecords)});
  ASSERT_TRUE(WaitUntil([&] { return Stopped(child.pid()); }, 20000)) << "the writer never reached the stop";
  ClosePrinter(Open("Local"));  // opening a printer sweeps the jobs at once
  kill(child.pid(), SIGCONT);
  EXPECT_EQ(child.Wait(), 0) << "the writer lost its document";
  EXPECT_TRUE(platform::WaitForAllDespooling(60000));
  auto got = ReadHostFile(port_file);
  EXPECT_EQ(got.size(), kRecords * kRecord) << "the document reached the port whole, once";
  EXPECT_EQ(PrefixFault(got, StampedDocument(kRecords)), "");
  for (const auto& entry : std::filesystem::directory_iterator(platform::SpoolFolder())) {
    const auto extension = entry.path().extension();
    EXPECT_TRUE(extension != ".spl" && extension != ".new") << "left in the spool folder: " << entry.path();
  }
}

}  // namespace
}  // namespace spooler_test
