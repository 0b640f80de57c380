// Internal to the mailslots: the reader's handle (a bound datagram socket)
// and a writer's handle (a datagram socket that sends to one address).
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/stream_object.h"

namespace platform::mailslots {

class MailslotReader : public StreamObject {
 public:
  MailslotReader(int fd, DWORD max_message_size, DWORD read_timeout)
      : fd_(fd), max_message_size_(max_message_size), read_timeout_(read_timeout) {}
  ~MailslotReader() override;
  const char* kind_name() const override { return "mailslot"; }
  BOOL Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
  BOOL Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
  DWORD FileType() const override { return FILE_TYPE_UNKNOWN; }

  DWORD max_message_size() const { return max_message_size_; }
  DWORD read_timeout() const;
  void set_read_timeout(DWORD timeout);
  // The size of the next message (MAILSLOT_NO_MESSAGE for none) and how many wait.
  void Peek(DWORD& next_size, DWORD& count) const;
  // Messages of other machines arrive on this UDP socket, behind a header naming the mailslot; it closes with the reader.
  void AttachRemote(int udp_fd, std::vector<std::uint8_t> header);

 private:
  // Takes the next message of the socket; false with errno EAGAIN when there is none.
  bool TakeLocal(void* buffer, DWORD size, DWORD* done, DWORD& error);
  bool TakeRemote(void* buffer, DWORD size, DWORD* done, DWORD& error);
  int fd_;
  int udp_fd_ = -1;
  std::vector<std::uint8_t> remote_header_;
  DWORD max_message_size_;
  mutable std::mutex lock_;
  DWORD read_timeout_;
};

// Sends each WriteFile as one datagram to its address.
class MailslotWriter : public StreamObject {
 public:
  // header goes in front of every message (the remote header naming the mailslot).
  MailslotWriter(int fd, const sockaddr_storage& address, socklen_t length, DWORD unreachable_error,
                 std::vector<std::uint8_t> header = {})
      : fd_(fd), address_(address), length_(length), unreachable_error_(unreachable_error), header_(std::move(header)) {}
  ~MailslotWriter() override;
  const char* kind_name() const override { return "mailslot writer"; }
  BOOL Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
  BOOL Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
  DWORD FileType() const override { return FILE_TYPE_UNKNOWN; }

 private:
  int fd_;
  sockaddr_storage address_;
  socklen_t length_;
  DWORD unreachable_error_;  // a local reader that went away; 0: a remote write with no reader succeeds
  std::vector<std::uint8_t> header_;
};

}  // namespace platform::mailslots
