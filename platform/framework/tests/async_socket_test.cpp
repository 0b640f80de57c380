// The framework's asynchronous socket on an in-process segment: OnReceive
// runs on the creating thread, only while it pumps, and never after Close;
// a program's and a library's sockets side by side.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/framework/async_socket.h"
#include "platform/framework/critical_section.h"
#include "platform/machine_settings.h"
#include "platform/modules.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/threads.h"
#include "platform/ui/messages.h"
#include "platform/winsock/in_process_segment.h"

namespace {

using platform::ipx::Node;

// The same six bytes as the node setting "020000000002" written in SetUp. The two must agree, or
// frames addressed to kOwnNode would not match the node the sockets run on.
constexpr Node kOwnNode = {2, 0, 0, 0, 0, 2};
constexpr Node kPeer = {2, 0, 0, 0, 0, 3};

class RecordingSocket : public CAsyncSocket {
 public:
  // Reads one datagram per call and notes the thread it ran on. A payload is added only when
  // something was received, while threads and errors grow with every call, so the lists can differ
  // in length.
  void OnReceive(int error_code) override {
    threads.push_back(GetCurrentThreadId());
    char buffer[64];
    SOCKADDR_IPX from{};
    int from_length = sizeof from;
    const int size = ReceiveFrom(buffer, sizeof buffer, reinterpret_cast<SOCKADDR*>(&from), &from_length);
    if (size > 0) payloads.emplace_back(buffer, static_cast<std::size_t>(size));
    errors.push_back(error_code);
  }
  std::vector<DWORD> threads;
  std::vector<std::string> payloads;
  std::vector<int> errors;
};

class AsyncSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ipx::UseInProcessSegment(&segment_);
    platform::WriteMachineSetting("ipx", "node", "020000000002");
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    DWORD error = 0;
    // The peer sits directly on the segment, without a socket of its own, and its receive callback
    // discards whatever arrives. The tests use it only to send.
    peer_ = segment_.Attach(kPeer, 0x4444, [](std::span<const std::uint8_t>) {}, error);
  }
  void TearDown() override {
    WSACleanup();
    // The segment is a member of the fixture, so the global pointer to it is cleared before the
    // fixture is destroyed.
    platform::ipx::UseInProcessSegment(nullptr);
  }
  void PeerSends(std::uint16_t to_socket, const std::string& text) {
    std::vector<std::uint8_t> payload(text.begin(), text.end());
    // The destination comes first, with network 0, this machine's node and the wanted socket; the
    // source follows, with the segment's network 0xC0DE and the peer's node and socket 0x4444.
    peer_->Send(platform::ipx::EncodeFrame(0, {0, kOwnNode, to_socket}, {0xC0DE, kPeer, 0x4444}, payload));
  }
  // Empties the calling thread's queue and returns as soon as nothing is waiting, so it never
  // blocks. Notices posted to other threads are not touched.
  static void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }

  platform::testing::ScopedMachineRoot root_;
  platform::ipx::InProcessSegment segment_{0xC0DE};
  // Declared after segment_, so it is destroyed first, while the segment it is attached to still
  // exists.
  std::unique_ptr<platform::ipx::SegmentPort> peer_;
};

// Writes the socket number high byte first, as IPX addresses carry it, whatever the host's byte
// order: 0x2102 becomes the bytes 0x21, 0x02. Network and node stay zero.
SOCKADDR_IPX LocalSocket(std::uint16_t number) {
  SOCKADDR_IPX address{};
  address.sa_family = AF_IPX;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&address.sa_socket);
  bytes[0] = static_cast<std::uint8_t>(number >> 8);
  bytes[1] = static_cast<std::uint8_t>(number);
  return address;
}

TEST_F(AsyncSocketTest, OnReceiveRunsOnTheCreatingThreadOnlyWhileItPumps) {
  RecordingSocket socket;
  ASSERT_TRUE(socket.Socket(SOCK_DGRAM, FD_READ, NSPROTO_IPX, AF_IPX));
  const SOCKADDR_IPX address = LocalSocket(0x2102);
  ASSERT_TRUE(socket.Bind(reinterpret_cast<const SOCKADDR*>(&address), sizeof address));
  // Sent from another thread: the notice still waits for this thread's pump.
  std::thread([&] { PeerSends(0x2102, "one"); }).join();
  // The sending thread has been joined, so the datagram is already out; the list is still empty
  // because nothing has dispatched the notice on this thread yet.
  EXPECT_TRUE(socket.payloads.empty());
  Pump();
  ASSERT_EQ(socket.payloads, std::vector<std::string>{"one"});
  EXPECT_EQ(socket.threads, std::vector<DWORD>{GetCurrentThreadId()});
  EXPECT_EQ(socket.errors, std::vector<int>{0});

  SOCKADDR_IPX name{};
  int length = sizeof name;
  ASSERT_TRUE(socket.GetSockName(reinterpret_cast<SOCKADDR*>(&name), &length));
  // The bind address left the node at zero, yet the name read back carries the machine's own node.
  EXPECT_EQ(std::memcmp(name.sa_nodenum, kOwnNode.data(), 6), 0);
  const int on = 1;
  EXPECT_TRUE(socket.SetSockOpt(SO_BROADCAST, &on, sizeof on));
  int value = 0;
  int value_length = sizeof value;
  EXPECT_TRUE(socket.GetSockOpt(SO_BROADCAST, &value, &value_length));
  EXPECT_EQ(value, 1);
}

TEST_F(AsyncSocketTest, ANoticeOnItsWayWhenTheSocketClosesReachesNobody) {
  auto socket = std::make_unique<RecordingSocket>();
  ASSERT_TRUE(socket->Socket(SOCK_DGRAM, FD_READ, NSPROTO_IPX, AF_IPX));
  const SOCKADDR_IPX address = LocalSocket(0x2103);
  ASSERT_TRUE(socket->Bind(reinterpret_cast<const SOCKADDR*>(&address), sizeof address));
  // No pump runs between this send and Close, so the notice is still queued when the socket object
  // is destroyed.
  PeerSends(0x2103, "late");
  socket->Close();
  socket.reset();
  Pump();  // the posted notice finds no socket: no call into freed memory
  SUCCEED();
}

TEST_F(AsyncSocketTest, ASocketOfAnotherFamilyIsRefusedWithTheError) {
  RecordingSocket socket;
  EXPECT_FALSE(socket.Socket(SOCK_DGRAM, FD_READ, 0, AF_INET));
  EXPECT_EQ(CAsyncSocket::GetLastError(), static_cast<int>(WSAEAFNOSUPPORT));
  // The refused call leaves the member at its invalid value, so the object does not look as if it
  // held an open socket.
  EXPECT_EQ(socket.m_hSocket, INVALID_SOCKET);
}

// Each module keeps its own table of sockets: whichever module made a socket
// first in the process, the program's and a library's sockets on one thread
// each hear their own datagrams.
TEST_F(AsyncSocketTest, AProgramsAndALibrarysSocketsEachHearTheirDatagrams) {
  platform::testing::InstallBuiltModules();
  HMODULE library = LoadLibraryA("fwfirst.dll");
  ASSERT_NE(library, nullptr) << platform::LastModuleLoadError();
  auto open_socket = platform::EntryAs<BOOL (*)(USHORT)>(GetProcAddress(library, MAKEINTRESOURCEA(6)));
  auto received = platform::EntryAs<int (*)()>(GetProcAddress(library, MAKEINTRESOURCEA(7)));
  auto close_socket = platform::EntryAs<void (*)()>(GetProcAddress(library, MAKEINTRESOURCEA(8)));
  ASSERT_TRUE(open_socket && received && close_socket);
  // The entry takes the number in the byte order of sa_socket, so it is passed through LocalSocket
  // rather than as a plain 0x2104.
  ASSERT_TRUE(open_socket(LocalSocket(0x2104).sa_socket));
  RecordingSocket socket;
  ASSERT_TRUE(socket.Socket(SOCK_DGRAM, FD_READ, NSPROTO_IPX, AF_IPX));
  const SOCKADDR_IPX address = LocalSocket(0x2105);
  ASSERT_TRUE(socket.Bind(reinterpret_cast<const SOCKADDR*>(&address), sizeof address));
  PeerSends(0x2104, "library's");
  PeerSends(0x2105, "program's");
  // Both sockets were made on this thread, so one pump delivers both notices. Each side must then
  // hold exactly one datagram: a shared or mixed-up table would show as a missing or foreign
  // payload.
  Pump();
  EXPECT_EQ(socket.payloads, std::vector<std::string>{"program's"});
  EXPECT_EQ(received(), 1);
  socket.Close();
  // The library's socket is closed while its code is still loaded; after FreeLibrary the entry
  // pointers must not be called.
  close_socket();
  EXPECT_TRUE(FreeLibrary(library));
}

// A library that had a socket on a thread that lives on is unloaded by its
// last FreeLibrary all the same: its next load starts from fresh static objects.
TEST_F(AsyncSocketTest, ALibraryThatHadASocketOnALiveThreadLoadsAfreshAfterItsLastFree) {
  platform::testing::InstallBuiltModules();
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE(load);
    HMODULE library = LoadLibraryA("fwfirst.dll");
    ASSERT_NE(library, nullptr) << platform::LastModuleLoadError();
    auto attaches = platform::EntryAs<int (*)()>(GetProcAddress(library, MAKEINTRESOURCEA(9)));
    auto open_socket = platform::EntryAs<BOOL (*)(USHORT)>(GetProcAddress(library, MAKEINTRESOURCEA(6)));
    auto close_socket = platform::EntryAs<void (*)()>(GetProcAddress(library, MAKEINTRESOURCEA(8)));
    ASSERT_TRUE(attaches && open_socket && close_socket);
    // The answer must be 1 in both rounds. A count that survived in the library's static data from
    // the first round would make the second one differ.
    EXPECT_EQ(attaches(), 1);
    ASSERT_TRUE(open_socket(LocalSocket(0x2106).sa_socket));
    close_socket();
    EXPECT_TRUE(FreeLibrary(library));
  }
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CCriticalSection section;
  ASSERT_TRUE(section.Lock());
  ASSERT_TRUE(section.Lock());
  bool entered = false;
  // The try variant returns at once when the section is taken. A blocking enter would hang here,
  // since this thread holds the section while it joins the other.
  std::thread other([&] { entered = TryEnterCriticalSection(section) != 0; });
  other.join();
  EXPECT_FALSE(entered);
  section.Unlock();
  // Two Locks need two Unlocks; after only one, the section would still belong to this thread and
  // the second attempt would fail.
  section.Unlock();
  std::thread again([&] {
    entered = TryEnterCriticalSection(section) != 0;
    // A critical section belongs to the thread that entered it, so the leave happens inside the
    // same lambda.
    if (entered) LeaveCriticalSection(section);
  });
  again.join();
  EXPECT_TRUE(entered);
}

}  // namespace
