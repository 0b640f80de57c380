// The message endpoint of this process (see internal/endpoint.h).
//
// A reader thread accepts peers of the same user on the listening socket,
// decodes their frames and hands posts and sends to the target thread's
// queue. Frames to a peer go over one outgoing connection per peer process;
// the reader thread watches those too, so that a peer's death (its end of the
// connection closing) releases every send still waiting for it. A reply is
// taken only from the process the send went to, and only while its send
// still waits: a late reply finds no sequence number and is dropped.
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

struct Completion {
  std::atomic<bool> done{false};
  LRESULT result = 0;
  DWORD error = 0;
  std::shared_ptr<ThreadQueue> waiter;
  void Finish(LRESULT value, DWORD failure) {
    result = value;
    error = failure;
    done.store(true, std::memory_order_release);
    if (waiter) waiter->Wake();
  }
};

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

struct Connection {
  int fd = -1;
  std::int32_t pid = 0;
  bool outgoing = false;
  FrameDecoder decoder;
};

struct Pending {
  std::int32_t pid;
  std::shared_ptr<Completion> completion;
};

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
    if (!peer || !Write(*peer, frame)) {
      error = ERROR_INVALID_WINDOW_HANDLE;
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

  bool PostIfConnected(std::int32_t pid, std::uint32_t process_slot, const Frame& frame) {
    auto peer = VouchingPeer(pid, process_slot);
    return peer && Write(*peer, frame);
  }

  bool Send(std::int32_t pid, Frame frame, DWORD timeout_ms, LRESULT& result, DWORD& error,
            std::uint32_t process_slot, std::uint64_t connection) {
    auto peer = GetPeer(pid);
    if (!peer) {
      error = ERROR_INVALID_WINDOW_HANDLE;
      return false;
    }
    bool written = false;
    bool answered = SendOver(peer, pid, frame, timeout_ms, result, error, written);
    if (!written) {
      error = ERROR_INVALID_WINDOW_HANDLE;
      return false;
    }
    Vouch(*peer, process_slot, connection);
    return answered;
  }

  // The send over a connection that vouches for the window's process; false
  // with nothing sent when there is none or it broke.
  bool SendIfConnected(std::int32_t pid, std::uint32_t process_slot, const Frame& frame, DWORD timeout_ms,
                       LRESULT& result, DWORD& error, bool& answered) {
    auto peer = VouchingPeer(pid, process_slot);
    if (!peer) return false;
    bool written = false;
    answered = SendOver(peer, pid, frame, timeout_ms, result, error, written);
    return written;
  }

 private:
  // Writes the send and waits for its answer; written says whether the
  // frame went out (when not, nothing is left pending).
  bool SendOver(const std::shared_ptr<Peer>& peer, std::int32_t pid, Frame frame, DWORD timeout_ms, LRESULT& result,
                DWORD& error, bool& written) {
    ThreadQueue& own = CurrentQueue();
    auto completion = std::make_shared<Completion>();
    completion->waiter = QueueOf(own.thread_id);
    frame.sequence = next_sequence_.fetch_add(1) + 1;
    {
      std::lock_guard guard(lock_);
      pending_[frame.sequence] = Pending{pid, completion};
    }
    written = Write(*peer, frame);
    if (!written) {
      std::lock_guard guard(lock_);
      pending_.erase(frame.sequence);
      return false;
    }
    bool answered = WaitHandlingSends(own, [&] { return completion->done.load(std::memory_order_acquire); }, timeout_ms);
    if (!answered) {
      std::lock_guard guard(lock_);
      pending_.erase(frame.sequence);
      if (!completion->done.load()) {
        error = ERROR_TIMEOUT;
        return false;
      }
    }
    result = completion->result;
    error = completion->error;
    return error == 0;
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
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    socklen_t length;
    sockaddr_un address = endpoint_address(token_, pid, length);
    int rc;
    do {
      rc = connect(fd, reinterpret_cast<sockaddr*>(&address), length);
    } while (rc != 0 && errno == EINTR);
    std::int32_t listener_pid = 0;
    if (rc != 0 || !same_user(fd, &listener_pid) || listener_pid != pid) {
      close(fd);
      return nullptr;
    }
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

  bool Write(Peer& peer, const Frame& frame) {
    std::vector<std::uint8_t> bytes;
    EncodeFrame(frame, bytes);
    std::lock_guard guard(peer.write_lock);
    if (peer.broken) return false;
    return write_all(peer.fd, bytes);
  }

  void Reply(std::int32_t pid, std::uint64_t sequence, LRESULT result, DWORD error) {
    Frame frame;
    frame.kind = FrameKind::kReply;
    frame.sequence = sequence;
    frame.result = result;
    frame.error = error;
    if (auto peer = GetPeer(pid)) Write(*peer, frame);
  }

  // Reader thread only: the peer is gone, and so are the sends waiting for it.
  void DropPeer(std::int32_t pid, int fd) {
    std::vector<std::shared_ptr<Completion>> released;
    std::shared_ptr<Peer> peer;
    {
      std::lock_guard guard(lock_);
      auto it = peers_.find(pid);
      if (it != peers_.end() && it->second->fd == fd) {
        peer = it->second;
        peers_.erase(it);
      }
    }
    if (peer) {
      std::lock_guard guard(peer->write_lock);
      peer->broken = true;
    }
    {
      std::lock_guard guard(lock_);
      for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.pid == pid) {
          released.push_back(it->second.completion);
          it = pending_.erase(it);
        } else {
          ++it;
        }
      }
      connections_.erase(fd);
    }
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    for (auto& completion : released) completion->Finish(0, ERROR_INVALID_WINDOW_HANDLE);
  }

  void CloseIncoming(int fd) {
    {
      std::lock_guard guard(lock_);
      connections_.erase(fd);
    }
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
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
      {
        std::lock_guard guard(lock_);
        connections_[fd] = std::move(connection);
      }
      watch(fd, EPOLLIN | EPOLLRDHUP);
    }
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

  void Deliver(const Frame& frame, std::int32_t from, PostBatch& posts) {
    if (frame.kind != FrameKind::kPost) posts.Flush();  // keeps the order of what came before
    switch (frame.kind) {
      case FrameKind::kPost: {
        if (!MessageCrossesProcesses(frame.message)) return;
        MSG message{WindowHandle(frame.window), frame.message, static_cast<WPARAM>(frame.wparam),
                    static_cast<LPARAM>(frame.lparam), GetTickCount(), {}};
        std::shared_ptr<ThreadQueue> queue;
        if (frame.window) {
          if (auto record = LocalWindow(frame.window)) queue = QueueOf(record->thread_id);
        } else {
          queue = QueueOf(frame.thread_id);
        }
        if (queue) posts.Add(std::move(queue), message);  // beyond the quota the post is dropped
        return;
      }
      case FrameKind::kSend: {
        auto record = MessageCrossesProcesses(frame.message) ? LocalWindow(frame.window) : nullptr;
        auto queue = record ? QueueOf(record->thread_id) : nullptr;
        if (!queue) {
          Reply(from, frame.sequence, 0, ERROR_INVALID_WINDOW_HANDLE);
          return;
        }
        auto send = std::make_shared<IncomingSend>();
        send->hwnd = frame.window;
        send->message = frame.message;
        send->wparam = static_cast<WPARAM>(frame.wparam);
        send->lparam = static_cast<LPARAM>(frame.lparam);
        std::uint64_t sequence = frame.sequence;
        send->reply = [this, from, sequence](LRESULT result, DWORD error) { Reply(from, sequence, result, error); };
        QueueSend(*queue, send);
        return;
      }
      case FrameKind::kReply: {
        std::shared_ptr<Completion> completion;
        {
          std::lock_guard guard(lock_);
          auto it = pending_.find(frame.sequence);
          if (it == pending_.end() || it->second.pid != from) return;  // late or not theirs to answer
          completion = it->second.completion;
          pending_.erase(it);
        }
        completion->Finish(static_cast<LRESULT>(frame.result), frame.error);
        return;
      }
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
      // What the peer wrote before it ended (a reply to a send, say) waits on its
      // own connection: take that first, so a reply is never lost to the race.
      DrainIncomingFrom(connection->pid);
      DropPeer(connection->pid, fd);
      return;
    }
    ReadAvailable(fd, connection);
  }

  void DrainIncomingFrom(std::int32_t pid) {
    Accept();  // the peer's connection may have come with its last words
    std::vector<std::pair<int, Connection*>> incoming;
    {
      std::lock_guard guard(lock_);
      for (auto& [fd, connection] : connections_)
        if (!connection->outgoing && connection->pid == pid) incoming.emplace_back(fd, connection.get());
    }
    for (auto [fd, connection] : incoming)
      while (ReadAvailable(fd, connection)) {
      }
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
    for (;;) {
      auto status = connection->decoder.Next(frame);
      if (status == FrameDecoder::Status::kNeedMore) break;
      if (status == FrameDecoder::Status::kBad) {
        posts.Flush();
        CloseIncoming(fd);
        return false;
      }
      Deliver(frame, connection->pid, posts);
    }
    posts.Flush();
    return true;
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
  std::unordered_map<std::uint64_t, Pending> pending_;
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
  Frame frame;
  frame.kind = FrameKind::kPost;
  frame.window = hwnd;
  frame.thread_id = thread_id;
  frame.message = message;
  frame.wparam = wparam;
  frame.lparam = lparam;
  if (!endpoint->Post(pid, frame, error, process_slot, connection)) {
    if (!hwnd) error = ERROR_INVALID_THREAD_ID;
    return false;
  }
  return true;
}

bool RemotePostIfConnected(std::int32_t pid, std::uint32_t process_slot, std::uint32_t hwnd, UINT message,
                           WPARAM wparam, LPARAM lparam) {
  Endpoint* endpoint = current_endpoint();
  if (!endpoint) return false;
  Frame frame;
  frame.kind = FrameKind::kPost;
  frame.window = hwnd;
  frame.message = message;
  frame.wparam = wparam;
  frame.lparam = lparam;
  return endpoint->PostIfConnected(pid, process_slot, frame);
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

bool RemoteSend(std::int32_t pid, std::uint32_t hwnd, UINT message, WPARAM wparam, LPARAM lparam, DWORD timeout_ms,
                LRESULT& result, DWORD& error, std::uint32_t process_slot, std::uint64_t connection) {
  Endpoint* endpoint = current_endpoint();
  if (!endpoint) {
    error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  return endpoint->Send(pid, SendFrame(hwnd, message, wparam, lparam), timeout_ms, result, error, process_slot,
                        connection);
}

bool RemoteSendIfConnected(std::int32_t pid, std::uint32_t process_slot, std::uint32_t hwnd, UINT message,
                           WPARAM wparam, LPARAM lparam, DWORD timeout_ms, LRESULT& result, DWORD& error,
                           bool& answered) {
  Endpoint* endpoint = current_endpoint();
  if (!endpoint) return false;
  return endpoint->SendIfConnected(pid, process_slot, SendFrame(hwnd, message, wparam, lparam), timeout_ms, result,
                                   error, answered);
}

}  // namespace platform::ui
