// A raw TCP port counts a job printed only once the printer has it: its
// system acknowledged every byte and the end, and it closed its side or kept
// quiet for the quiet period. A job the printer refused, reset or left
// unacknowledged is in error and tried again whole on its own, while the
// process that printed it runs. Each case prints from a process of its own,
// as a program does, against printers on loopback that misbehave.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/event_log.h"
#include "platform/machine_root.h"
#include "platform/spooler/internal/port_writer.h"
#include "platform/tests/spooler/spooler_fixture.h"

namespace spooler_test {
namespace {

// Spools Pattern(size, 5) as one document on printer, with its job id in the
// flag "job"; 0, or the child's exit status for the step that failed.
int SpoolNetworkDocument(HANDLE printer, std::size_t size, DWORD& job) {
  job = StartDoc(printer, "network document");
  if (!job) return 10;
  std::ofstream(Flag("job")) << job;
  if (!Write(printer, Pattern(size, 5))) return 11;
  if (!EndDocPrinter(printer)) return 12;
  return 0;
}

// Prints Pattern(args[1], 5) on printer args[0], with a confirmation time-out of
// args[2] ms and, when args[3] is given, a quiet period of args[3] ms for the
// printer's close, and waits until the job left the queue (120 s at most): 0 then.
INKHOST_CHILD_MAIN(print_until_gone) {
  platform::spool::SetConfirmationTimeout(std::stoi(args.at(2)));
  if (args.size() > 3) platform::spool::SetCloseQuietPeriod(std::stoi(args.at(3)));
  HANDLE printer = Open(args.at(0));
  DWORD job = 0;
  if (int failed = SpoolNetworkDocument(printer, std::stoul(args.at(1)), job)) return failed;
  // This process holds the job: its despooler tries again while it runs.
  bool gone = WaitUntil([&] { return !GetJobSnapshot(printer, job); }, 120000);
  ClosePrinter(printer);
  return gone ? 0 : 13;
}

// A printer on a loopback port that misbehaves as asked: bound but not
// listening (connections are refused) until Listen(), listening but never
// accepting until Replace() puts another printer on its port (the connections
// it held are dropped with it; its system takes in only a few kilobytes of
// each, so the rest of a job stays unacknowledged), resetting its first
// `resets` connections after it read them to their end instead of closing
// them, and closing each connection `close_after` after it read it to its end
// (never while it lives, when negative).
class MisbehavingPrinter {
 public:
  enum class Start { kRefusing, kNotAccepting, kAccepting };
  MisbehavingPrinter(Start start, int resets, std::chrono::milliseconds close_after = {})
      : resets_(resets), close_after_(close_after) {
    Bind(start == Start::kNotAccepting);
    if (start != Start::kRefusing) Listen();
    if (start == Start::kAccepting) Accept();
  }
  ~MisbehavingPrinter() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
    for (const auto& held : held_) close(held.fd);
  }
  std::uint16_t port() const { return port_; }
  void Listen() {
    if (listen(fd_, 8) != 0) ADD_FAILURE() << "cannot listen";
  }
  void Accept() {
    thread_ = std::thread([this] { Serve(); });
  }
  void Replace() {
    close(fd_);
    Bind(false);
    Listen();
    Accept();
  }
  // The bytes of each ended connection and whether the printer took it (it
  // read to the end and closed it) rather than reset it or saw it reset.
  struct Connection {
    std::vector<BYTE> bytes;
    bool taken;
  };
  std::vector<Connection> connections() {
    std::lock_guard guard(lock_);
    return connections_;
  }
  int Taken(const std::vector<BYTE>& document) {
    int copies = 0;
    for (const auto& c : connections()) copies += c.taken && c.bytes == document;
    return copies;
  }

 private:
  void Bind(bool small_buffer) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (small_buffer) {  // inherited by the connections it queues
      int size = 4096;
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "cannot bind";
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }

  void Serve() {
    while (!stop_) {
      CloseHeldConnections();
      pollfd listening{fd_, POLLIN, 0};
      if (poll(&listening, 1, 20) == 0) continue;
      int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      Connection connection{{}, false};
      char buffer[65536];
      ssize_t n;
      while ((n = read(client, buffer, sizeof buffer)) > 0) connection.bytes.insert(connection.bytes.end(), buffer, buffer + n);
      bool reset = false;
      {
        std::lock_guard guard(lock_);
        reset = resets_ > 0;
        if (reset) --resets_;
      }
      if (reset) {
        linger abort{1, 0};
        setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      }
      connection.taken = n == 0 && !reset;
      if (reset || close_after_.count() == 0) close(client);
      else held_.push_back({client, std::chrono::steady_clock::now() + close_after_});
      std::lock_guard guard(lock_);
      connections_.push_back(std::move(connection));
    }
  }

  // Closes the connections read to their end whose time to close has come.
  void CloseHeldConnections() {
    if (close_after_.count() < 0) return;
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(held_, [&](const HeldConnection& held) {
      if (held.close_at > now) return false;
      close(held.fd);
      return true;
    });
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  int resets_;
  std::chrono::milliseconds close_after_;
  struct HeldConnection {
    int fd;
    std::chrono::steady_clock::time_point close_at;
  };
  std::vector<HeldConnection> held_;  // read to their end, not yet closed (the serving thread's)
  std::vector<Connection> connections_;
};

std::int64_t StoredRetryTime(DWORD id) {
  std::int64_t retry_ms = -1;
  sqlite3* db = nullptr;
  if (sqlite3_open((platform::StateFolder() / "spool.db").c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT retry_ms FROM jobs WHERE id = ?", -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, id);
    if (sqlite3_step(s) == SQLITE_ROW) retry_ms = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return retry_ms;
}

struct NetworkCase {
  const char* what;
  MisbehavingPrinter::Start start;
  int resets;
  // What the printer does once the job showed its first failed try; empty for nothing.
  std::function<void(MisbehavingPrinter&)> after_first_failure;
  const char* first_error;  // in the job's status after the first failed try
};

TEST_F(SpoolerTest, ANetworkJobIsPrintedOnlyWhenThePrinterTookItWholeAndIsTriedAgainUntilItDoes) {
  // Within what the sockets buffer: for a printer that reads, only the end waits.
  const auto document = Pattern(20010, 5);
  const NetworkCase cases[] = {
      // Its system takes in a few kilobytes and acknowledges no more. (One that
      // took in the whole job and its end would have it, as a printer that
      // read it and keeps its side open: nothing on the wire tells them apart.)
      {"a printer that never accepts the connection, then another on its port",
       MisbehavingPrinter::Start::kNotAccepting, 0, [](MisbehavingPrinter& p) { p.Replace(); },
       "the printer did not confirm the end of the job within 1 s; try 1 failed, next try in 2 s"},
      {"a printer that resets the connection after the data, once", MisbehavingPrinter::Start::kAccepting, 1, nullptr,
       "the printer reset the connection before it confirmed the end of the job; try 1 failed, next try in 2 s"},
      // The one case that waits: refused at once, then after 2 s; taken at the third try, 6 s on.
      {"a printer that refuses connections for 5 s", MisbehavingPrinter::Start::kRefusing, 0,
       [](MisbehavingPrinter& p) {
         std::this_thread::sleep_for(std::chrono::seconds(5));
         p.Listen();
         p.Accept();
       },
       "Connection refused; try 1 failed, next try in 2 s"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    std::filesystem::remove(Flag("job"), ec);
    MisbehavingPrinter printer(c.start, c.resets);
    std::string port = "NETP" + std::to_string(++n) + ":";
    ASSERT_EQ(platform::SetSpoolerPort(port, "tcp:127.0.0.1:" + std::to_string(printer.port())), ERROR_SUCCESS);
    std::string name = "Network " + std::to_string(n);
    AddPrinter(name, port, PRINTER_ATTRIBUTE_NETWORK);
    platform::testing::ChildProcess child("print_until_gone", {name, std::to_string(document.size()), "1000"});
    DWORD job = 0;
    ASSERT_TRUE(WaitUntil([&] { return (std::ifstream(Flag("job")) >> job) && job != 0; }, 20000));
    HANDLE handle = Open(name);
    std::optional<JobSnapshot> failed;
    ASSERT_TRUE(WaitUntil([&] {
      failed = GetJobSnapshot(handle, job);
      return !failed || (failed->status & JOB_STATUS_ERROR);
    }, 20000));
    ASSERT_TRUE(failed) << "the job left the queue though the printer never took it";
    EXPECT_NE(failed->status_text.find(c.first_error), std::string::npos) << failed->status_text;
    EXPECT_EQ(printer.Taken(document), 0);
    if (c.after_first_failure) c.after_first_failure(printer);
    int code = -1;
    ASSERT_TRUE(child.WaitFor(60000, code));
    EXPECT_EQ(code, 0) << "the job was printed without a restart";
    EXPECT_FALSE(GetJobSnapshot(handle, job));
    ClosePrinter(handle);
    auto connections = printer.connections();
    EXPECT_EQ(printer.Taken(document), 1) << "the printer took the whole document once";
    for (const auto& connection : connections) {
      EXPECT_TRUE(std::equal(connection.bytes.begin(), connection.bytes.end(), document.begin()))
          << "every connection holds the document from its start";
    }
  }
}

TEST_F(SpoolerTest, APrinterThatAcknowledgedTheWholeJobGetsItOnceHoweverLateItCloses) {
  const auto document = Pattern(5000, 5);
  struct Case {
    const char* what;
    std::chrono::milliseconds close_after;
    const char* quiet_period_ms;  // of the printing process; empty for the standard one
    bool noted;                   // the event log says the printer did not close
  };
  const Case cases[] = {
      {"a printer that keeps its side open", std::chrono::milliseconds(-1), "1000", true},
      // The one case that waits: longer than the confirmation time-out, within the quiet period.
      {"a printer that closes 45 s after the last byte", std::chrono::seconds(45), "", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MisbehavingPrinter printer(MisbehavingPrinter::Start::kAccepting, 0, c.close_after);
    std::string port = "NETL" + std::to_string(++n) + ":";
    ASSERT_EQ(platform::SetSpoolerPort(port, "tcp:127.0.0.1:" + std::to_string(printer.port())), ERROR_SUCCESS);
    std::string name = "Late " + std::to_string(n);
    AddPrinter(name, port, PRINTER_ATTRIBUTE_NETWORK);
    std::vector<std::string> args{name, std::to_string(document.size()), "30000"};
    if (*c.quiet_period_ms) args.push_back(c.quiet_period_ms);
    platform::testing::ChildProcess child("print_until_gone", args);
    int code = -1;
    ASSERT_TRUE(child.WaitFor(150000, code));
    EXPECT_EQ(code, 0) << "the job left the queue printed";
    auto connections = printer.connections();
    ASSERT_EQ(connections.size(), 1u) << "one connection";
    EXPECT_TRUE(connections[0].taken && connections[0].bytes == document);
    std::string note = "on printer " + name + " counted printed: the printer did not close the connection";
    bool noted = false;
    for (const auto& record : platform::ReadEventLog())
      for (const auto& text : record.strings) noted = noted || text.find(note) != std::string::npos;
    EXPECT_EQ(noted, c.noted);
  }
}

// Prints Pattern(args[1], 5) on printer args[0], waits until its first try
// failed, and ends, leaving the job in error for the next process.
INKHOST_CHILD_MAIN(print_until_failed) {
  HANDLE printer = Open(args.at(0));
  DWORD job = 0;
  if (int failed = SpoolNetworkDocument(printer, std::stoul(args.at(1)), job)) return failed;
  bool failed = WaitUntil([&] {
    auto snapshot = GetJobSnapshot(printer, job);
    return snapshot && (snapshot->status & JOB_STATUS_ERROR);
  });
  ClosePrinter(printer);
  return failed ? 0 : 13;
}

struct StoredProgress {
  std::int64_t printed = -1;
  std::int64_t total = -1;
  std::int64_t error = -1;
  bool end_acknowledged = false;  // the printer's system has every byte and the end of the current attempt
};

StoredProgress ReadStoredProgress(DWORD id) {
  StoredProgress progress;
  sqlite3* db = nullptr;
  if (sqlite3_open((platform::StateFolder() / "spool.db").c_str(), &db) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT bytes_printed, bytes_total, error, end_acknowledged = restarts FROM jobs WHERE id = ?",
                       -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, id);
    if (sqlite3_step(s) == SQLITE_ROW) {
      progress.printed = sqlite3_column_int64(s, 0);
      progress.total = sqlite3_column_int64(s, 1);
      progress.error = sqlite3_column_int64(s, 2);
      progress.end_acknowledged = sqlite3_column_int(s, 3) != 0;
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return progress;
}

// A job cancelled once the printer acknowledged every byte and the end, while
// its close is awaited, is in the printer and prints there: it ends printed,
// and is not sent again.
TEST_F(SpoolerTest, AJobCancelledAfterThePrinterAcknowledgedItsEndEndsPrinted) {
  const auto document = Pattern(5000, 5);
  std::error_code ec;
  std::filesystem::remove(Flag("job"), ec);
  MisbehavingPrinter printer(MisbehavingPrinter::Start::kAccepting, 0, std::chrono::milliseconds(-1));
  ASSERT_EQ(platform::SetSpoolerPort("NETC:", "tcp:127.0.0.1:" + std::to_string(printer.port())), ERROR_SUCCESS);
  AddPrinter("Cancelled late", "NETC:", PRINTER_ATTRIBUTE_NETWORK);
  platform::testing::ChildProcess child("print_until_gone",
                                        {"Cancelled late", std::to_string(document.size()), "30000", "120000"});
  DWORD job = 0;
  ASSERT_TRUE(WaitUntil([&] { return (std::ifstream(Flag("job")) >> job) && job != 0; }, 20000));
  ASSERT_TRUE(WaitUntil([&] { return ReadStoredProgress(job).end_acknowledged; }, 30000));
  HANDLE handle = Open("Cancelled late");
  ASSERT_TRUE(SetJobA(handle, job, 0, nullptr, JOB_CONTROL_CANCEL));
  int code = -1;
  ASSERT_TRUE(child.WaitFor(60000, code));
  EXPECT_EQ(code, 0) << "the job left the queue";
  ClosePrinter(handle);
  platform::JobEnding ending;
  ASSERT_TRUE(platform::TakeJobEnding(job, ending));
  EXPECT_TRUE(ending.printed) << ending.reason;
  EXPECT_EQ(ending.bytes_printed, document.size());
  EXPECT_EQ(printer.connections().size(), 1u) << "one connection";
}

// Looks at the queue of printer args[0], as a program that only lists jobs
// does, until this process (its sweep took the job over) sent all of job
// args[1] again; then ends.
INKHOST_CHILD_MAIN(look_until_sent) {
  HANDLE printer = Open(args.at(0));
  const DWORD job = static_cast<DWORD>(std::stoul(args.at(1)));
  bool sent = WaitUntil([&] {
    GetJobSnapshot(printer, job);
    auto progress = ReadStoredProgress(job);
    return progress.error == 0 && progress.total > 0 && progress.printed == progress.total;
  }, 30000);
  ClosePrinter(printer);
  std::ofstream(Flag("leaving")) << 1;
  return sent ? 0 : 10;
}

TEST_F(SpoolerTest, AProcessThatOnlyLooksAtTheQueueEndsWithoutWaitingForAPrinter) {
  // The job's retry falls due in a process that only looks at the queue; its
  // printer takes the bytes in but never closes. That process ends at once:
  // well within the confirmation time-out of 30 s.
  MisbehavingPrinter printer(MisbehavingPrinter::Start::kRefusing, 0);
  ASSERT_EQ(platform::SetSpoolerPort("NETX:", "tcp:127.0.0.1:" + std::to_string(printer.port())), ERROR_SUCCESS);
  AddPrinter("Silent", "NETX:", PRINTER_ATTRIBUTE_NETWORK);
  {
    platform::testing::ChildProcess writer("print_until_failed", {"Silent", "5000"});
    ASSERT_EQ(writer.Wait(), 0);
  }
  DWORD job = 0;
  std::ifstream(Flag("job")) >> job;
  printer.Listen();  // never accepts
  platform::testing::ChildProcess looker("look_until_sent", {"Silent", std::to_string(job)});
  ASSERT_TRUE(WaitUntil([] { return std::filesystem::exists(Flag("leaving")); }, 60000));
  int code = -1;
  ASSERT_TRUE(looker.WaitFor(10000, code)) << "the process waited for the printer as it ended";
  EXPECT_EQ(code, 0);
}

TEST_F(SpoolerTest, ADocumentWrittenStraightToANetworkPortEndsWhenThePrinterConfirmedIt) {
  // Nothing is kept to send again: the writer learns at the end of the
  // document whether the printer took it.
  const auto document = Pattern(70000, 6);
  struct Case {
    const char* what;
    int resets;
    BOOL ended;
    DWORD error;
  };
  const Case cases[] = {
      {"a printer that takes the document", 0, TRUE, ERROR_SUCCESS},
      {"a printer that resets the connection after the data", 1, FALSE, WSAECONNRESET},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MisbehavingPrinter printer(MisbehavingPrinter::Start::kAccepting, c.resets);
    std::string port = "NETD" + std::to_string(++n) + ":";
    ASSERT_EQ(platform::SetSpoolerPort(port, "tcp:127.0.0.1:" + std::to_string(printer.port())), ERROR_SUCCESS);
    std::string name = "Direct " + std::to_string(n);
    AddPrinter(name, port, PRINTER_ATTRIBUTE_NETWORK);
    HANDLE handle = Open(name);
    ASSERT_NE(StartDoc(handle, "straight", nullptr, DI_CHANNEL_WRITE), 0u);
    ASSERT_TRUE(Write(handle, document, 8192));
    SetLastError(0);
    EXPECT_EQ(EndDocPrinter(handle), c.ended);
    if (!c.ended) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    ClosePrinter(handle);
    ASSERT_TRUE(WaitUntil([&] { return printer.connections().size() == 1; }));
    auto connections = printer.connections();
    EXPECT_TRUE(connections[0].bytes == document) << "the printer read the whole document";
    EXPECT_EQ(printer.Taken(document), c.resets == 0 ? 1 : 0);
  }
}

TEST_F(SpoolerTest, ErrorsOfFileAndDevicePortsWaitForARestart) {
  // The job waits in error with no try of its own; a restart prints it.
  auto folder = root_.path() / "a-folder";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(platform::SetSpoolerPort("USB002:", "/dev/inkhost-no-such-printer"), ERROR_SUCCESS);
  ASSERT_EQ(platform::SetSpoolerPort("LPT4:", folder.string()), ERROR_SUCCESS);
  int n = 0;
  for (const char* port : {"USB002:", "LPT4:"}) {
    SCOPED_TRACE(port);
    std::string name = "Local " + std::to_string(++n);
    AddPrinter(name, port);
    HANDLE printer = Open(name);
    DWORD job = StartDoc(printer, "kept");
    auto bytes = Pattern(5000, 3);
    ASSERT_TRUE(Write(printer, bytes));
    ASSERT_TRUE(EndDocPrinter(printer));
    std::optional<JobSnapshot> failed;
    ASSERT_TRUE(WaitUntil([&] {
      failed = GetJobSnapshot(printer, job);
      return failed && (failed->status & JOB_STATUS_ERROR);
    }));
    EXPECT_EQ(failed->status_text.find("try"), std::string::npos) << failed->status_text;
    EXPECT_EQ(StoredRetryTime(job), 0) << "no try of its own is due";
    auto output = root_.path() / ("out" + std::to_string(n) + ".prn");
    ASSERT_EQ(platform::SetSpoolerPort(port, output.string()), ERROR_SUCCESS);
    ASSERT_TRUE(SetJobA(printer, job, 0, nullptr, JOB_CONTROL_RESTART));
    EXPECT_TRUE(WaitUntil([&] { return !GetJobSnapshot(printer, job); }));
    EXPECT_EQ(ReadHostFile(output), bytes);
    ClosePrinter(printer);
  }
}

}  // namespace
}  // namespace spooler_test
