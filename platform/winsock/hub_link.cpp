/*
 * Carries packets between bound sockets and a hub over loopback UDP. A HubPort owns one connected
 * socket and its registration; HubReader's single thread polls the sockets and has the port read,
 * which sends control replies to Control and other datagrams to the receiver. HubSegmentPort is
 * the caller's handle, and can move the reading to the caller's thread and back. In HubPort,
 * read_lock_ keeps packets in order and lock_ guards the registration; where both are needed,
 * read_lock_ is taken first.
 */
#include "platform/winsock/hub_link.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"

namespace platform::ipx {
namespace {

// How long a registration waits for the hub's answer (real time: hubs are processes).
constexpr auto kRegisterWait = std::chrono::milliseconds(300);
// Larger than any packet, so that MSG_TRUNC tells an oversized datagram.
constexpr std::size_t kReceiveBuffer = 2048;

// Builds 13 bytes: magic (4), operation (1), node (6) and socket (2), high byte first, so socket
// 0x4001 ends in 40 01.
std::vector<std::uint8_t> ControlMessage(std::uint8_t op, const Node& node, std::uint16_t socket) {
  std::vector<std::uint8_t> message(std::begin(kHubControlMagic), std::end(kHubControlMagic));
  message.push_back(op);
  message.insert(message.end(), node.begin(), node.end());
  message.push_back(static_cast<std::uint8_t>(socket >> 8));
  message.push_back(static_cast<std::uint8_t>(socket));
  return message;
}

class HubPort;

// The process's reader of hub sockets: one thread polls them all.
class HubReader {
 public:
  static HubReader& Get() {
    // Never destroyed: ports may still be closing while the process exits.
    static HubReader* reader = new HubReader;
    return *reader;
  }
  void Add(int descriptor, const std::shared_ptr<HubPort>& port);
  void Remove(int descriptor);

 private:
  HubReader();
  void Run();
  void Wake();

  std::mutex lock_;
  // Keyed by descriptor. The shared pointer keeps a port, and so its open socket, alive while it
  // is watched.
  std::map<int, std::shared_ptr<HubPort>> ports_;
  // An eventfd that interrupts the poll when the set of ports changes.
  int wake_ = -1;
  std::thread thread_;
};

class HubPort : public std::enable_shared_from_this<HubPort> {
 public:
  HubPort(int descriptor, const Node& node, std::uint16_t socket, FrameReceiver receiver)
      : descriptor_(descriptor), node_(node), socket_(socket), receiver_(std::move(receiver)) {}
  ~HubPort() { ::close(descriptor_); }

  int descriptor() const { return descriptor_; }
  std::uint32_t network() const { return network_.load(); }

  // Asks the hub to bind and waits up to kRegisterWait for the answer. Control sets registered_
  // from whichever thread reads the reply, so lock_ has to be free during the wait.
  bool EnsureRegistered() {
    std::unique_lock held(lock_);
    if (registered_) return true;
    const auto message = ControlMessage(kHubBind, node_, socket_);
    ::send(descriptor_, message.data(), message.size(), MSG_NOSIGNAL);
    if (!read_on_caller_.load()) {
      // The wait releases lock_, and its condition guards against spurious wakeups.
      answered_.wait_for(held, kRegisterWait, [this] { return registered_; });
      return registered_;
    }
    // Nobody else may be reading: the answer is read here, a little at a time
    // in case another waiting thread takes it first.
    const auto deadline = std::chrono::steady_clock::now() + kRegisterWait;
    while (!registered_ && std::chrono::steady_clock::now() < deadline) {
      // DeliverWaiting may reach Control or MarkDown, which take lock_; holding it here would
      // deadlock.
      held.unlock();
      pollfd readable{descriptor_, POLLIN, 0};
      ::poll(&readable, 1, 10);
      DeliverWaiting();
      held.lock();
    }
    return registered_;
  }

  void SetReadOnCaller(bool on) { read_on_caller_.store(on); }

  // On the thread that wants the packets: everything waiting, in order.
  void DeliverWaiting() {
    std::lock_guard reading(read_lock_);
    while (ReadOneHeld()) {
    }
  }

  bool Send(std::span<const std::uint8_t> frame) {
    // On a connected UDP socket, ECONNREFUSED reports that nobody listens at the hub's port. The
    // registration is then void, so the second attempt binds again before sending, which serves a
    // hub that was restarted.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!EnsureRegistered()) return false;
      const ssize_t sent = ::send(descriptor_, frame.data(), frame.size(), MSG_NOSIGNAL);
      if (sent == static_cast<ssize_t>(frame.size())) return true;
      if (sent < 0 && errno == ECONNREFUSED) {
        MarkDown();
        continue;
      }
      return false;
    }
    return false;
  }

  void Unregister() {
    // No answer is awaited, so closing a port does not depend on a live hub.
    const auto message = ControlMessage(kHubUnbind, node_, socket_);
    ::send(descriptor_, message.data(), message.size(), MSG_NOSIGNAL);
  }

  // On the reader thread: one datagram is waiting.
  void ReadOne() {
    std::lock_guard reading(read_lock_);
    ReadOneHeld();
  }

 private:
  // One datagram to the receiver or the registration; false when none waited.
  // Under read_lock_, so that two readers never reorder packets.
  bool ReadOneHeld() {
    std::uint8_t buffer[kReceiveBuffer];
    // MSG_TRUNC returns the datagram's real length even when the buffer is shorter. MSG_DONTWAIT
    // is needed because another thread may have taken the datagram since the poll.
    const ssize_t size = ::recv(descriptor_, buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT);
    if (size < 0) {
      if (errno == ECONNREFUSED) {
        MarkDown();
        return true;  // the error is taken; a packet may follow
      }
      return false;
    }
    if (static_cast<std::size_t>(size) > sizeof buffer) return true;  // no packet is this long
    std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(size));
    // Five bytes are the magic and the operation, the least that Control reads before it checks
    // the full size.
    if (bytes.size() >= 5 && std::memcmp(bytes.data(), kHubControlMagic, 4) == 0) {
      Control(bytes);
      return true;
    }
    // The span points into this call's stack buffer, so a receiver must copy what it wants to
    // keep. It runs with read_lock_ held.
    receiver_(bytes);
    return true;
  }

  void MarkDown() {
    std::lock_guard held(lock_);
    registered_ = false;
  }

  // Accepts only a bind answer for this very port. Its 17 bytes are magic (0-3), operation (4),
  // network (5-8), node (9-14) and socket (15-16); anything else is ignored.
  void Control(std::span<const std::uint8_t> bytes) {
    if (bytes[4] != kHubBound || bytes.size() != 17) return;
    if (std::memcmp(bytes.data() + 9, node_.data(), 6) != 0) return;
    if ((bytes[15] << 8 | bytes[16]) != socket_) return;
    // Stored before registered_ is set, so a caller woken by the answer already sees the network.
    // Bytes 00 00 00 2A give network 42.
    network_.store(static_cast<std::uint32_t>(bytes[5]) << 24 | static_cast<std::uint32_t>(bytes[6]) << 16 |
                   static_cast<std::uint32_t>(bytes[7]) << 8 | bytes[8]);
    std::lock_guard held(lock_);
    registered_ = true;
    answered_.notify_all();
  }

  const int descriptor_;
  const Node node_;
  const std::uint16_t socket_;
  FrameReceiver receiver_;
  std::atomic<std::uint32_t> network_{0};
  std::mutex lock_;
  std::condition_variable answered_;
  bool registered_ = false;
  std::mutex read_lock_;
  std::atomic<bool> read_on_caller_{false};
};

HubReader::HubReader() {
  // Created before the thread starts, because Run polls it from its first round.
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { Run(); });
  thread_.detach();
}

void HubReader::Wake() {
  const std::uint64_t one = 1;
  // Writes add up in the eventfd counter, so several wakes before a read merge into one.
  [[maybe_unused]] ssize_t ignored = ::write(wake_, &one, sizeof one);
}

// The poll has no timeout, so without the wake a new socket would go unwatched until something
// else arrived.
void HubReader::Add(int descriptor, const std::shared_ptr<HubPort>& port) {
  {
    std::lock_guard held(lock_);
    ports_[descriptor] = port;
  }
  Wake();
}

// A round already under way holds its own reference, so the socket closes only after that round
// lets go of the port.
void HubReader::Remove(int descriptor) {
  {
    std::lock_guard held(lock_);
    ports_.erase(descriptor);
  }
  Wake();
}

// Each round copies the port list under lock_ and then polls and delivers without it, so a
// receiver may lead to Add or Remove. Slot 0 of both vectors belongs to the eventfd; after it,
// equal indexes mean the same port.
void HubReader::Run() {
  std::vector<pollfd> descriptors;
  std::vector<std::shared_ptr<HubPort>> ports;
  for (;;) {
    descriptors.assign(1, pollfd{wake_, POLLIN, 0});
    ports.assign(1, nullptr);
    {
      std::lock_guard held(lock_);
      for (const auto& [descriptor, port] : ports_) {
        descriptors.push_back(pollfd{descriptor, POLLIN, 0});
        ports.push_back(port);
      }
    }
    if (::poll(descriptors.data(), descriptors.size(), -1) < 0) continue;
    if (descriptors[0].revents & POLLIN) {
      std::uint64_t count;
      [[maybe_unused]] ssize_t ignored = ::read(wake_, &count, sizeof count);
    }
    for (std::size_t i = 1; i < descriptors.size(); ++i) {
      // POLLERR is handled too, since recv has to collect the error or the poll would keep
      // returning at once. One datagram is read per round; any others make the next poll return
      // immediately.
      if (descriptors[i].revents & (POLLIN | POLLERR)) ports[i]->ReadOne();
    }
  }
}

class HubSegmentPort : public SegmentPort {
 public:
  explicit HubSegmentPort(std::shared_ptr<HubPort> port) : port_(std::move(port)) {}
  // The unbind goes out while the port still holds its socket open.
  ~HubSegmentPort() override {
    port_->Unregister();
    HubReader::Get().Remove(port_->descriptor());
  }
  std::uint32_t network() const override { return port_->network(); }
  bool Send(std::span<const std::uint8_t> frame) override { return port_->Send(frame); }
  // From here the caller polls the returned descriptor and calls DeliverWaiting. The port still
  // owns the descriptor, so the caller must not close it.
  int TakeOverReading() override {
    port_->SetReadOnCaller(true);
    HubReader::Get().Remove(port_->descriptor());
    return port_->descriptor();
  }
  void DeliverWaiting() override { port_->DeliverWaiting(); }
  void ReturnReading() override {
    port_->SetReadOnCaller(false);
    HubReader::Get().Add(port_->descriptor(), port_);
  }

 private:
  std::shared_ptr<HubPort> port_;
};

}  // namespace

// Skips words until "port" and takes the number after it: "port 5000" gives 5000, while 0, 70000
// or a missing number gives nothing.
std::optional<std::uint16_t> ReadHubPort(const std::filesystem::path& ready_file) {
  std::ifstream in(ready_file);
  std::string word;
  while (in >> word) {
    if (word != "port") continue;
    unsigned long port = 0;
    if (!(in >> port) || port == 0 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
  }
  return std::nullopt;
}

std::unique_ptr<SegmentPort> HubLink::Attach(const Node& node, std::uint16_t socket, FrameReceiver receiver,
                                             DWORD& error) {
  const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) {
    error = WSAENOBUFS;
    return nullptr;
  }
  // The local port stays 0, so the system picks a free one.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in hub = local;
  hub.sin_port = htons(hub_port_);
  // Connecting limits what is received to datagrams from the hub, and lets a refusal come back as
  // ECONNREFUSED.
  if (::bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(descriptor, reinterpret_cast<sockaddr*>(&hub), sizeof hub) != 0) {
    ::close(descriptor);
    error = WSAENETDOWN;
    return nullptr;
  }
  auto port = std::make_shared<HubPort>(descriptor, node, socket, std::move(receiver));
  // The reader must watch the socket before the registration below, as its thread takes in the
  // answer.
  HubReader::Get().Add(descriptor, port);
  // The result is ignored because each Send tries again while the port is unregistered.
  port->EnsureRegistered();
  error = 0;
  return std::make_unique<HubSegmentPort>(std::move(port));
}

}  // namespace platform::ipx
