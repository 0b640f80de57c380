#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/spooler/internal/port_writer.h"
#include "platform/last_error.h"

namespace platform::spool {
namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr int kSendWaitMs = 100;
// How often the send queue is looked at while the end of a job is not yet
// acknowledged: a process killed between the acknowledgement and its record
// sends the job again, so that stretch is kept short. The socket tells of
// the printer's replies and close at once, but not of its acknowledgements.
constexpr int kEndPollMs = 1;
std::atomic<int> g_confirmation_timeout_ms{30000};
std::atomic<int> g_close_quiet_ms{60000};
std::atomic<bool> g_abandon_connects{false};
constexpr int kConnectSliceMs = 20;  // how soon an attempt notices it is given up
// Bytes copied through memory per step where the port cannot take the spool
// file directly (a collecting file opened to append, a socket). The buffer
// stays resident in the printing process for the whole job, so it is kept
// small; more per step would save only a few system calls a megabyte.
constexpr std::size_t kCopyBlock = 64 * 1024;

// Keeps SIGPIPE off the calling thread while it writes to a port whose reader
// may have left: the write fails with EPIPE instead, and the signal it raised
// is taken back, so no program dies of it (a direct document is written in
// the caller's own thread, which may not block SIGPIPE).
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    sigset_t pending;
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeHeld() {
    const int saved = errno;
    sigset_t pending;
    if (!was_pending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{};
      while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = saved;
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t pipe_;
  sigset_t previous_;
  bool was_pending_ = false;
};

class FilePortWriter final : public PortWriter {
 public:
  explicit FilePortWriter(int fd) : fd_(fd) {}
  ~FilePortWriter() override { close(fd_); }
  int descriptor() const override { return fd_; }

  // Takes back what the reader of a pipe has not read yet, so that no reader
  // (also one that comes later) gets the rest of a job that was given up.
  // Only when every unread byte is this attempt's: a pipe gives its bytes up
  // in order, unread bytes of an earlier job are that job's, and no other job
  // wrote since this attempt began, as it holds the pipe's turn (port_turn.h).
  void Withdraw(std::int64_t sent) override {
    struct stat st{};
    if (fstat(fd_, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    int unread = 0;
    if (ioctl(fd_, FIONREAD, &unread) != 0 || unread <= 0 || unread > sent) return;
    // A reading end of this very pipe, also where its name changed since.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    int reader = open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0) return;
    std::vector<char> sink(std::min<std::size_t>(static_cast<std::size_t>(unread), kCopyBlock));
    for (std::size_t left = static_cast<std::size_t>(unread); left > 0;) {
      ssize_t got = read(reader, sink.data(), std::min(left, sink.size()));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // the reader took the rest meanwhile
      left -= static_cast<std::size_t>(got);
    }
    close(reader);
  }

  long SendFromFile(int file, off_t offset, std::size_t count, DWORD& error) override {
    SigpipeHeld held;
    if (use_sendfile_) {
      off_t position = offset;
      ssize_t sent = sendfile(fd_, file, &position, count);
      if (sent >= 0) return static_cast<long>(sent);
      if (errno == EAGAIN || errno == EINTR) return WaitWritable();
      if (errno != EINVAL && errno != ENOSYS) return Failed(error);
      use_sendfile_ = false;  // a device that takes only write(): copy through memory from now on
    }
    buffer_.resize(kCopyBlock);
    ssize_t got = pread(file, buffer_.data(), std::min(count, buffer_.size()), offset);
    if (got < 0) return Failed(error);
    if (got == 0) return 0;
    return Send(buffer_.data(), static_cast<std::size_t>(got), error);
  }

  // Bytes written before a failure (a disk that filled up part-way) are
  // given back as sent; the next call meets the failure.
  long Send(const void* data, std::size_t count, DWORD& error) override {
    SigpipeHeld held;
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < count) {
      ssize_t written = write(fd_, bytes + done, count - done);
      if (written < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return done > 0 ? static_cast<long>(done) : WaitWritable();
        return done > 0 ? static_cast<long>(done) : Failed(error);
      }
      done += static_cast<std::size_t>(written);
    }
    return static_cast<long>(done);
  }

 private:
  static long Failed(DWORD& error) {
    error = ErrorFromErrno(errno);
    return -1;
  }
  // A pipe or device that takes nothing now: wait a little, so the caller can look at its job between tries.
  long WaitWritable() {
    pollfd p{fd_, POLLOUT, 0};
    poll(&p, 1, kSendWaitMs);
    return 0;
  }
  int fd_;
  bool use_sendfile_ = true;
  std::vector<char> buffer_;
};

class TcpPortWriter final : public PortWriter {
 public:
  // The socket is reset when closed before the printer confirmed the job
  // (no lingering), also by the system when this process dies.
  explicit TcpPortWriter(int fd) : fd_(fd) {
    linger reset{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  // Goes on with a connection another process opened; its end went out or not.
  TcpPortWriter(int fd, bool ended) : fd_(fd), ended_(ended) {
    last_progress_ = std::chrono::steady_clock::now();
    unsent_ = Unsent();
  }
  ~TcpPortWriter() override { close(fd_); }
  int descriptor() const override { return fd_; }
  bool Ended() const override { return ended_; }

  Confirmation Confirm(DWORD& error, std::string& text) override {
    using Clock = std::chrono::steady_clock;
    if (confirmed_) return Confirmation::kConfirmed;
    if (!ended_) {
      if (shutdown(fd_, SHUT_WR) != 0) return Failed(errno, error, text);
      ended_ = true;
      last_progress_ = Clock::now();
      unsent_ = Unsent();
    }
    if (acknowledged_) {
      if (!WaitForPrinter(kSendWaitMs, error, text)) return Confirmation::kFailed;
      if (peer_closed_) {
        confirmed_ = true;
        return Confirmation::kConfirmed;
      }
      const int quiet = g_close_quiet_ms.load();
      if (Clock::now() - last_progress_ <= std::chrono::milliseconds(quiet)) return Confirmation::kPending;
      confirmed_ = true;
      text = "the printer did not close the connection within " + std::to_string((quiet + 999) / 1000) +
             " s after it acknowledged the whole job";
      return Confirmation::kConfirmed;
    }
    if (Unsent() != 0 && !WaitForPrinter(kEndPollMs, error, text)) return Confirmation::kFailed;
    const int unsent = Unsent();
    if (unsent < unsent_) last_progress_ = Clock::now();
    unsent_ = unsent;
    if (unsent == 0) {
      // Every byte and the end mark are acknowledged, unless a reset that
      // came first emptied the queue.
      if (int so_error = PendingError(); so_error != 0) return Failed(so_error, error, text);
      acknowledged_ = true;
      // From now on a close (also the system's, when this process dies) ends
      // the connection rather than resetting it: the printer has the job.
      linger end{0, 0};
      setsockopt(fd_, SOL_SOCKET, SO_LINGER, &end, sizeof end);
      last_progress_ = Clock::now();
      if (peer_closed_) {
        confirmed_ = true;
        return Confirmation::kConfirmed;
      }
      return Confirmation::kAcknowledged;
    }
    const int limit = g_confirmation_timeout_ms.load();
    if (Clock::now() - last_progress_ > std::chrono::milliseconds(limit)) {
      error = WSAETIMEDOUT;
      text = "the printer did not confirm the end of the job within " + std::to_string((limit + 999) / 1000) + " s";
      return Confirmation::kFailed;
    }
    return Confirmation::kPending;
  }

  long SendFromFile(int file, off_t offset, std::size_t count, DWORD& error) override {
    buffer_.resize(kCopyBlock);
    ssize_t got = pread(file, buffer_.data(), std::min(count, buffer_.size()), offset);
    if (got < 0) {
      error = ErrorFromErrno(errno);
      return -1;
    }
    return got == 0 ? 0 : Send(buffer_.data(), static_cast<std::size_t>(got), error);
  }

  long Send(const void* data, std::size_t count, DWORD& error) override {
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < count) {
      ssize_t sent = send(fd_, bytes + done, count - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent >= 0) {
        done += static_cast<std::size_t>(sent);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        error = errno == EPIPE ? WSAECONNRESET : ErrorFromSocket(errno);
        return -1;
      }
      if (done > 0) break;  // give the caller its progress before waiting
      pollfd p{fd_, POLLOUT, 0};
      int ready = poll(&p, 1, kSendWaitMs);
      if (ready == 0) break;
      if (ready < 0 && errno != EINTR) {
        error = ErrorFromErrno(errno);
        return -1;
      }
    }
    return static_cast<long>(done);
  }

  // Waits at most wait_ms for the printer to say something (not kept) or to
  // close its side; false with error and text set when the connection failed.
  bool WaitForPrinter(int wait_ms, DWORD& error, std::string& text) {
    if (peer_closed_) {
      // The printer closed its side with bytes of ours not yet acknowledged:
      // it either takes them or resets the connection.
      poll(nullptr, 0, wait_ms);
      const int so_error = PendingError();
      if (so_error != 0) Failed(so_error, error, text);
      return so_error == 0;
    }
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return true;
    char reply[4096];
    ssize_t got = recv(fd_, reply, sizeof reply, MSG_DONTWAIT);
    if (got == 0) peer_closed_ = true;
    else if (got > 0) last_progress_ = std::chrono::steady_clock::now();
    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      Failed(errno, error, text);
      return false;
    }
    return true;
  }

  int PendingError() const {
    int so_error = 0;
    socklen_t length = sizeof so_error;
    return getsockopt(fd_, SOL_SOCKET, SO_ERROR, &so_error, &length) == 0 ? so_error : 0;
  }

  // Bytes sent that the printer has not acknowledged yet (and the end mark);
  // a count that cannot be read is no acknowledgement.
  int Unsent() const {
    int value = 0;
    return ioctl(fd_, SIOCOUTQ, &value) == 0 ? value : std::numeric_limits<int>::max();
  }

  static Confirmation Failed(int host_errno, DWORD& error, std::string& text) {
    error = host_errno == EPIPE ? WSAECONNRESET : ErrorFromSocket(host_errno);
    text = host_errno == ECONNRESET || host_errno == EPIPE
               ? "the printer reset the connection before it confirmed the end of the job"
               : std::string("the connection failed before the printer confirmed the end of the job: ") +
                     std::strerror(host_errno);
    return Confirmation::kFailed;
  }

  static DWORD ErrorFromSocket(int host_errno) {
    switch (host_errno) {
      case ECONNREFUSED: return WSAECONNREFUSED;
      case ECONNRESET: return WSAECONNRESET;
      case ETIMEDOUT: return WSAETIMEDOUT;
      case EHOSTUNREACH: return WSAEHOSTUNREACH;
      case ENETUNREACH: return WSAENETUNREACH;
      case ECONNABORTED: return WSAECONNABORTED;
      default: return ErrorFromErrno(host_errno);
    }
  }

 private:
  int fd_;
  std::vector<char> buffer_;
  bool ended_ = false;        // the sending side is shut down
  bool peer_closed_ = false;  // the printer closed its side
  bool acknowledged_ = false;  // the printer's system has every byte and the end
  bool confirmed_ = false;
  int unsent_ = 0;
  std::chrono::steady_clock::time_point last_progress_{};
};

// A port file that collects job after job: this job's bytes begin at
// attempt.start. Set at the end of the file before the first attempt; on a
// later one (a take-over), cut back to it while what lies from there to the
// end is the died attempt's own, so that its bytes are replaced, not
// repeated; otherwise set at the end, after what others wrote since. The
// file is marked for the attempt either way.
bool PlaceCollectingFile(int fd, const std::filesystem::path& path, const PortJob& job, PortAttempt& attempt,
                         DWORD& error, std::string& text) {
  struct stat st{};
  if (fstat(fd, &st) != 0) {
    error = ErrorFromErrno(errno);
    text = "cannot look at " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {  // a pipe or a device: nothing to place
    attempt = PortAttempt{};
    return true;
  }
  // Not begun, the file cut shorter meanwhile, or bytes there that are not
  // the died attempt's: the job goes at the end.
  if (attempt.start < 0 || attempt.start > st.st_size || !AttemptOwnsTail(fd, job, attempt, st.st_size)) {
    attempt.start = st.st_size;
  } else if (ftruncate(fd, static_cast<off_t>(attempt.start)) != 0) {
    error = ErrorFromErrno(errno);
    text = "cannot cut " + path.string() + " back to where the job began: " + std::strerror(errno);
    return false;
  }
  attempt.marked = MarkAttempt(fd, job, attempt.start);
  return true;
}

// A document file printed from its first byte is emptied (a pipe or a
// device has nothing to cut); one that goes on after an earlier part is
// appended to.
bool ReadyDocumentFile(int fd, const std::string& path, bool start_over, DWORD& error, std::string& text) {
  struct stat st{};
  if (fstat(fd, &st) != 0) {
    error = ErrorFromErrno(errno);
    text = "cannot look at " + path + ": " + std::strerror(errno);
    return false;
  }
  if (start_over ? S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0 : fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND) != 0) {
    error = ErrorFromErrno(errno);
    text = "cannot ready " + path + " for the job: " + std::strerror(errno);
    return false;
  }
  return true;
}

std::unique_ptr<PortWriter> Connect(const std::string& host, std::uint16_t port, DWORD& error, std::string& text) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    error = ERROR_BAD_NETPATH;
    text = "cannot find host " + host + ": " + gai_strerror(rc);
    return nullptr;
  }
  error = WSAECONNREFUSED;
  text = "cannot connect to " + host + ":" + service;
  for (addrinfo* a = found; a; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    // An attempt given up is reset, never ended: the printer gets no empty job.
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    int rc = connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc < 0 && errno == EINPROGRESS) {
      // Waited for in slices, so that a process that leaves gives it up at once.
      pollfd p{fd, POLLOUT, 0};
      rc = 0;
      for (int waited = 0; rc == 0 && waited < kConnectTimeoutMs && !g_abandon_connects; waited += kConnectSliceMs)
        rc = poll(&p, 1, kConnectSliceMs);
      if (rc == 0 && g_abandon_connects) {
        close(fd);
        freeaddrinfo(found);
        error = 0;
        text = "the connection attempt was given up";
        return nullptr;
      }
      int so_error = 0;
      socklen_t length = sizeof so_error;
      if (rc == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &length) == 0 && so_error == 0) {
        rc = 0;
      } else {
        errno = rc == 0 ? ETIMEDOUT : (so_error ? so_error : errno);
        rc = -1;
      }
    }
    if (rc == 0) {
      freeaddrinfo(found);
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return std::make_unique<TcpPortWriter>(fd);
    }
    error = TcpPortWriter::ErrorFromSocket(errno);
    text += std::string(": ") + std::strerror(errno);
    close(fd);
  }
  freeaddrinfo(found);
  return nullptr;
}

}  // namespace

std::unique_ptr<PortWriter> AdoptPortWriter(bool network, int fd, bool ended) {
  if (network) return std::make_unique<TcpPortWriter>(fd, ended);
  return std::make_unique<FilePortWriter>(fd);
}

void AbandonConnectAttempts() { g_abandon_connects = true; }

void SetConfirmationTimeout(int milliseconds) { g_confirmation_timeout_ms = milliseconds; }
void SetCloseQuietPeriod(int milliseconds) { g_close_quiet_ms = milliseconds; }

int OpenPortFile(const PortTarget& target, const std::string& document_file, DWORD& error, std::string& text) {
  const std::filesystem::path path = target.kind == PortTarget::Kind::kDocumentFile ? std::filesystem::path(document_file)
                                                                                      : target.path;
  // Always without blocking, whatever the path names (a pipe, a device, a
  // link to one): a pipe nobody reads or a printer that is off fails the
  // open or takes nothing for a while, and never holds the caller, who must
  // see a cancel or an exit. Never cut here: that waits for the port's turn.
  // A port file that collects job after job is appended to; a document file
  // is written from its start (sendfile takes no file opened to append).
  int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK;
  if (!target.never_created) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    flags |= O_CREAT | (target.kind == PortTarget::Kind::kPath ? O_APPEND : 0);
  }
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) {
    error = ErrorFromErrno(errno);
    text = "cannot open " + path.string() + ": " + std::strerror(errno);
  }
  return fd;
}

std::unique_ptr<PortWriter> StartPortFile(int fd, const PortTarget& target, const std::string& document_file,
                                          bool start_over, const PortJob& job, PortAttempt& attempt, DWORD& error,
                                          std::string& text) {
  const bool collecting = target.kind == PortTarget::Kind::kPath && !target.never_created;
  if (!collecting) attempt = PortAttempt{};
  if (collecting && !PlaceCollectingFile(fd, target.path, job, attempt, error, text)) {
    close(fd);
    return nullptr;
  }
  if (target.kind == PortTarget::Kind::kDocumentFile && !ReadyDocumentFile(fd, document_file, start_over, error, text)) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<FilePortWriter>(fd);
}

std::unique_ptr<PortWriter> ConnectPortWriter(const PortTarget& target, DWORD& error, std::string& text) {
  return Connect(target.host, target.port, error, text);
}

}  // namespace platform::spool
