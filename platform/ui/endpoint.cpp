// The message endpoint of this process (see internal/endpoint.h).
//
// A reader thread accepts peers of the same user on the listening socket,
// decodes their frames and hands posts to the target thread's queue. Posts to
// a peer go over one outgoing connection per peer process, which the reader
// thread also watches for the peer's death. A send goes over a connection of
// the sending thread's own to the receiving thread: after its first frame the
// receiving thread reads it itself while it waits, and writes its replies
// back on it, which the sending thread reads itself while it waits. So a
// send and its reply pass between the two threads only, as a socket
// ping-pong does; either end closing (a process or thread ending) releases
// the sends waiting on it. A reply is taken only from the process the send
// went to, and only while its send still waits: a late reply finds no
// sequence number and is dropped.
#include "platform/ui/internal/endpoint.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/machine_root.h"
#include "platform/ui/frame_codec.h"
#include "platform/ui/internal/ui_state.h"

namespace platform::ui {
namespace {

constexpr int kPostConnectionBufferBytes = 8 << 20;

struct Peer {
  int fd = -1;
  std::int32_t pid = 0;
  std::mutex write_lock;
  bool broken = false;  // under write_lock; set when the reader drops the peer
  std::uint64_t serial = 0;  // unique per connection made
  // The directory's process entry found alive while this connection was
  // open (under the endpoint's lock); kNoProcessSlot until then.
  std::uint32_t vouched_process = kNoProcessSlot;
};

// Writes replies on an incoming connection, from whichever thread answers;
// once the reader closed the connection nothing more is written.
struct ReplyWriter {
  std::mutex lock;
  int fd = -1;
  bool closed = false;  // under lock
  // Never blocks: a sender that stopped reading (its sends timed out) must
  // not hold up the answering thread. A reply that does not fit whole ends
  // the connection, so the sender sees the connection close, never half a frame.
  void Write(const Frame& frame) {
    std::vector<std::uint8_t> bytes;
    EncodeFrame(frame, bytes);
    std::lock_guard guard(lock);
    if (closed) return;
    ssize_t n;
    do {
      n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(bytes.size())) {
      shutdown(fd, SHUT_RDWR);
      closed = true;
    }
  }
  void Close() {
    std::lock_guard guard(lock);
    closed = true;
    close(fd);
  }
};

struct Connection {
  int fd = -1;
  std::int32_t pid = 0;
  bool outgoing = false;
  FrameDecoder decoder;
  std::shared_ptr<ReplyWriter> writer;  // incoming connections
  bool framed = false;  // a frame came on it
};

// A sending thread's own connection to one thread of a peer process: its
// sends go out on it and their replies come back on it, each end read by its
// own thread.
struct SendChannel {
  const void* endpoint = nullptr;
  std::int32_t pid = 0;
  std::uint32_t thread_id = 0;  // the receiving thread, which reads it
  std::uint64_t serial = 0;  // of the process connection it was made beside
  int fd = -1;
  bool broken = false;
  FrameDecoder decoder;
  SendChannel() = default;
  SendChannel(const SendChannel&) = delete;
  SendChannel& operator=(const SendChannel&) = delete;
  ~SendChannel() {
    if (fd >= 0) close(fd);
  }
};

struct Answer {
  std::shared_ptr<SendChannel> channel;
  bool done = false;
  LRESULT result = 0;
  DWORD error = 0;
};

// The calling thread's send channels and the answers of its sends that still
// wait (nested sends of one thread share a channel; a reply read by an inner
// wait is kept for the outer one).
struct ThreadSends {
  std::vector<std::shared_ptr<SendChannel>> channels;
  std::unordered_map<std::uint64_t, Answer> answers;
};

// Freed with its thread; a send made while the thread ends makes a new one.
struct ThreadSendsOwner {
  ThreadSends* sends = nullptr;
  ~ThreadSendsOwner() {
    delete sends;
    sends = nullptr;
  }
};
thread_local ThreadSendsOwner t_sends;

ThreadSends& CurrentSends() {
  if (!t_sends.sends) t_sends.sends = new ThreadSends();
  return *t_sends.sends;
}

// Takes what arrived on a send channel: replies to sends that still wait
// are kept, late ones dropped. Anything but whole replies, or the peer's end
// closing, breaks the channel and releases the sends waiting on it.
void ReadChannel(ThreadSends& sends, const std::shared_ptr<SendChannel>& channel) {
  if (channel->broken) return;
  for (;;) {
    std::uint8_t buffer[4096];
    ssize_t n = recv(channel->fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    bool bad = n <= 0;
    bool drained = n > 0 && static_cast<std::size_t>(n) < sizeof buffer;  // more that comes wakes the poll again
    if (!bad) {
      channel->decoder.Feed(buffer, static_cast<std::size_t>(n));
      Frame frame;
      for (;;) {
        auto status = channel->decoder.Next(frame);
        if (status == FrameDecoder::Status::kNeedMore) break;
        if (status == FrameDecoder::Status::kBad || frame.kind != FrameKind::kReply) {
          bad = true;
          break;
        }
        auto it = sends.answers.find(frame.sequence);
        if (it == sends.answers.end() || it->second.channel != channel || it->second.done) continue;
        it->second.done = true;
        it->second.result = static_cast<LRESULT>(frame.result);
        it->second.error = frame.error;
      }
    }
    if (bad) {
      channel->broken = true;
      for (auto& [sequence, answer] : sends.answers) {
        if (answer.channel != channel || answer.done) continue;
        answer.done = true;
        answer.result = 0;
        answer.error = ERROR_INVALID_WINDOW_HANDLE;
      }
      std::erase(sends.channels, channel);
      return;
    }
    if (drained) return;
  }
}

sockaddr_un endpoint_address(const std::string& token, std::int32_t pid, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string name = "inkhost-ui-" + token + "-" + std::to_string(pid);
  address.sun_path[0] = 0;  // abstract: nothing to clean up after a crash
  std::memcpy(address.sun_path + 1, name.data(), std::min(name.size(), sizeof address.sun_path - 2));
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

bool same_user(int fd, std::int32_t* pid) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  if (pid) *pid = credentials.pid;
  return credentials.uid == geteuid();
}

bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void Reply(ReplyWriter& writer, std::uint64_t sequence, LRESULT result, DWORD error) {
  Frame frame;
  frame.kind = FrameKind::kReply;
  frame.sequence = sequence;
  frame.result = result;
  frame.error = error;
  writer.Write(frame);
}

// Posts of one read go to their queues together, with one wake per queue.
struct PostBatch {
  std::vector<std::pair<std::shared_ptr<ThreadQueue>, std::vector<MSG>>> queues;
  void Add(std::shared_ptr<ThreadQueue> queue, const MSG& message) {
    for (auto& [known, messages] : queues) {
      if (known == queue) {
        messages.push_back(message);
        return;
      }
    }
    queues.emplace_back(std::move(queue), std::vector<MSG>{message});
  }
  void Flush() {
    for (auto& [queue, messages] : queues) PostBatchToQueue(*queue, messages);
    queues.clear();
  }
};

// Hands a frame that came in on a connection to its queue; a send's reply
// goes back on the same connection.
void Deliver(const Frame& frame, const std::shared_ptr<ReplyWriter>& from, PostBatch& posts) {
  if (frame.kind != FrameKind::kPost) posts.Flush();  // keeps the order of what came before
  switch (frame.kind) {
    case FrameKind::kPost: {
      // The poster took room in the queue of the thread the frame names; a
      // post that reaches no queue gives it back.
      std::shared_ptr<ThreadQueue> queue = QueueOf(frame.thread_id);
      auto record = frame.window ? LocalWindow(frame.window) : nullptr;
      const bool reaches = MessageCrossesProcesses(frame.message) && (!frame.window || (record && record->thread_id == frame.thread_id));
      if (!reaches) {
        if (queue) queue->GivePostRoomBack(1);
        return;
      }
      MSG message{WindowHandle(frame.window), frame.message, static_cast<WPARAM>(frame.wparam),
                  static_cast<LPARAM>(frame.lparam), GetTickCount(), {}};
      if (queue) posts.Add(std::move(queue), message);
      return;
    }
    case FrameKind::kSend: {
      auto record = MessageCrossesProcesses(frame.message) ? LocalWindow(frame.window) : nullptr;
      auto queue = record ? QueueOf(record->thread_id) : nullptr;
      if (!queue) {
        Reply(*from, frame.sequence, 0, ERROR_INVALID_WINDOW_HANDLE);
        return;
      }
      auto send = std::make_shared<IncomingSend>();
      send->hwnd = frame.window;
      send->message = frame.message;
      send->wparam = static_cast<WPARAM>(frame.wparam);
      send->lparam = static_cast<LPARAM>(frame.lparam);
      std::uint64_t sequence = frame.sequence;
      send->reply = [from, sequence](LRESULT result, DWORD error) { Reply(*from, sequence, result, error); };
      QueueSend(*queue, send);
      return;
    }
    case FrameKind::kReply:
      return;  // replies come back on the sending thread's own channel, never here
  }
}

// An incoming connection handed to the thread it sends to (see
// AttachedChannel); closed when that thread drops it or ends.
class IncomingChannel : public AttachedChannel {
 public:
  explicit IncomingChannel(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
  ~IncomingChannel() override {
    if (connection_) connection_->writer->Close();
  }
  int fd() const override { return connection_->fd; }
  bool Read() override {
    for (;;) {
      std::uint8_t buffer[4096];
      ssize_t n = recv(connection_->fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      if (n <= 0) return false;
      connection_->decoder.Feed(buffer, static_cast<std::size_t>(n));
      Frame frame;
      PostBatch posts;
      for (;;) {
        auto status = connection_->decoder.Next(frame);
        if (status == FrameDecoder::Status::kNeedMore) break;
        if (status == FrameDecoder::Status::kBad) {
          posts.Flush();
          return false;
        }
        Deliver(frame, connection_->writer, posts);
      }
      posts.Flush();
      if (static_cast<std::size_t>(n) < sizeof buffer) return true;  // more that comes wakes the poll again
    }
  }
  // The connection back, when no thread took the channel.
  std::unique_ptr<Connection> TakeBack() { return std::move(connection_); }

 private:
  std::unique_ptr<Connection> connection_;
};

class Endpoint {
 public:
  Endpoint(std::string token, std::string root) : token_(std::move(token)), root_(std::move(root)) {}
  const std::string& root() const { return root_; }

  bool Start() {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    if (listener_ < 0 || epoll_ < 0) return false;
    socklen_t length;
    sockaddr_un address = endpoint_address(token_, getpid(), length);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 64) != 0) return false;
    watch(listener_, EPOLLIN);
    std::thread([this] { Run(); }).detach();
    return true;
  }

  bool Post(std::int32_t pid, const Frame& frame, DWORD& error, std::uint32_t process_slot, std::uint64_t connection) {
    auto peer = GetPeer(pid);
    const Written written = peer ? Write(*peer, frame) : Written::kBroken;
    if (written != Written::kWhole) {
      error = written == Written::kNoRoom ? ERROR_NOT_ENOUGH_QUOTA : ERROR_INVALID_WINDOW_HANDLE;
      return false;
    }
    Vouch(*peer, process_slot, connection);
    return true;
  }

  std::uint64_t ConnectionSerial(std::int32_t pid) {
    std::lock_guard guard(lock_);
    auto it = peers_.find(pid);
    return it == peers_.end() ? 0 : it->second->serial;
  }

  bool PostIfConnected(std::int32_t pid, std::uint32_t process_slot, const Frame& frame, DWORD& error) {
    auto peer = VouchingPeer(pid, process_slot);
    if (!peer) return false;
    const Written written = Write(*peer, frame);
    if (written == Written::kNoRoom) error = ERROR_NOT_ENOUGH_QUOTA;
    return written == Written::kWhole;
  }

  bool Send(std::int32_t pid, std::uint32_t thread_id, Frame frame, DWORD timeout_ms, LRESULT& result, DWORD& error,
            std::uint32_t process_slot, std::uint64_t connection) {
    auto peer = GetPeer(pid);
    if (!peer) {
      error = ERROR_INVALID_WINDOW_HANDLE;
      return false;
    }
    bool written = false;
    bool answered = SendOver(peer, pid, thread_id, frame, timeout_ms, result, error, written);
    if (!written) {
      error = ERROR_INVALID_WINDOW_HANDLE;
      return false;
    }
    Vouch(*peer, process_slot, connection);
    return answered;
  }

  // The send over a connection that vouches for the window's process; false
  // with nothing sent when there is none or it broke.
  bool SendIfConnected(std::int32_t pid, std::uint32_t thread_id, std::uint32_t process_slot, const Frame& frame,
                       DWORD timeout_ms, LRESULT& result, DWORD& error, bool& answered) {
    auto peer = VouchingPeer(pid, process_slot);
    if (!peer) return false;
    bool written = false;
    answered = SendOver(peer, pid, thread_id, frame, timeout_ms, result, error, written);
    return written;
  }

 private:
  // Writes the send on the calling thread's channel to the peer's process
  // and waits for its answer; written says whether the frame went out (when
  // not, nothing is left pending).
  bool SendOver(const std::shared_ptr<Peer>& peer, std::int32_t pid, std::uint32_t thread_id, Frame frame,
                DWORD timeout_ms, LRESULT& result, DWORD& error, bool& written) {
    ThreadQueue& own = CurrentQueue();
    ThreadSends& sends = CurrentSends();
    written = false;
    if (!PrepareQueueForReading(own)) return false;
    // Late replies still on the channel are dropped while this send waits; a
    // closed channel fails the write below.
    auto channel = ChannelTo(sends, *peer, pid, thread_id);
    if (!channel) return false;
    frame.sequence = next_sequence_.fetch_add(1) + 1;
    std::vector<std::uint8_t> bytes;
    EncodeFrame(frame, bytes);
    if (!write_all(channel->fd, bytes)) {
      channel->broken = true;
      std::erase(sends.channels, channel);
      return false;
    }
    written = true;
    std::uint64_t sequence = frame.sequence;
    sends.answers[sequence].channel = channel;
    bool answered = WaitHandlingSendsAndReading(
        own, channel->fd, [&] { ReadChannel(sends, channel); },
        [&] { return sends.answers[sequence].done; }, timeout_ms);
    Answer answer = sends.answers[sequence];
    sends.answers.erase(sequence);
    if (!answered) {
      error = ERROR_TIMEOUT;  // a reply that comes later finds no sequence and is dropped
      return false;
    }
    result = answer.result;
    error = answer.error;
    return error == 0;
  }

  // The calling thread's channel beside the peer's process connection, made
  // when there is none yet (or the one there was made beside an earlier
  // connection: the process it reached may be gone).
  std::shared_ptr<SendChannel> ChannelTo(ThreadSends& sends, const Peer& peer, std::int32_t pid,
                                         std::uint32_t thread_id) {
    for (auto& channel : sends.channels)
      if (channel->endpoint == this && channel->pid == pid && channel->thread_id == thread_id) {
        if (channel->serial == peer.serial && !channel->broken) return channel;
        channel->broken = true;
      }
    std::erase_if(sends.channels, [](const std::shared_ptr<SendChannel>& channel) { return channel->broken; });
    int fd = ConnectTo(pid);
    if (fd < 0) return nullptr;
    auto channel = std::make_shared<SendChannel>();
    channel->endpoint = this;
    channel->pid = pid;
    channel->thread_id = thread_id;
    channel->serial = peer.serial;
    channel->fd = fd;
    sends.channels.push_back(channel);
    return channel;
  }

  // Only a connection open before the process was found alive can vouch
  // for it: one made since might reach another process given the same id.
  void Vouch(Peer& peer, std::uint32_t process_slot, std::uint64_t connection) {
    if (process_slot == kNoProcessSlot || connection == 0 || peer.serial != connection) return;
    std::lock_guard guard(lock_);
    peer.vouched_process = process_slot;
  }

  std::shared_ptr<Peer> VouchingPeer(std::int32_t pid, std::uint32_t process_slot) {
    std::lock_guard guard(lock_);
    auto it = peers_.find(pid);
    if (it == peers_.end() || it->second->vouched_process != process_slot) return nullptr;
    return it->second;
  }

 private:
  void watch(int fd, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  }

  std::shared_ptr<Peer> GetPeer(std::int32_t pid) {
    std::lock_guard guard(lock_);
    auto it = peers_.find(pid);
    if (it != peers_.end()) return it->second;
    int fd = ConnectTo(pid);
    if (fd < 0) return nullptr;
    // Room for as many posts as the system allows while the peer does not
    // read (capped by its limit on send buffers).
    const int buffer = kPostConnectionBufferBytes;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    auto peer = std::make_shared<Peer>();
    peer->fd = fd;
    peer->pid = pid;
    peer->serial = ++connections_made_;
    peers_[pid] = peer;
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->pid = pid;
    connection->outgoing = true;
    connections_[fd] = std::move(connection);
    watch(fd, EPOLLIN | EPOLLRDHUP);
    return peer;
  }

  // A connection to the endpoint of process pid, run by our own user; -1 when none.
  int ConnectTo(std::int32_t pid) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    socklen_t length;
    sockaddr_un address = endpoint_address(token_, pid, length);
    int rc;
    do {
      rc = connect(fd, reinterpret_cast<sockaddr*>(&address), length);
    } while (rc != 0 && errno == EINTR);
    std::int32_t listener_pid = 0;
    if (rc != 0 || !same_user(fd, &listener_pid) || listener_pid != pid) {
      close(fd);
      return -1;
    }
    return fd;
  }

  enum class Written { kWhole, kNoRoom, kBroken };
  // A post never waits for a process that does not read: when the
  // connection holds all it can, nothing is written.
  Written Write(Peer& peer, const Frame& frame) {
    std::vector<std::uint8_t> bytes;
    EncodeFrame(frame, bytes);
    std::lock_guard guard(peer.write_lock);
    if (peer.broken) return Written::kBroken;
    ssize_t n;
    do {
      n = send(peer.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Written::kNoRoom;
    if (n <= 0) return Written::kBroken;
    // A frame this small goes out whole; the rest of a part, should one go,
    // must follow or the stream would be torn.
    if (static_cast<std::size_t>(n) < bytes.size()) {
      bytes.erase(bytes.begin(), bytes.begin() + n);
      if (!write_all(peer.fd, bytes)) return Written::kBroken;
    }
    return Written::kWhole;
  }

  // Reader thread only: the peer's process is gone (its sends' channels
  // close by themselves).
  void DropPeer(std::int32_t pid, int fd) {
    std::shared_ptr<Peer> peer;
    {
      std::lock_guard guard(lock_);
      auto it = peers_.find(pid);
      if (it != peers_.end() && it->second->fd == fd) {
        peer = it->second;
        peers_.erase(it);
      }
      connections_.erase(fd);
    }
    if (peer) {
      std::lock_guard guard(peer->write_lock);
      peer->broken = true;
    }
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
  }

  // Takes an incoming connection out of the reader's set; null when it is
  // no longer there.
  std::unique_ptr<Connection> TakeIncoming(int fd) {
    std::unique_ptr<Connection> connection;
    {
      std::lock_guard guard(lock_);
      auto it = connections_.find(fd);
      if (it == connections_.end()) return nullptr;
      connection = std::move(it->second);
      connections_.erase(it);
    }
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    return connection;
  }

  void CloseIncoming(int fd) {
    std::unique_ptr<Connection> connection = TakeIncoming(fd);
    if (!connection) return;
    if (connection->writer)
      connection->writer->Close();  // closes fd once no reply is being written
    else
      close(fd);
  }

  void Accept() {
    for (;;) {
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;
      }
      std::int32_t pid = 0;
      if (!same_user(fd, &pid)) {
        close(fd);  // another user's process: refused
        continue;
      }
      auto connection = std::make_unique<Connection>();
      connection->fd = fd;
      connection->pid = pid;
      connection->writer = std::make_shared<ReplyWriter>();
      connection->writer->fd = fd;
      {
        std::lock_guard guard(lock_);
        connections_[fd] = std::move(connection);
      }
      watch(fd, EPOLLIN | EPOLLRDHUP);
    }
  }

  void Read(int fd) {
    Connection* connection;
    {
      std::lock_guard guard(lock_);
      auto it = connections_.find(fd);
      if (it == connections_.end()) return;
      connection = it->second.get();
    }
    if (connection->outgoing) {
      // Peers never write on our outgoing connections: this is their end closing.
      DropPeer(connection->pid, fd);
      return;
    }
    ReadAvailable(fd, connection);
  }

  // One read from an incoming connection and the frames it completes; false
  // when nothing more is there now or the connection closed.
  bool ReadAvailable(int fd, Connection* connection) {
    std::uint8_t buffer[16384];
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (n <= 0) {
      CloseIncoming(fd);
      return false;
    }
    connection->decoder.Feed(buffer, static_cast<std::size_t>(n));
    Frame frame;
    PostBatch posts;
    std::shared_ptr<ThreadQueue> receiver;
    for (;;) {
      auto status = connection->decoder.Next(frame);
      if (status == FrameDecoder::Status::kNeedMore) break;
      if (status == FrameDecoder::Status::kBad) {
        posts.Flush();
        CloseIncoming(fd);
        return false;
      }
      // A connection that opens with a send is a sending thread's own: the
      // thread it sends to reads it from now on.
      if (!connection->framed && frame.kind == FrameKind::kSend && MessageCrossesProcesses(frame.message))
        if (auto record = LocalWindow(frame.window)) receiver = QueueOf(record->thread_id);
      connection->framed = true;
      Deliver(frame, connection->writer, posts);
    }
    posts.Flush();
    if (receiver) HandOver(fd, *receiver);
    return true;
  }

  // Gives an incoming connection to the thread that reads it; kept here
  // when that thread has ended.
  void HandOver(int fd, ThreadQueue& receiver) {
    std::unique_ptr<Connection> connection = TakeIncoming(fd);
    if (!connection) return;
    auto channel = std::make_shared<IncomingChannel>(std::move(connection));
    if (AttachChannel(receiver, channel)) return;
    connection = channel->TakeBack();
    {
      std::lock_guard guard(lock_);
      connections_[fd] = std::move(connection);
    }
    watch(fd, EPOLLIN | EPOLLRDHUP);
  }

  void Run() {
    epoll_event events[64];
    for (;;) {
      int count = epoll_wait(epoll_, events, 64, -1);
      if (count < 0) {
        if (errno == EINTR) continue;
        return;
      }
      for (int i = 0; i < count; ++i) {
        if (events[i].data.fd == listener_)
          Accept();
        else
          Read(events[i].data.fd);
      }
    }
  }

  std::string token_;
  std::string root_;
  int listener_ = -1;
  int epoll_ = -1;
  std::mutex lock_;
  std::unordered_map<std::int32_t, std::shared_ptr<Peer>> peers_;
  std::unordered_map<int, std::unique_ptr<Connection>> connections_;
  std::atomic<std::uint64_t> next_sequence_{0};
  std::uint64_t connections_made_ = 0;  // under lock_
};

std::mutex g_endpoints_lock;

Endpoint* current_endpoint() {
  static auto* endpoints = new std::map<std::string, Endpoint*>();  // never freed: reader threads use them
  static thread_local Endpoint* last = nullptr;  // trivially destructible: used while threads end
  static thread_local std::uint64_t last_generation = 0;
  std::uint64_t generation = MachineRootGeneration();
  if (last && last_generation == generation) return last;
  std::string root = MachineRoot().string();
  if (last && last->root() == root) {
    last_generation = generation;
    return last;
  }
  std::lock_guard guard(g_endpoints_lock);
  std::string token = MachineRootToken();
  Endpoint*& endpoint = (*endpoints)[token];
  if (!endpoint) {
    auto* made = new Endpoint(token, root);
    if (!made->Start()) return nullptr;  // kept: a half-started endpoint may have a thread
    endpoint = made;
  }
  last = endpoint;
  last_generation = generation;
  return endpoint;
}

}  // namespace

void EnsureEndpoint() { current_endpoint(); }

std::uint64_t RemoteConnection(std::int32_t pid) {
  Endpoint* endpoint = current_endpoint();
  return endpoint ? endpoint->ConnectionSerial(pid) : 0;
}

bool RemotePost(std::int32_t pid, std::uint32_t hwnd, std::uint32_t thread_id, UINT message, WPARAM wparam,
                LPARAM lparam, DWORD& error, std::uint32_t process_slot, std::uint64_t connection) {
  Endpoint* endpoint = current_endpoint();
  if (!endpoint) {
    error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  WindowDirectory& directory = WindowDirectory::Current();
  const WindowDirectory::PostRoom room = directory.ReservePost(thread_id, kPostQuota);
  if (room.full) {
    error = ERROR_NOT_ENOUGH_QUOTA;
    return false;
  }
  Frame frame;
  frame.kind = FrameKind::kPost;
  frame.window = hwnd;
  frame.thread_id = thread_id;
  frame.message = message;
  frame.wparam = wparam;
  frame.lparam = lparam;
  if (!endpoint->Post(pid, frame, error, process_slot, connection)) {
    directory.CancelPost(thread_id, room);
    if (!hwnd && error != ERROR_NOT_ENOUGH_QUOTA) error = ERROR_INVALID_THREAD_ID;
    return false;
  }
  return true;
}

bool RemotePostIfConnected(std::int32_t pid, std::uint32_t process_slot, std::uint32_t hwnd, std::uint32_t thread_id,
                           UINT message, WPARAM wparam, LPARAM lparam, DWORD& error) {
  Endpoint* endpoint = current_endpoint();
  if (!endpoint) return false;
  WindowDirectory& directory = WindowDirectory::Current();
  const WindowDirectory::PostRoom room = directory.ReservePost(thread_id, kPostQuota);
  if (room.full) {
    error = ERROR_NOT_ENOUGH_QUOTA;
    return false;
  }
  Frame frame;
  frame.kind = FrameKind::kPost;
  frame.window = hwnd;
  frame.thread_id = thread_id;
  frame.message = message;
  frame.wparam = wparam;
  frame.lparam = lparam;
  if (endpoint->PostIfConnected(pid, process_slot, frame, error)) return true;
  directory.CancelPost(thread_id, room);
  return false;
}

namespace {

Frame SendFrame(std::uint32_t hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Frame frame;
  frame.kind = FrameKind::kSend;
  frame.window = hwnd;
  frame.message = message;
  frame.wparam = wparam;
  frame.lparam = lparam;
  return frame;
}

}  // namespace

bool RemoteSend(std::int32_t pid, std::uint32_t thread_id, std::uint32_t hwnd, UINT message, WPARAM wparam,
                LPARAM lparam, DWORD timeout_ms, LRESULT& result, DWORD& error, std::uint32_t process_slot,
                std::uint64_t connection) {
  Endpoint* endpoint = current_endpoint();
  if (!endpoint) {
    error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  return endpoint->Send(pid, thread_id, SendFrame(hwnd, message, wparam, lparam), timeout_ms, result, error,
                        process_slot, connection);
}

bool RemoteSendIfConnected(std::int32_t pid, std::uint32_t thread_id, std::uint32_t process_slot, std::uint32_t hwnd,
                           UINT message, WPARAM wparam, LPARAM lparam, DWORD timeout_ms, LRESULT& result,
                           DWORD& error, bool& answered) {
  Endpoint* endpoint = current_endpoint();
  if (!endpoint) return false;
  return endpoint->SendIfConnected(pid, thread_id, process_slot, SendFrame(hwnd, message, wparam, lparam), timeout_ms,
                                   result, error, answered);
}

}  // namespace platform::ui
