// IPX datagram sockets on both links: the in-process segment and a hub
// (the ipxnet program) on loopback. Peers are plain ports on the same
// segment, so every packet the socket sends is seen whole.
#include <gtest/gtest.h>

#include <atomic>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/machine_settings.h"
#include "platform/testing/background_program.h"
#include "platform/testing/child_process.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/winsock/hub_link.h"
#include "platform/winsock/in_process_segment.h"
#include "platform/winsock/station.h"
#include "platform/winsock/winsock.h"

namespace {

using platform::ipx::Node;
using platform::testing::BackgroundProgram;
using platform::testing::ScopedMachineRoot;

constexpr std::uint32_t kNetwork = 0x0000C0DE;
constexpr Node kOwnNode = {2, 0, 0, 0, 0, 2};
constexpr Node kPeerA = {2, 0, 0, 0, 0, 3};
constexpr Node kPeerB = {2, 0, 0, 0, 0, 4};
// In the range from WM_USER up, which is left to window classes for their own messages, so it
// can't be mistaken for a system message.
constexpr UINT kNotice = WM_USER + 5;

// The test parameter: SetUp builds the matching segment, and Settle waits only for the hub.
enum class Link { kInProcess, kHub };

// A hub of its own for a test, in the test's machine root.
class TestHub {
 public:
  // Returns once the ready file exists, since port() and the stations read the hub's address from
  // it. The network is passed as eight hex digits, 0000C0DE by default, which fit the buffer with
  // room to spare.
  TestHub(const std::filesystem::path& folder, std::uint32_t network = kNetwork) : ready_(folder / "hub.ready") {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", network);
    program_ = std::make_unique<BackgroundProgram>(platform::testing::ToolBuildPath("ipxnet"),
                                                   std::vector<std::string>{"hub", "--network", text, "--ready",
                                                                            ready_.string()},
                                                   folder / "hub.out");
    // A constructor can't use the ASSERT macros, so the failure is recorded and the test goes on.
    if (!platform::testing::WaitForFile(ready_)) ADD_FAILURE() << "the hub wrote no ready file";
  }
  const std::filesystem::path& ready() const { return ready_; }
  // Gives 0 when the ready file yields no port.
  std::uint16_t port() const { return platform::ipx::ReadHubPort(ready_).value_or(0); }
  int Stop() { return program_->Stop(); }

 private:
  std::filesystem::path ready_;
  std::unique_ptr<BackgroundProgram> program_;
};

// A (node, socket) on the segment that records what reaches it.
class Peer {
 public:
  // The callback captures this, so a Peer has to stay at its address while its port is attached.
  Peer(platform::ipx::SegmentLink& link, const Node& node, std::uint16_t socket) : node_(node), socket_(socket) {
    DWORD error = 0;
    port_ = link.Attach(node, socket, [this](std::span<const std::uint8_t> frame) {
      // Frames may be delivered on a thread other than the test's, so the list is touched only
      // under the lock. Each frame is copied because the span does not own its bytes.
      std::lock_guard held(lock_);
      frames_.emplace_back(frame.begin(), frame.end());
      arrived_.notify_all();
    }, error);
    EXPECT_NE(port_, nullptr) << error;
  }
  // Waits (really, at most 3 s) for at least count frames.
  std::vector<std::vector<std::uint8_t>> Frames(std::size_t count) {
    std::unique_lock held(lock_);
    // A timeout is not reported: the caller gets what has come so far and has to check the size. A
    // count of 0 returns at once, which suits checks that nothing arrived.
    arrived_.wait_for(held, std::chrono::seconds(3), [&] { return frames_.size() >= count; });
    return frames_;
  }
  // The fill byte lets a test tell datagrams apart. A failed ASSERT here leaves only this
  // function, so the test itself carries on with the failure recorded.
  void Send(const Node& to_node, std::uint16_t to_socket, std::size_t size, std::uint8_t fill = 0x5A) {
    std::vector<std::uint8_t> payload(size, fill);
    platform::ipx::Address to{0, to_node, to_socket};
    // The source must be the port's own node and socket, because the segment drops a frame that
    // claims another.
    platform::ipx::Address from{kNetwork, node_, socket_};
    ASSERT_TRUE(port_->Send(platform::ipx::EncodeFrame(0, to, from, payload)));
  }

 private:
  Node node_;
  std::uint16_t socket_;
  std::unique_ptr<platform::ipx::SegmentPort> port_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::vector<std::uint8_t>> frames_;
};

// Network and socket go in byte by byte, high byte first, so the layout does not depend on the
// host: 0x0000C0DE becomes 00 00 C0 DE, and socket 0x2102 becomes 21 02.
SOCKADDR_IPX IpxAddress(std::uint32_t network, const Node& node, std::uint16_t socket) {
  SOCKADDR_IPX address{};
  address.sa_family = AF_IPX;
  for (int i = 0; i < 4; ++i) address.sa_netnum[i] = static_cast<char>(network >> (24 - 8 * i));
  std::memcpy(address.sa_nodenum, node.data(), 6);
  auto* bytes = reinterpret_cast<std::uint8_t*>(&address.sa_socket);
  bytes[0] = static_cast<std::uint8_t>(socket >> 8);
  bytes[1] = static_cast<std::uint8_t>(socket);
  return address;
}

// The reverse of what IpxAddress does for the socket: bytes 21 02 give 0x2102 on any host.
std::uint16_t SocketNumber(const SOCKADDR_IPX& address) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address.sa_socket);
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Points at the caller's object and copies nothing, so that object has to live through the call it
// is passed to.
const SOCKADDR* AsSockaddr(const SOCKADDR_IPX& address) { return reinterpret_cast<const SOCKADDR*>(&address); }

// Has to run before the code under test looks up its station. The segment is empty for the
// in-process link and the path of the hub's ready file for a hub.
void SetStation(const Node& node, const std::string& segment) {
  platform::WriteMachineSetting("ipx", "node", platform::ipx::NodeText(node));
  platform::WriteMachineSetting("ipx", "segment", segment);
}

class SocketTest : public ::testing::TestWithParam<Link> {
 protected:
  // Segment and station are in place before WSAStartup, so the sockets made later find them. Both
  // branches leave link_ pointing at the segment the peers attach to.
  void SetUp() override {
    if (GetParam() == Link::kInProcess) {
      segment_ = std::make_unique<platform::ipx::InProcessSegment>(kNetwork);
      // Hands over a plain pointer. The fixture keeps ownership, and TearDown withdraws the
      // pointer before segment_ is destroyed.
      platform::ipx::UseInProcessSegment(segment_.get());
      SetStation(kOwnNode, "");
      link_ = segment_.get();
    } else {
      hub_ = std::make_unique<TestHub>(root_.path());
      SetStation(kOwnNode, hub_->ready().string());
      // The peers get a link of their own to the hub's port, apart from the one the sockets under
      // test use.
      hub_link_ = std::make_unique<platform::ipx::HubLink>(hub_->port());
      link_ = hub_link_.get();
    }
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  }
  void TearDown() override {
    // Sockets are closed while Winsock is still started. A test that closes one itself must erase
    // it from sockets_, or it would be closed a second time here.
    for (SOCKET s : sockets_) closesocket(s);
    WSACleanup();
    platform::ipx::UseInProcessSegment(nullptr);
  }

  // Uses EXPECT because the ASSERT macros can't be used in a function that returns a value.
  SOCKET NewSocket() {
    SOCKET s = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
    EXPECT_NE(s, INVALID_SOCKET) << WSAGetLastError();
    sockets_.push_back(s);
    return s;
  }
  SOCKET BoundSocket(std::uint16_t number) {
    SOCKET s = NewSocket();
    // Network 0 and an all-zero node leave both to the station; getsockname later shows the
    // segment's network and the station's node.
    const SOCKADDR_IPX address = IpxAddress(0, Node{}, number);
    EXPECT_EQ(bind(s, AsSockaddr(address), sizeof address), 0) << WSAGetLastError();
    return s;
  }
  // A socket that never blocks in recvfrom.
  SOCKET PollingSocket(std::uint16_t number) {
    SOCKET s = BoundSocket(number);
    // Asking for no events with no window still has an effect: WSAAsyncSelect switches the socket
    // to non-blocking mode whatever the event mask is.
    EXPECT_EQ(WSAAsyncSelect(s, nullptr, 0, 0), 0);
    return s;
  }
  // recvfrom, retried while nothing is there (really, at most 3 s).
  int ReceiveWithin(SOCKET s, char* buffer, int length, SOCKADDR_IPX* from = nullptr, int timeout_ms = 3000) {
    int from_length = sizeof(SOCKADDR_IPX);
    for (int waited = 0;; waited += 2) {
      const int result = recvfrom(s, buffer, length, 0, reinterpret_cast<SOCKADDR*>(from), from ? &from_length : nullptr);
      // Only WSAEWOULDBLOCK is retried. Any other error, such as WSAEMSGSIZE, returns at once with
      // its code still there for WSAGetLastError. At 2 ms a step, 3000 ms allows 1500 retries.
      if (result != SOCKET_ERROR || WSAGetLastError() != static_cast<int>(WSAEWOULDBLOCK) || waited >= timeout_ms) {
        return result;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Time for a packet in flight to arrive: none on the in-process segment.
  void Settle() {
    // Used before checks that nothing more has come: there is no event to wait for when a packet
    // should not arrive.
    if (GetParam() == Link::kHub) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // Declared first and so destroyed last: the hub's ready and output files lie in this folder.
  ScopedMachineRoot root_;
  std::unique_ptr<platform::ipx::InProcessSegment> segment_;
  std::unique_ptr<TestHub> hub_;
  std::unique_ptr<platform::ipx::HubLink> hub_link_;
  platform::ipx::SegmentLink* link_ = nullptr;
  std::vector<SOCKET> sockets_;
};

TEST_P(SocketTest, ASocketBoundTwiceOnTheNodeIsInUseUntilClosed) {
  SOCKET first = BoundSocket(0x2102);
  SOCKET second = NewSocket();
  const SOCKADDR_IPX address = IpxAddress(0, Node{}, 0x2102);
  EXPECT_EQ(bind(second, AsSockaddr(address), sizeof address), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEADDRINUSE));
  EXPECT_EQ(closesocket(first), 0);
  // Keeps TearDown from closing the same handle again.
  std::erase(sockets_, first);
  // The same handle is bound here, so the refused bind must have left it unbound and usable.
  EXPECT_EQ(bind(second, AsSockaddr(address), sizeof address), 0) << WSAGetLastError();
}

TEST_P(SocketTest, SocketZeroIsDynamicAndTheNameCarriesTheSegmentsNetwork) {
  SOCKET s = BoundSocket(0);
  SOCKADDR_IPX name{};
  int length = sizeof name;
  ASSERT_EQ(getsockname(s, reinterpret_cast<SOCKADDR*>(&name), &length), 0);
  // Two bytes of family, four of network, six of node and two of socket.
  EXPECT_EQ(length, 14);
  EXPECT_EQ(name.sa_family, AF_IPX);
  // Built with the number just read, so the comparison covers family, network and node. The number
  // itself is checked by its range below.
  const SOCKADDR_IPX expected = IpxAddress(kNetwork, kOwnNode, SocketNumber(name));
  EXPECT_EQ(std::memcmp(&name, &expected, sizeof name), 0);
  EXPECT_GE(SocketNumber(name), 0x4000);
  EXPECT_LE(SocketNumber(name), 0x7FFF);
}

TEST_P(SocketTest, ABroadcastNeedsTheOptionAndReachesEveryOtherEndpointOfItsSocket) {
  // Two peers on the broadcast's socket, and one on the first peer's node with a different socket,
  // which must hear nothing.
  Peer a(*link_, kPeerA, 0x5000), b(*link_, kPeerB, 0x5000), other_socket(*link_, kPeerA, 0x5001);
  SOCKET s = PollingSocket(0x5000);
  const SOCKADDR_IPX everyone = IpxAddress(0, platform::ipx::kBroadcastNode, 0x5000);
  // Tried before SO_BROADCAST is set, so the refusal is due to the missing option and not to the
  // address.
  EXPECT_EQ(sendto(s, "hello", 5, 0, AsSockaddr(everyone), sizeof everyone), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEACCES));
  const int on = 1;
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on), 0);
  ASSERT_EQ(sendto(s, "hello", 5, 0, AsSockaddr(everyone), sizeof everyone), 5);
  EXPECT_EQ(a.Frames(1).size(), 1u);
  EXPECT_EQ(b.Frames(1).size(), 1u);
  Settle();
  EXPECT_TRUE(other_socket.Frames(0).empty());
  char buffer[16];
  // A single recvfrom is enough after Settle, where ReceiveWithin would spend its full 3 s waiting
  // for nothing.
  EXPECT_EQ(recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEWOULDBLOCK)) << "the sender heard its own broadcast";
}

TEST_P(SocketTest, ADatagramLongerThanTheBufferIsCutAndGoneAndTheNextFollows) {
  Peer peer(*link_, kPeerA, 0x4444);
  SOCKET s = PollingSocket(0x6000);
  // One byte longer than the 1024-byte buffer used below.
  peer.Send(kOwnNode, 0x6000, 1025, 0x11);
  peer.Send(kOwnNode, 0x6000, 10, 0x22);
  std::vector<char> buffer(1024);
  EXPECT_EQ(ReceiveWithin(s, buffer.data(), 1024), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEMSGSIZE));
  // The buffer is filled to its last byte even though the call reports an error.
  EXPECT_EQ(buffer[1023], 0x11);
  // A length of 10 shows that the byte cut off was discarded and not handed out as a datagram of
  // its own.
  EXPECT_EQ(ReceiveWithin(s, buffer.data(), 1024), 10);
  EXPECT_EQ(buffer[0], 0x22);

  const SOCKADDR_IPX to = IpxAddress(0, kPeerA, 0x4444);
  // With the 30-byte header 1471 bytes would make a frame of 1501, one over the limit, while 1470
  // make exactly 1500.
  std::vector<char> large(1471, 'x');
  EXPECT_EQ(sendto(s, large.data(), 1471, 0, AsSockaddr(to), sizeof to), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEMSGSIZE));
  EXPECT_EQ(sendto(s, large.data(), 1470, 0, AsSockaddr(to), sizeof to), 1470);
  // The refused datagram came first, so a first frame of 1500 bytes shows that nothing of it was
  // sent.
  auto frames = peer.Frames(1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), 1500u);
}

TEST_P(SocketTest, OnlyTheIpxFamilyOfARootWithAStationAndSocketsSwitchedOn) {
  // The station is still configured here, so the family alone causes the refusal. The steps below
  // then take away the node and after that Winsock itself.
  EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEAFNOSUPPORT));
  platform::WriteMachineSetting("ipx", "node", "");
  EXPECT_EQ(socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEAFNOSUPPORT));
  platform::WriteMachineSetting("winsock", "state", "off");
  WSADATA data;
  // WSAStartup returns its error directly, not through WSAGetLastError.
  EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &data), static_cast<int>(WSASYSNOTREADY));
}

TEST_P(SocketTest, ReadNoticesComeOncePerBurstAndAfterEachReceiveThatLeavesData) {
  WNDCLASSA window_class{0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "IpxNoticeTest"};
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(0, "IpxNoticeTest", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // Takes this test's notices off the queue and counts them, so each call reports only those
  // posted since the last one. The filter leaves other messages queued.
  auto notices = [&] {
    int count = 0;
    MSG message;
    while (PeekMessageA(&message, window, kNotice, kNotice, PM_REMOVE)) {
      EXPECT_EQ(WSAGETSELECTEVENT(message.lParam), FD_READ);
      ++count;
    }
    return count;
  };
  Peer peer(*link_, kPeerA, 0x4444);
  SOCKET s = BoundSocket(0x6100);
  ASSERT_EQ(WSAAsyncSelect(s, window, kNotice, FD_READ), 0);
  for (int i = 0; i < 3; ++i) peer.Send(kOwnNode, 0x6100, 8);
  Settle();
  // The first datagram posts a notice, and no further one follows until a recvfrom has been made.
  EXPECT_EQ(notices(), 1) << "a burst of three";
  char buffer[16];
  // After the first receive two datagrams are left and one new notice is posted. The second leaves
  // one datagram and again a notice; the third empties the queue and posts none.
  for (int left = 2; left >= 0; --left) {
    ASSERT_EQ(ReceiveWithin(s, buffer, sizeof buffer), 8);
    EXPECT_EQ(notices(), left > 0 ? 1 : 0) << left << " datagrams left";
  }
  ASSERT_EQ(closesocket(s), 0);
  std::erase(sockets_, s);
  // The peer's send still has to succeed, although no socket is bound to that number any more.
  peer.Send(kOwnNode, 0x6100, 8);
  Settle();
  EXPECT_EQ(notices(), 0) << "after closesocket";
  DestroyWindow(window);
}

// A blocking recvfrom waits for what arrives (on a hub, on the port itself),
// and a closesocket from another thread ends the wait at once.
TEST_P(SocketTest, ABlockingReceiveTakesWhatArrivesAndEndsWhenAnotherThreadCloses) {
  Peer peer(*link_, kPeerA, 0x4444);
  SOCKET s = BoundSocket(0x6300);
  std::atomic<int> result{0}, error{0};
  std::thread receiver([&] {
    char buffer[64];
    result = recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr);
    // The second receive starts only if the first returned the 12 bytes. The value -2 marks a
    // wrong first receive, which would otherwise look like SOCKET_ERROR, -1.
    result = result == 12 ? recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr) : -2;
    // Read on the receiving thread, because Winsock keeps the last error per thread.
    error = WSAGetLastError();
  });
  // Gives the receiver time to block in its first recvfrom. The longer pause after the send lets
  // it take the datagram and block again before the close.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  peer.Send(kOwnNode, 0x6300, 12);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto closed_at = std::chrono::steady_clock::now();
  ASSERT_EQ(closesocket(s), 0);
  std::erase(sockets_, s);
  receiver.join();
  // Measured from just before the close to after the join, so a receiver that stayed blocked for
  // long would show here.
  EXPECT_LT(std::chrono::steady_clock::now() - closed_at, std::chrono::seconds(2));
  EXPECT_EQ(result.load(), SOCKET_ERROR) << "the first receive got the 12 bytes, the second ended by the close";
  EXPECT_EQ(error.load(), static_cast<int>(WSAEINTR));
}

// Notices for a window of another thread reach that thread while it pumps,
// and the datagram is there for the recvfrom its handler makes.
TEST_P(SocketTest, ReadNoticesReachTheWindowsThreadWhileItPumps) {
  Peer peer(*link_, kPeerA, 0x4444);
  SOCKET s = BoundSocket(0x6400);
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> stop{false};
  std::atomic<int> received{0};
  std::thread pumping([&] {
    WNDCLASSA window_class{0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "IpxOtherThread"};
    RegisterClassA(&window_class);
    // Created on the pumping thread because a window's messages go to the queue of the thread that
    // created it, and only that thread can retrieve or destroy it.
    HWND own = CreateWindowExA(0, "IpxOtherThread", "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // Published only after creation, since the test thread waits for a non-null handle before
    // asking for notices.
    window = own;
    while (!stop) {
      MSG message;
      while (PeekMessageA(&message, own, kNotice, kNotice, PM_REMOVE)) {
        char buffer[32];
        // Each receive that leaves data brings another notice, so one recvfrom per message is
        // enough to collect all three datagrams. The socket is non-blocking by then, so a notice
        // with no data behind it can't stall the loop.
        if (recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr) == 20) ++received;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    DestroyWindow(own);
  });
  while (window.load() == nullptr) std::this_thread::yield();
  // Comes before the sends, so the datagrams arrive with the notices already switched on.
  ASSERT_EQ(WSAAsyncSelect(s, window.load(), kNotice, FD_READ), 0);
  for (int i = 0; i < 3; ++i) peer.Send(kOwnNode, 0x6400, 20);
  // Ends as soon as three have come, or after 600 steps of 5 ms. The count is checked only after
  // the join.
  for (int waited = 0; received.load() < 3 && waited < 3000; waited += 5) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop = true;
  pumping.join();
  EXPECT_EQ(received.load(), 3);
}

TEST_P(SocketTest, TheReceiveBufferBoundsTheQueuedBytes) {
  Peer peer(*link_, kPeerA, 0x4444);
  SOCKET s = PollingSocket(0x6200);
  const int bytes = 100;
  // Room for 100 bytes: two datagrams of 40 make 80, and a third would make 120.
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes), 0);
  for (int i = 0; i < 3; ++i) peer.Send(kOwnNode, 0x6200, 40, static_cast<std::uint8_t>(i));
  Settle();
  char buffer[64];
  EXPECT_EQ(ReceiveWithin(s, buffer, sizeof buffer), 40);
  // The fill bytes 0 and 1 show that the earlier datagrams are kept and the one that doesn't fit
  // is dropped.
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(ReceiveWithin(s, buffer, sizeof buffer), 40);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEWOULDBLOCK));
}

TEST_P(SocketTest, APacketCarriesItsTypeAndAddressesAndTheReplyItsSource) {
  Peer peer(*link_, kPeerA, 0x900F);
  SOCKET s = PollingSocket(0x6300);
  const int type = 4;
  ASSERT_EQ(setsockopt(s, NSPROTO_IPX, IPX_PTYPE, reinterpret_cast<const char*>(&type), sizeof type), 0);
  const SOCKADDR_IPX to = IpxAddress(0, kPeerA, 0x900F);
  // The length is given because the payload contains a zero byte, where a string function would
  // stop.
  ASSERT_EQ(sendto(s, "\x30\x00", 2, 0, AsSockaddr(to), sizeof to), 2);
  auto frames = peer.Frames(1);
  ASSERT_EQ(frames.size(), 1u);
  auto frame = platform::ipx::DecodeFrame(frames[0]);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->packet_type, 4);
  EXPECT_EQ(frame->transport_control, 0);
  // The destination keeps network 0 as it was passed to sendto, while the source is filled in with
  // the segment's real network.
  EXPECT_EQ(frame->destination, (platform::ipx::Address{0, kPeerA, 0x900F}));
  EXPECT_EQ(frame->source, (platform::ipx::Address{kNetwork, kOwnNode, 0x6300}));

  peer.Send(kOwnNode, 0x6300, 3);
  SOCKADDR_IPX from{};
  char buffer[8];
  ASSERT_EQ(ReceiveWithin(s, buffer, sizeof buffer, &from), 3);
  const SOCKADDR_IPX expected = IpxAddress(kNetwork, kPeerA, 0x900F);
  // All 14 bytes are compared. The address can be used as it stands for a reply, with the sender's
  // network, node and socket in it.
  EXPECT_EQ(std::memcmp(&from, &expected, sizeof from), 0);
}

// The suffix takes the place of a plain index in the test names, and may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(BothLinks, SocketTest, ::testing::Values(Link::kInProcess, Link::kHub),
                         [](const auto& info) { return info.param == Link::kHub ? "Hub" : "InProcess"; });

// The station's own check of what reaches a socket.
TEST(StationReceiveCheck, OnlyWholePacketsForThisNodeOrBroadcastAndThisSocketPass) {
  const platform::ipx::Address source{kNetwork, kPeerA, 0x4444};
  auto frame = [&](std::uint32_t network, const Node& node, std::uint16_t socket) {
    return platform::ipx::EncodeFrame(0, {network, node, socket}, source, std::vector<std::uint8_t>{1, 2, 3});
  };
  auto bad_checksum = frame(kNetwork, kOwnNode, 0x6000);
  // Clears the high byte of the checksum field, so it reads 00FF.
  bad_checksum[0] = 0;
  auto bad_length = frame(kNetwork, kOwnNode, 0x6000);
  // The header still states 33 bytes, 30 of its own and 3 of payload, while the frame now has 34.
  bad_length.push_back(0);
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool passes;
  } cases[] = {
      {"to this node and socket", frame(kNetwork, kOwnNode, 0x6000), true},
      {"to network 0", frame(0, kOwnNode, 0x6000), true},
      {"to the broadcast node", frame(kNetwork, platform::ipx::kBroadcastNode, 0x6000), true},
      {"to another node", frame(kNetwork, kPeerB, 0x6000), false},
      {"to another socket", frame(kNetwork, kOwnNode, 0x6001), false},
      {"to another network", frame(0xBEEF, kOwnNode, 0x6000), false},
      {"with a checksum other than FFFF", bad_checksum, false},
      {"with a length field other than its size", bad_length, false},
      {"shorter than a header", std::vector<std::uint8_t>(29, 0xFF), false},
  };
  for (const auto& c : cases) {
    // Each case differs from the accepted first one in a single respect, so a wrong result points
    // to the check that caused it.
    EXPECT_EQ(platform::ipx::AcceptFrame(c.bytes, kOwnNode, 0x6000, kNetwork).has_value(), c.passes) << c.what;
  }
}

// Hub only: what crosses processes and roots, and a hub that is gone.

class HubSocketTest : public ::testing::Test {
 protected:
  // The station is set before WSAStartup, as in SocketTest. There is no list of sockets here, so
  // each test closes its own.
  void SetUp() override {
    hub_ = std::make_unique<TestHub>(root_.path());
    SetStation(kOwnNode, hub_->ready().string());
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  }
  void TearDown() override { WSACleanup(); }
  ScopedMachineRoot root_;
  std::unique_ptr<TestHub> hub_;
};

// Binds args[1] (hex) in this root, writes args[0] once bound, and either
// holds it ("hold") or waits for one datagram, exiting 0 when it came.
INKHOST_CHILD_MAIN(ipx_socket_holder) {
  // The exit code tells which step failed: 2 for the startup, 3 for the socket or the bind, 4 for
  // a datagram other than "hello".
  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return 2;
  SOCKET s = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
  const SOCKADDR_IPX address = IpxAddress(0, Node{}, static_cast<std::uint16_t>(std::stoul(args[1], nullptr, 16)));
  if (s == INVALID_SOCKET || bind(s, AsSockaddr(address), sizeof address) != 0) return 3;
  // Written only after the bind succeeded, so a parent that sees the file knows the number is
  // taken.
  std::FILE* ready = std::fopen(args[0].c_str(), "w");
  std::fputs("bound\n", ready);
  std::fclose(ready);
  if (args[2] == "hold") {
    // Never returns: the parent has to kill the process.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  char buffer[64];
  // The socket is left in blocking mode, so this waits without a limit of its own. The parent
  // bounds it with WaitFor.
  const int received = recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr);
  return received == 5 && std::memcmp(buffer, "hello", 5) == 0 ? 0 : 4;
}

TEST_F(HubSocketTest, ASocketHeldByAnotherProcessOfTheRootIsInUseUntilThatProcessIsKilled) {
  const auto ready = root_.path() / "holder.ready";
  platform::testing::ChildProcess holder("ipx_socket_holder", {ready.string(), "2102", "hold"});
  ASSERT_TRUE(platform::testing::WaitForFile(ready));
  SOCKET s = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
  const SOCKADDR_IPX address = IpxAddress(0, Node{}, 0x2102);
  EXPECT_EQ(bind(s, AsSockaddr(address), sizeof address), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEADDRINUSE));
  holder.Kill();
  // The holder must be gone before the bind is tried again. A killed process runs no code of its
  // own, so the number can't have been released by closesocket.
  holder.Wait();
  EXPECT_EQ(bind(s, AsSockaddr(address), sizeof address), 0) << "at once after kill -9: " << WSAGetLastError();
  closesocket(s);
}

TEST_F(HubSocketTest, ASecondRootOnTheHubReachesBothProcessesOfTheFirst) {
  const auto first_ready = root_.path() / "first.ready", second_ready = root_.path() / "second.ready";
  platform::testing::ChildProcess first("ipx_socket_holder", {first_ready.string(), "6001", "receive"});
  platform::testing::ChildProcess second("ipx_socket_holder", {second_ready.string(), "6002", "receive"});
  ASSERT_TRUE(platform::testing::WaitForFile(first_ready));
  ASSERT_TRUE(platform::testing::WaitForFile(second_ready));
  {
    // A second root with a different node but the same hub's ready file, so the datagrams cross
    // from one root to the other.
    ScopedMachineRoot other_root;
    SetStation(kPeerA, hub_->ready().string());
    SOCKET s = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
    ASSERT_NE(s, INVALID_SOCKET);
    // Both numbers belong to the same node but to different processes, so the hub has to deliver
    // by socket as well as by node.
    for (std::uint16_t number : {0x6001, 0x6002}) {
      const SOCKADDR_IPX to = IpxAddress(kNetwork, kOwnNode, number);
      EXPECT_EQ(sendto(s, "hello", 5, 0, AsSockaddr(to), sizeof to), 5) << WSAGetLastError();
    }
    closesocket(s);
  }
  int code = -1;
  // Exit code 0 means the child received exactly "hello". The limit keeps a lost datagram from
  // hanging the test.
  EXPECT_TRUE(first.WaitFor(5000, code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(second.WaitFor(5000, code));
  EXPECT_EQ(code, 0);
}

TEST_F(HubSocketTest, WithoutItsHubASendGivesNetworkDown) {
  SOCKET s = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
  const SOCKADDR_IPX to = IpxAddress(0, kPeerA, 0x4444);
  // A send that works while the hub is up, so the later failure can be put down to its absence.
  // The socket was never bound explicitly, yet it may send.
  ASSERT_EQ(sendto(s, "x", 1, 0, AsSockaddr(to), sizeof to), 1);
  EXPECT_EQ(hub_->Stop(), 0);
  // Starts at a value other than SOCKET_ERROR so that the loop below is entered.
  int result = 0;
  // The first send after the hub went may still leave before the host reports the port closed.
  for (int i = 0; i < 3 && result != SOCKET_ERROR; ++i) result = sendto(s, "x", 1, 0, AsSockaddr(to), sizeof to);
  EXPECT_EQ(result, SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAENETDOWN));
  closesocket(s);
}

}  // namespace
