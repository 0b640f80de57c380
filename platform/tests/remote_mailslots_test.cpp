// Mailslots between two machine roots of this host, each with an address of its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/host_table.h"
#include "platform/last_error.h"
#include "platform/mailslots/mailslots.h"
#include "platform/mailslots/remote_header.h"
#include "platform/mailslots/remote_sockets.h"
#include "platform/machine_root.h"
#include "platform/network_address.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/testing/private_network.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::ScopedMachineRoot;

// A base port of this test program's own, so that test programs running at once do not meet.
std::uint16_t test_base_port() { return static_cast<std::uint16_t>(20000 + getpid() % 40000); }

// Reads one message from its mailslot and exits with 0 when it is the text expected.
INKHOST_CHILD_MAIN(remote_mailslot_reader) {
  // The mailslot is made before the event is opened and set, so a parent woken by the event knows
  // the name already has a reader. The read timeout of 20000 ms bounds the child's life when no
  // message comes. The exit codes tell the failures apart: 2 for setup, 3 for a failed or
  // timed-out read, 4 for the wrong text.
  HANDLE slot = CreateMailslotA(("\\\\.\\mailslot\\" + args.at(0)).c_str(), 0, 20000, nullptr);
  // This opens the event and never creates it, so the parent has to create it before it starts the
  // child.
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, "remote-reader-ready");
  if (slot == INVALID_HANDLE_VALUE || !ready) return 2;
  SetEvent(ready);
  char buffer[512];
  DWORD got = 0;
  if (!ReadFile(slot, buffer, sizeof buffer, &got, nullptr)) return 3;
  return std::string(buffer, got) == args.at(1) ? 0 : 4;
}

class RemoteMailslotTest : public ::testing::Test {
 protected:
  // A network of its own where the host allows one; loopback addresses otherwise.
  static void SetUpTestSuite() { in_private_network_ = platform::testing::EnterPrivateNetwork(); }
  static inline bool in_private_network_ = false;

  // Only A gets a host entry, so the cases send by host name from A to B and not back. The entry
  // is added before B has an address: it holds B's root path, and the address set afterwards is
  // still the one that A's writers reach.
  void SetUp() override {
    platform::SetMachineRoot(a_.path());
    ASSERT_TRUE(platform::SetMachineAddress("127.0.0.2"));
    // Both roots share one base port, so the same mailslot name gives the same port on each and
    // only the addresses keep them apart. The base is 20000 plus the process id modulo 40000, so
    // id 45000 gives 25000. A child process has another id and would work out another base, so it
    // must not call test_base_port() itself.
    ASSERT_TRUE(platform::SetMailslotBasePort(test_base_port()));
    ASSERT_TRUE(platform::SetMachineComputerName("HOSTA"));
    ASSERT_EQ(platform::AddHost("HOSTB", b_.path()), ERROR_SUCCESS);
    platform::SetMachineRoot(b_.path());
    ASSERT_TRUE(platform::SetMachineAddress("127.0.0.3"));
    ASSERT_TRUE(platform::SetMailslotBasePort(test_base_port()));
    ASSERT_TRUE(platform::SetMachineComputerName("HOSTB"));
  }

  ScopedMachineRoot a_;
  ScopedMachineRoot b_;
};

TEST_F(RemoteMailslotTest, TheCasesSeeOnlyTheirOwnLoopbackWhereTheHostAllows) {
  if (!in_private_network_) GTEST_SKIP() << "this host gives no network namespace; the cases use loopback addresses";
  std::vector<std::string> interfaces;
  if (auto* list = if_nameindex()) {
    // The array from if_nameindex ends with an entry whose if_name is null. If the call fails, the
    // vector stays empty and the comparison below fails.
    for (auto* entry = list; entry->if_name; ++entry) interfaces.push_back(entry->if_name);
    if_freenameindex(list);
  }
  EXPECT_EQ(interfaces, std::vector<std::string>{"lo"});
}

TEST_F(RemoteMailslotTest, AMessageFromRootAReachesRootBsReader) {
  platform::SetMachineRoot(b_.path());
  // The event resets itself when a wait succeeds (the second argument is FALSE), which lets it
  // serve both readers: the second wait cannot be satisfied by the first reader's signal. It is
  // created while B is current, as is the child that opens it.
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "remote-reader-ready");
  ChildProcess reader("remote_mailslot_reader", {"QUARN\\KLRR\\WARDEX", "request from A"});
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);

  platform::SetMachineRoot(a_.path());
  // The path is in lower case while the reader made its name in upper case, so this also checks
  // that names match regardless of case across machines.
  HANDLE writer = CreateFileA("\\\\HOSTB\\mailslot\\quarn\\klrr\\wardex", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();
  std::string message = "request from A";
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer, message.data(), static_cast<DWORD>(message.size()), &written, nullptr));
  EXPECT_EQ(written, message.size());
  // Waiting for the reader to exit also makes sure its mailslot is closed before the next write,
  // which is meant to find no reader.
  EXPECT_EQ(reader.Wait(), 0);
  // Nobody reads there any more: a remote write still succeeds.
  EXPECT_TRUE(WriteFile(writer, message.data(), static_cast<DWORD>(message.size()), &written, nullptr));
  // A new reader of the name gets the next message of the same writer.
  platform::SetMachineRoot(b_.path());
  // This reader takes a single message and exits with 4 on any other text, so it also shows that
  // the message written while nobody was reading was not kept for it.
  ChildProcess second_reader("remote_mailslot_reader", {"QUARN\\KLRR\\WARDEX", "second request"});
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  platform::SetMachineRoot(a_.path());
  message = "second request";
  EXPECT_TRUE(WriteFile(writer, message.data(), static_cast<DWORD>(message.size()), &written, nullptr));
  EXPECT_EQ(second_reader.Wait(), 0);
  CloseHandle(writer);
  CloseHandle(ready);

  // A is current here and its host table has no HOSTC, so the open itself fails, before any write.
  EXPECT_EQ(CreateFileA("\\\\HOSTC\\mailslot\\X", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
}

// A writer opened for each message, as the agent and its clients write:
// after the first, no socket is made; and a host that moves (the table names
// another root for it) gets the next message at its new address.
TEST_F(RemoteMailslotTest, WritersOpenedPerMessageReuseOneSocketAndFollowTheHostTable) {
  // A third root has the same mailslot name at its own address. No host entry points to it until
  // the AddHost call further down, so until then HOSTB means B.
  ScopedMachineRoot c;
  platform::SetMachineRoot(c.path());
  ASSERT_TRUE(platform::SetMachineAddress("127.0.0.4"));
  ASSERT_TRUE(platform::SetMailslotBasePort(test_base_port()));
  HANDLE moved_slot = CreateMailslotA("\\\\.\\mailslot\\BENCH\\ECHO", 0, 5000, nullptr);
  ASSERT_NE(moved_slot, INVALID_HANDLE_VALUE);
  platform::SetMachineRoot(b_.path());
  HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\BENCH\\ECHO", 0, 5000, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  platform::SetMachineRoot(a_.path());
  const auto write_once = [](const std::string& message) {
    HANDLE writer = CreateFileA("\\\\HOSTB\\mailslot\\BENCH\\ECHO", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writer == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(writer, message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
    CloseHandle(writer);
    return ok && written == message.size();
  };
  const auto read_one = [](HANDLE from) {
    char buffer[64];
    DWORD got = 0;
    return ReadFile(from, buffer, sizeof buffer, &got, nullptr) ? std::string(buffer, got) : std::string("(nothing)");
  };
  ASSERT_TRUE(write_once("first"));
  // The count is taken after the first write, so the socket made for that one is already included
  // and any later increase belongs to a following writer.
  const std::uint64_t made = platform::mailslots::RemoteSocketsMade();
  // The reads run one message behind the writes: "second" is written and "first" is read, then
  // "third" is written and "second" is read. The last one is read after the loop. This checks
  // order as well as delivery, and the handle opened under B still reads while A is current.
  for (const char* message : {"second", "third"}) {
    ASSERT_TRUE(write_once(message));
    EXPECT_EQ(read_one(slot), message == std::string("second") ? "first" : "second");
  }
  EXPECT_EQ(read_one(slot), "third");
  EXPECT_EQ(platform::mailslots::RemoteSocketsMade(), made) << "the writers after the first made no socket";
  // Adding a name that is already in the table replaces its root. The next open of the same path
  // must then reach C, and a stale address would leave moved_slot to time out and yield
  // "(nothing)".
  ASSERT_EQ(platform::AddHost("HOSTB", c.path()), ERROR_SUCCESS);
  ASSERT_TRUE(write_once("moved"));
  EXPECT_EQ(read_one(moved_slot), "moved");
  CloseHandle(slot);
  CloseHandle(moved_slot);
}

TEST_F(RemoteMailslotTest, ADatagramForAnotherNameOnThePortIsDropped) {
  platform::SetMachineRoot(b_.path());
  HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\X", 0, 5000, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  int sender = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(sender, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // All three datagrams go to the port of X, whatever name their header carries, so the port alone
  // cannot tell the receiver whose message it is.
  to.sin_port = htons(platform::mailslots::RemotePort(test_base_port(), "X"));
  inet_pton(AF_INET, "127.0.0.3", &to.sin_addr);
  auto send_for = [&](const std::string& name, const std::string& text) {
    // A datagram is the header for the name followed directly by the bytes of the text.
    auto datagram = platform::mailslots::RemoteHeader(name);
    datagram.insert(datagram.end(), text.begin(), text.end());
    ASSERT_EQ(sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(datagram.size()));
  };
  send_for("Y", "for another mailslot");
  const std::string no_header = "no header at all";
  sendto(sender, no_header.data(), no_header.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  // The valid datagram goes last, so when the first read returns "for X" the two before it were
  // passed over and not merely late.
  send_for("X", "for X");
  char buffer[128];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(slot, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "for X");
  // With a timeout of 0 the next read fails at once on an empty mailslot instead of waiting 5000
  // ms. Its failure shows that neither of the other datagrams was queued.
  ASSERT_TRUE(SetMailslotInfo(slot, 0));
  EXPECT_FALSE(ReadFile(slot, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
  close(sender);
  CloseHandle(slot);
}

// A message of another machine says which address it came from (the port
// aside); one written on this machine says none.
TEST_F(RemoteMailslotTest, AMessageSaysTheAddressItCameFrom) {
  platform::SetMachineRoot(b_.path());
  HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\FROM", 0, 5000, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  const auto write = [](const char* path, const std::string& text) {
    HANDLE writer = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE) << path << ": " << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(writer, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    CloseHandle(writer);
  };
  const auto send_from = [](const char* address, const std::string& text) {
    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, address, &from.sin_addr);
    // Binding fixes the source address that the receiver will see. The port is left at 0, so the
    // system picks one.
    ASSERT_EQ(bind(sender, reinterpret_cast<sockaddr*>(&from), sizeof from), 0) << address;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(platform::mailslots::RemotePort(test_base_port(), "FROM"));
    inet_pton(AF_INET, "127.0.0.3", &to.sin_addr);
    auto datagram = platform::mailslots::RemoteHeader("FROM");
    datagram.insert(datagram.end(), text.begin(), text.end());
    EXPECT_EQ(sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(datagram.size()));
    close(sender);
  };
  const auto read = [&](std::string& sender) {
    char buffer[64];
    DWORD got = 0;
    // The preset text differs from every expected sender, so the empty string expected for a local
    // writer has to come from the call.
    sender = "(not set)";
    // A buffer too small keeps the message and where it came from.
    EXPECT_FALSE(platform::ReadMailslotMessage(slot, buffer, 1, &got, sender));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    if (!platform::ReadMailslotMessage(slot, buffer, sizeof buffer, &got, sender)) return std::string("(nothing)");
    return std::string(buffer, got);
  };
  const struct {
    const char* what;
    std::function<void()> send;
    const char* sender;
  } cases[] = {
      {"a writer of machine A", [&] {
         platform::SetMachineRoot(a_.path());
         write("\\\\HOSTB\\mailslot\\from", "message");
         // B is made current again because the last case writes to the local path, which must mean
         // B's own mailslot.
         platform::SetMachineRoot(b_.path());
       }, "127.0.0.2"},
      {"a datagram from an address no machine has", [&] { send_from("127.0.0.9", "message"); }, "127.0.0.9"},
      {"a writer of this machine", [&] { write("\\\\.\\mailslot\\from", "message"); }, ""},
  };
  for (const auto& c : cases) {
    c.send();
    std::string sender;
    EXPECT_EQ(read(sender), "message") << c.what;
    EXPECT_EQ(sender, c.sender) << c.what;
  }
  CloseHandle(slot);
}

TEST_F(RemoteMailslotTest, TwoNamesOfOneMachineThatMeetOnAPortCannotBothBeRead) {
  platform::SetMachineRoot(b_.path());
  // Two names whose hashes meet modulo 1024.
  std::string first = "N0", second;
  // The search tries N1, N2 and so on until one gets the same port as N0. It starts at 1 so that
  // N0 is not matched with itself.
  for (int i = 1; second.empty(); ++i) {
    std::string candidate = "N" + std::to_string(i);
    if (platform::mailslots::RemotePort(test_base_port(), candidate) == platform::mailslots::RemotePort(test_base_port(), first))
      second = candidate;
  }
  HANDLE slot = CreateMailslotA(("\\\\.\\mailslot\\" + first).c_str(), 0, 0, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  // The first mailslot is still open and holds the port, so the second name is refused although no
  // mailslot of that name exists.
  EXPECT_EQ(CreateMailslotA(("\\\\.\\mailslot\\" + second).c_str(), 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(slot);
}

}  // namespace
