// Despooling to each kind of port, and a port that cannot be opened.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/machine_root.h"
#include "platform/testing/loopback_listener.h"
#include "platform/tests/spooler/spooler_fixture.h"

namespace spooler_test {
namespace {

// Prints bytes as one document on printer and waits until the job is gone.
void PrintAndWait(const std::string& printer_name, const std::vector<BYTE>& bytes, const char* output = nullptr,
                  DWORD mode = 0, std::size_t chunk = 4096) {
  // An ASSERT that fails here leaves only this helper, not the test that called it, so callers
  // still check the destination themselves.
  HANDLE printer = Open(printer_name);
  DWORD job = StartDoc(printer, "test document", output, mode);
  ASSERT_NE(job, 0u) << "error " << GetLastError();
  ASSERT_TRUE(Write(printer, bytes, chunk));
  ASSERT_TRUE(EndDocPrinter(printer));
  // A printed job disappears from the queue, while one whose port fails stays there in error.
  // Waiting for an empty snapshot therefore fails for a job that is stuck.
  EXPECT_TRUE(WaitUntil([&] { return !GetJobSnapshot(printer, job); })) << "the job was printed and left the queue";
  ClosePrinter(printer);
}

struct FilePortCase {
  const char* what;
  const char* port;
  std::string mapping;          // empty: the port as it is
  const char* output_file;      // DOC_INFO's output file
  DWORD mode;
  // Called once to remove an old file and once to read the new one, so the path is worked out at
  // the time of use.
  std::function<std::filesystem::path()> destination;
};

TEST_F(SpoolerTest, FileAndMappedPortsReceiveEveryByte) {
  auto host_out = root_.path() / "host-out.prn";
  const FilePortCase cases[] = {
      {"LPT1: unmapped goes to a file in the machine root", "LPT1:", "", nullptr, 0,
       [] { return platform::MachineRoot() / "ports" / "LPT1"; }},
      {"a port mapped to a host path", "USB001:", host_out.string(), nullptr, 0, [=] { return host_out; }},
      {"a port mapped to a file of drive C:", "LPT2:", "C:\\Spool Out\\lpt2.bin", nullptr, 0,
       [] { return platform::DriveFolder('c') / "Spool Out" / "lpt2.bin"; }},
      {"FILE: writes the document's output file", "FILE:", "", "C:\\out\\doc.prn", 0,
       [] { return platform::DriveFolder('c') / "out" / "doc.prn"; }},
      {"an output file naming a port goes to that port", "FILE:", "", "LPT3", 0,
       [] { return platform::MachineRoot() / "ports" / "LPT3"; }},
      {"document mode 2 writes straight to the port", "LPT1:", "", nullptr, DI_CHANNEL_WRITE,
       [] { return platform::MachineRoot() / "ports" / "LPT1"; }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.mapping.empty()) { ASSERT_EQ(platform::SetSpoolerPort(c.port, c.mapping), ERROR_SUCCESS); }
    // Each row gets a printer of its own, from "Printer 1" to "Printer 6", so no row meets a name
    // or port left by another.
    std::string name = "Printer " + std::to_string(++n);
    AddPrinter(name, c.port);
    std::error_code ec;
    // The first and last rows share the LPT1 file, so what an earlier row left is removed first.
    // The error_code overload keeps a file that does not exist yet from throwing.
    std::filesystem::remove(c.destination(), ec);
    // Size and seed both follow n, giving 300001 to 300006 bytes, so one row's output cannot pass
    // for another's. None of these sizes is a multiple of the 5000 passed as the chunk below.
    auto bytes = Pattern(300000 + n, n);
    PrintAndWait(name, bytes, c.output_file, c.mode, 5000);
    EXPECT_EQ(ReadHostFile(c.destination()), bytes);
  }
}

TEST_F(SpoolerTest, WaitingForDespoolingRightAfterTheEndSeesTheWholeDocument) {
  // The despooler has sent what was written and waits for more while the
  // document is open; ending it and waiting at once must not find it idle.
  AddPrinter("Quick", "LPT1:");
  auto port_file = platform::MachineRoot() / "ports" / "LPT1";
  HANDLE printer = Open("Quick");
  // The race depends on timing, so it is tried 20 times, with one printer handle serving every
  // document.
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE(round);
    std::error_code ec;
    std::filesystem::remove(port_file, ec);
    // Round 1 makes 1001 bytes and round 20 makes 1020, so the second write carries only 1 to 20
    // bytes, a tail that is easily lost if the wait returns early.
    auto bytes = Pattern(1000 + round, round);
    ASSERT_NE(StartDoc(printer, "quick document"), 0u);
    ASSERT_TRUE(Write(printer, std::vector<BYTE>(bytes.begin(), bytes.begin() + 1000)));
    // Exactly 1000 bytes in the file means the despooler has caught up while the document is still
    // open. The exists check comes first because file_size throws for a missing file.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(port_file) && std::filesystem::file_size(port_file) == 1000; }));
    ASSERT_TRUE(Write(printer, std::vector<BYTE>(bytes.begin() + 1000, bytes.end())));
    ASSERT_TRUE(EndDocPrinter(printer));
    ASSERT_TRUE(platform::WaitForDespooling(20000));
    // The file is read once, without polling: WaitForDespooling alone has to guarantee that the
    // tail has arrived.
    ASSERT_EQ(ReadHostFile(port_file), bytes);
  }
  ClosePrinter(printer);
}

TEST_F(SpoolerTest, FilePortWithoutOutputFileIsRefused) {
  AddPrinter("To File", "FILE:");
  HANDLE printer = Open("To File");
  // FILE: has no destination of its own, so without an output file no job is started and the
  // returned id is 0.
  EXPECT_EQ(StartDoc(printer, "doc"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_CANCELLED);
  ClosePrinter(printer);
}

// A TCP listener on 127.0.0.1 that keeps every byte it receives.
class Listener {
 public:
  explicit Listener(std::uint16_t port = 0) {
    port_ = port;
    // With port 0 the system picks a free port. The member is passed, not the parameter, because
    // port() must later give the number really in use.
    fd_ = platform::testing::ListenOnLoopback(port_, 4, 0, true);
    if (fd_ < 0) {
      ADD_FAILURE() << "cannot listen";
      return;
    }
    // The thread serves one connection and then ends. It starts in the constructor's body, when
    // the lock, buffer and flag declared after thread_ are already built.
    thread_ = std::thread([this] {
      int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      char buffer[65536];
      ssize_t n;
      // A result of 0 means the peer closed the connection and a negative one is an error; both
      // end the loop. The lock is taken only after read returns, so received() never waits for the
      // network.
      while ((n = read(client, buffer, sizeof buffer)) > 0) {
        std::lock_guard guard(lock_);
        received_.insert(received_.end(), buffer, buffer + n);
      }
      close(client);
      // Set after the last insert, so whoever sees done() true gets the complete data from
      // received(). If accept4 fails, it stays false.
      done_ = true;
    });
  }
  ~Listener() {
    // Shutting down the listening socket wakes a thread still blocked in accept4. Without that the
    // join below would hang when no client ever connected.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    // A std::thread destroyed while joinable ends the program, and this one uses the other members
    // until it returns. It is not joinable if listening failed.
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }
  bool done() const { return done_; }
  std::vector<BYTE> received() {
    std::lock_guard guard(lock_);
    // The copy is made under the lock, so the caller's vector does not change while the thread
    // goes on appending.
    return received_;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::vector<BYTE> received_;
  std::atomic<bool> done_{false};
};

TEST_F(SpoolerTest, TcpPortDeliversEveryByteInOrder) {
  Listener listener;
  ASSERT_EQ(platform::SetSpoolerPort("NET1:", "tcp:127.0.0.1:" + std::to_string(listener.port())), ERROR_SUCCESS);
  AddPrinter("Network Printer", "NET1:", PRINTER_ATTRIBUTE_NETWORK);
  // That is 3145745 bytes. In pieces of 65533 it makes 48 full ones and a last one of 161, so the
  // pieces do not line up with the listener's 65536 byte buffer.
  auto bytes = Pattern(3 * 1024 * 1024 + 17, 7);
  PrintAndWait("Network Printer", bytes, nullptr, 0, 65536 - 3);
  // The job can leave the queue while the listener is still reading from its socket, so the bytes
  // are compared only after it has seen the close.
  ASSERT_TRUE(WaitUntil([&] { return listener.done(); })) << "the connection is closed at the end of the job";
  auto received = listener.received();
  ASSERT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes);
}

TEST_F(SpoolerTest, PortThatCannotBeOpenedKeepsTheJobInErrorUntilRestarted) {
  // A device that is not there, then a refused connection; each time the fix is
  // a new mapping and a restart, and the whole document arrives.
  ASSERT_EQ(platform::SetSpoolerPort("USB001:", "/dev/inkhost-no-such-printer"), ERROR_SUCCESS);
  AddPrinter("Usb Printer", "USB001:");
  HANDLE printer = Open("Usb Printer");
  DWORD job = StartDoc(printer, "kept");
  auto bytes = Pattern(200000, 3);
  // Writing and ending the document succeed although the port cannot be opened; the failure shows
  // only in the job's status.
  ASSERT_TRUE(Write(printer, bytes));
  ASSERT_TRUE(EndDocPrinter(printer));
  ASSERT_TRUE(WaitUntil([&] {
    auto s = GetJobSnapshot(printer, job);
    return s && (s->status & JOB_STATUS_ERROR);
  }));
  auto snapshot = GetJobSnapshot(printer, job);
  EXPECT_EQ(snapshot->size, bytes.size()) << "the job keeps its data";
  EXPECT_EQ(snapshot->pages_printed, 0u);
  EXPECT_NE(snapshot->status_text.find("no-such-printer"), std::string::npos) << snapshot->status_text;

  std::uint16_t closed_port;
  {
    // The probe finds a free port and gives it up at the end of the block, so nothing listens
    // there and a connection is refused.
    Listener probe;
    closed_port = probe.port();
  }
  ASSERT_EQ(platform::SetSpoolerPort("USB001:", "tcp:127.0.0.1:" + std::to_string(closed_port)), ERROR_SUCCESS);
  // A network port's failed tries are counted; a restart tries at once and
  // starts the count again.
  for (int restart = 0; restart < 2; ++restart) {
    ASSERT_TRUE(SetJobA(printer, job, 0, nullptr, JOB_CONTROL_RESTART));
    ASSERT_TRUE(WaitUntil([&] {
      // The snapshot that ends the wait is kept, so the text checked below belongs to the same
      // moment as the error status.
      snapshot = GetJobSnapshot(printer, job);
      return snapshot && (snapshot->status & JOB_STATUS_ERROR);
    }));
    // Both passes expect try 1; a count carried over the restart would not match in the second.
    EXPECT_NE(snapshot->status_text.find("Connection refused; try 1 failed, next try in 2 s"), std::string::npos)
        << snapshot->status_text;
  }

  // The mapping stays as it is; the only change is that something now listens on the port that
  // refused before.
  Listener listener(closed_port);
  ASSERT_TRUE(SetJobA(printer, job, 0, nullptr, JOB_CONTROL_RESTART));
  EXPECT_TRUE(WaitUntil([&] { return !GetJobSnapshot(printer, job); }));
  ASSERT_TRUE(WaitUntil([&] { return listener.done(); }));
  EXPECT_TRUE(listener.received() == bytes);
  ClosePrinter(printer);
}

TEST_F(SpoolerTest, EmptyDocumentStillOpensItsPort) {
  Listener listener;
  ASSERT_EQ(platform::SetSpoolerPort("NET1:", "tcp:127.0.0.1:" + std::to_string(listener.port())), ERROR_SUCCESS);
  auto collecting = root_.path() / "collecting.prn";
  ASSERT_EQ(platform::SetSpoolerPort("USB001:", collecting.string()), ERROR_SUCCESS);
  auto earlier = platform::DriveFolder('c') / "out" / "earlier.prn";
  std::filesystem::create_directories(earlier.parent_path());
  // The temporary stream is closed at the end of this statement, so the old text is in the file
  // before anything is printed.
  std::ofstream(earlier) << "the output file of an earlier print";
  struct Case {
    const char* what;
    const char* port;
    const char* output_file;
    std::filesystem::path file;  // empty: the TCP port
  };
  const Case cases[] = {
      {"FILE: creates the empty output file", "FILE:", "C:\\out\\empty.prn", platform::DriveFolder('c') / "out" / "empty.prn"},
      {"FILE: empties an existing output file", "FILE:", "C:\\out\\earlier.prn", earlier},
      {"a mapped port file is created", "USB001:", nullptr, collecting},
      {"a TCP port gets an empty connection", "NET1:", nullptr, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "Empty " + std::to_string(++n);
    AddPrinter(name, c.port);
    PrintAndWait(name, {}, c.output_file);
    if (c.file.empty()) {
      // The listener accepts a single connection, which is enough because only one row uses the
      // TCP port.
      EXPECT_TRUE(WaitUntil([&] { return listener.done(); })) << "a connection was opened and closed";
      EXPECT_TRUE(listener.received().empty());
    } else {
      // Existence is checked apart from the size, so a file that was never created is not taken
      // for an empty one.
      EXPECT_TRUE(std::filesystem::exists(c.file));
      EXPECT_EQ(ReadHostFile(c.file).size(), 0u);
    }
  }
}

TEST_F(SpoolerTest, MalformedPortMappingsAreRefused) {
  // The port number must be there, lie between 1 and 65535 and have nothing after it, and a
  // bracketed address needs a colon before its port. File mappings must be absolute, so a drive
  // path that climbs with ".." is refused too.
  const char* bad[] = {"tcp:", "tcp:host", "tcp:host:0", "tcp:host:65536", "tcp:host:12x", "tcp:[::1]9100",
                       "relative/path", "C:..\\..\\etc", "tcp:a b:9100"};
  for (const char* mapping : bad) {
    SCOPED_TRACE(mapping);
    EXPECT_EQ(platform::SetSpoolerPort("LPT1:", mapping), ERROR_INVALID_PARAMETER);
  }
  // Nothing is printed to these two, so only the form of the mapping is tested, not whether the
  // host can be reached.
  EXPECT_EQ(platform::SetSpoolerPort("NET2:", "tcp:[::1]:9100"), ERROR_SUCCESS);
  EXPECT_EQ(platform::SetSpoolerPort("NET3:", "tcp:printer.example:9100"), ERROR_SUCCESS);
}

}  // namespace
}  // namespace spooler_test

namespace spooler_test {
namespace {

TEST_F(SpoolerTest, PagesPrintedCountsPagesWhenTheWriterMarksThem) {
  AddPrinter("Paged", "LPT1:");
  HANDLE printer = Open("Paged");
  DWORD job = StartDoc(printer, "three pages");
  for (DWORD page = 1; page <= 3; ++page) {
    ASSERT_TRUE(StartPagePrinter(printer));
    ASSERT_TRUE(Write(printer, Pattern(10000, page)));
    ASSERT_TRUE(EndPagePrinter(printer));
    // Both counters must reach the page number while the document is still open, so page 2 begins
    // only after page 1 has been sent and counted.
    EXPECT_TRUE(WaitUntil([&] {
      auto s = GetJobSnapshot(printer, job);
      return s && s->total_pages == page && s->pages_printed == page;
    })) << "page " << page << " counted once its last byte reached the port";
  }
  ASSERT_TRUE(EndDocPrinter(printer));
  EXPECT_TRUE(WaitUntil([&] { return !GetJobSnapshot(printer, job); }));
  ClosePrinter(printer);
}

}  // namespace
}  // namespace spooler_test
