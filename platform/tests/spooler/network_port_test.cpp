// A raw TCP port counts a job printed only once the printer confirmed it (it
// closed its side after the end of the job), and a job the printer refused,
// reset or left unconfirmed is in error and tried again whole on its own,
// while the process that printed it runs. Each case prints from a process of
// its own, as a program does, against printers on loopback that misbehave.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/machine_root.h"
#include "platform/spooler/internal/port_writer.h"
#include "platform/tests/spooler/spooler_fixture.h"

namespace spooler_test {
namespace {

// Prints Pattern(args[1], 5) on printer args[0], with a confirmation time-out of
// args[2] ms, and waits until the job left the queue (60 s at most): 0 then.
INKHOST_CHILD_MAIN(print_until_gone) {
  platform::spool::SetConfirmationTimeout(std::stoi(args.at(2)));
  HANDLE printer = Open(args.at(0));
  DWORD job = StartDoc(printer, "network document");
  if (!job) return 10;
  std::ofstream(Flag("job")) << job;
  if (!Write(printer, Pattern(std::stoul(args.at(1)), 5))) return 11;
  if (!EndDocPrinter(printer)) return 12;
  // This process holds the job: its despooler tries again while it runs.
  bool gone = WaitUntil([&] { return !GetJobSnapshot(printer, job); }, 60000);
  ClosePrinter(printer);
  return gone ? 0 : 13;
}

// A printer on a loopback port that misbehaves as asked: bound but not
// listening (connections are refused) until Listen(), listening but never
// accepting until Replace() puts another printer on its port (the connections
// it held are dropped with it), and resetting its first `resets` connections
// after it read them to their end instead of closing them.
class MisbehavingPrinter {
 public:
  enum class Start { kRefusing, kNotAccepting, kAccepting };
  MisbehavingPrinter(Start start, int resets) : resets_(resets) {
    Bind();
    if (start != Start::kRefusing) Listen();
    if (start == Start::kAccepting) Accept();
  }
  ~MisbehavingPrinter() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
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
    Bind();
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
  void Bind() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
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
      int client = accept(fd_, nullptr, nullptr);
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
      close(client);
      std::lock_guard guard(lock_);
      connections_.push_back(std::move(connection));
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  int resets_;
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
  const auto document = Pattern(20010, 5);  // within what the sockets buffer: only the end waits
  const NetworkCase cases[] = {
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
